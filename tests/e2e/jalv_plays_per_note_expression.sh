#!/usr/bin/env bash
# Per-note expression and a tuning in a third-party LV2 host: jalv against a dummy JACK server, restored
# from a state with nineteen equal steps to the octave. A JACK client of the test's own plays the
# controller: the MPE configuration message, a note on member channel 2 and one on channel 3, then a
# bend on channel 2 only. Recording the output at the same samples, the test finds both notes on the
# scale's frequencies, then the bent one 150 cents up and the other where it was, each within a tenth
# of a cent. The sound is VCO 1's sine alone through an open filter, so each note is one tone.
# Arguments: the LV2 bundle, the render tool (which writes the state the test restores).
source "$(dirname "${BASH_SOURCE[0]}")/jack_session.sh"
render="$2"
preset="urn:zendrel-test:nineteen"
# The JACK client is Debian's Python module, which the system's own interpreter has.
python=/usr/bin/python3

source "$(dirname "${BASH_SOURCE[0]}")/state_preset.sh"
state_preset "$render" "$bundle" "$uri" "$preset" "$work/lv2" "Nineteen test" '
steps = "".join("%.9f&#10;" % (1200.0 * k / 19) for k in range(1, 19))
scale = "! nineteen.scl&#10;19 equal steps to the octave&#10;19&#10;" + steps + "2/1&#10;"
assert "<TUNING" not in xml
xml = xml.replace("</ZENDL>", "<TUNING scl=\"%s\" kbm=\"\"/></ZENDL>" % scale)
' --set wave1=0 --set shape1=1 --set level2=0 --set egAmount=0 --set cutoff=20000 --set sustain=1 --set release=0.005 || exit 1
export LV2_PATH="$LV2_PATH:$work/lv2"

start_jack
start_jalv "$preset"

# The configuration message of the lower zone with fifteen members on channel 1, C4 on channel 2 and
# the scale's seventh step above it on channel 3, then channel 2's wheel 256 steps up (150 cents over a
# member's 48 semitones). The wheel starts centred and the notes end, so a take played again starts
# where the first did.
take 2.2 "$work/played.f32" <<'MIDI' || exit 1
0.05 b0 65 00
0.05 b0 64 06
0.05 b0 06 0f
0.05 e1 00 40
0.10 91 3c 64
0.10 92 43 64
1.20 e1 00 42
2.00 81 3c 00
2.00 82 43 00
MIDI
"$python" - "$(dirname "${BASH_SOURCE[0]}")" "$work/played.f32" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
from recording import cents, read_samples, tone as tone_in

rate = 48000
recorded = read_samples(sys.argv[2])
def tone(start, n, guess): return tone_in(recorded, start, n, guess, rate)

c4 = 261.6255653005986
seventh = c4 * 2 ** (7 / 19)
bent = c4 * 2 ** (1.5 / 12)
n = int(0.25 * rate)
checks = [("channel 2 before the bend", tone(int(0.5 * rate), n, c4), c4, 0.0),
          ("channel 3 before the bend", tone(int(0.5 * rate), n, seventh), seventh, 0.0),
          ("channel 2 bent", tone(int(1.5 * rate), n, bent), c4, 150.0),
          ("channel 3 after channel 2's bend", tone(int(1.5 * rate), n, seventh), seventh, 0.0)]
failed = 0
for what, hz, reference, expected in checks:
    off = cents(hz, reference) - expected
    ok = abs(off) < 0.1
    failed += not ok
    print("%s: %s %.4f Hz, %+.4f cents from %.1f" % ("ok" if ok else "FAIL", what, hz, off, expected))
sys.exit(1 if failed else 0)
PY
status=$?
[ $status -eq 0 ] || cat "$work/jalv.log"
exit $status
