#!/usr/bin/env bash
# Ardour (7, headless through ardour7-lua, on its Dummy backend) plays the built VST3 from a session
# it loads, whose saved state (the render tool's, through the VST3) has the delay synced to an eighth
# note. Recorded on an audio track: the echo of a short note comes an eighth later at the tempo map's
# 150 bpm and, after the map changes, at 90 (the TEMPO knob stays at 120); and with an MPE controller's
# set-up, a bend on member channel 2 moves its note 150 cents while channel 3's stays put.
# Arguments: the VST3 bundle, the render tool.
set -uo pipefail
bundle="$(realpath "$1")"
render="$2"
here="$(dirname "${BASH_SOURCE[0]}")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home"
mkdir -p "$HOME/.vst3"
ln -s "$bundle" "$HOME/.vst3/Zendrel.vst3"
python=/usr/bin/python3

# Ardour lists a VST3 once its scanner has indexed it into the user's cache.
LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -q "$HOME/.vst3/Zendrel.vst3" \
    >"$work/scan.log" 2>&1 || { echo "Ardour's VST3 scanner refused the bundle"; cat "$work/scan.log"; exit 1; }

"$render" --plugin "$bundle" --set wave1=0 --set shape1=1 --set level2=0 --set egAmount=0 --set cutoff=20000 \
    --set attack=0.001 --set release=0.005 --set sustain=1 --set delayMix=0.7 --set delayFeedback=0 --set bpm=120 \
    --save-state "$work/state.bin" >"$work/render.log" 2>&1 || { echo "the render tool could not save the state"; cat "$work/render.log"; exit 1; }

ardour() { # phase
    { echo "ZENDL_SESSION = \"$work/session\""; echo "ZENDL_PHASE = \"$1\""; cat "$here/ardour_plays_the_vst3.lua"; } \
        >"$work/$1.lua"
    timeout 120 ardour7-lua "$work/$1.lua" >"$work/$1.log" 2>&1
    grep -q "^$2" "$work/$1.log" || { echo "FAIL: Ardour's $1 phase did not finish"; cat "$work/$1.log"; exit 1; }
}
ardour create "created"

# Ardour keeps a VST3's state in the session as a .vstpreset's bytes, base-64, beside the value of
# every parameter; the parameters' values go, so the state alone decides the sound.
"$python" - "$work/session/vst3.ardour" "$work/state.bin" <<'PY' || exit 1
import base64, re, struct, sys
session, state = sys.argv[1], open(sys.argv[2], "rb").read()
magic, size = struct.unpack("<II", state[:8])
xml = state[8:8 + size].rstrip(b"\0").decode()
assert "<TEMPO" not in xml
data = (xml.replace("</ZENDL>", "<TEMPO lfo=\"off\" delay=\"1/8\"/></ZENDL>")).encode() + b"\0"
component = struct.pack("<II", magic, len(data)) + data
text = open(session).read()
class_id = re.search(r'type="vst3" unique-id="([0-9A-F]{32})"', text).group(1)
preset = (b"VST3" + struct.pack("<i", 1) + class_id.encode() + struct.pack("<q", 48 + len(component)) + component
          + b"List" + struct.pack("<i", 1) + b"Comp" + struct.pack("<qq", 48, len(component)))
start, end = text.index("<vst3 "), text.index("</vst3>")
body = re.sub(r"\s*<Port id=\"\d+\" value=\"[^\"]*\"/>", "", text[start:end])
body, chunks = re.subn(r"<chunk>[^<]*</chunk>", "<chunk>%s</chunk>" % base64.b64encode(preset).decode(), body)
assert chunks == 1, "the session holds no VST3 state"
open(session, "w").write(text[:start] + body + text[end:])
PY
ardour play "take: expression"
grep "^take" "$work/play.log"

"$python" - "$here" "$work/session/interchange/session/audiofiles" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
from recording import cents, echo_delay, read_samples, tone

import os
rate, folder, failed = 48000, sys.argv[2], 0
takes = sorted(os.listdir(folder))
assert takes == ["Take%d_Rec-1.wav" % k for k in (1, 2, 3)], "recorded: %s" % takes
def report(ok, text):
    global failed
    failed += not ok
    print(("ok: " if ok else "FAIL: ") + text)

for number, bpm in ((1, 150), (2, 90)):
    try:
        delay, note_peak, echo_peak = echo_delay(read_samples("%s/Take%d_Rec-1.wav" % (folder, number)), rate)
    except ValueError as e:
        report(False, "at %g bpm: %s" % (bpm, e))
        continue
    expected = 30 / bpm * rate
    report(note_peak > 0.01 and echo_peak > 0.01 and abs(delay - expected) <= 2,
           "at %g bpm the echo came %d samples after the note (an eighth is %.0f)" % (bpm, delay, expected))

x = read_samples("%s/Take3_Rec-1.wav" % folder)
start = next(i for i, v in enumerate(x) if abs(v) > 1e-4)
c4, g4 = 261.6255653005986, 391.99543598174927
n = int(0.25 * rate)
# The bend comes 1.1 s after the notes and they end 1.4 s later. Each window starts once the echo of
# what came before it has passed (the tempo is 90 by now: 333 ms), and leaves the script's waits time
# to run late on a busy machine.
for what, at, reference, expected in (("channel 2 before the bend", 0.6, c4, 0.0),
                                      ("channel 3 before the bend", 0.6, g4, 0.0),
                                      ("channel 2 bent", 1.9, c4, 150.0),
                                      ("channel 3 after channel 2's bend", 1.9, g4, 0.0)):
    hz = tone(x, start + int(at * rate), n, reference * 2 ** (expected / 1200), rate)
    off = cents(hz, reference) - expected
    report(abs(off) < 0.1, "%s: %.4f Hz, %+.4f cents from %.1f" % (what, hz, off, expected))
sys.exit(1 if failed else 0)
PY
status=$?
[ $status -eq 0 ] || cat "$work/play.log"
exit $status
