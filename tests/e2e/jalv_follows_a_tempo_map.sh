#!/usr/bin/env bash
# A tempo map in a third-party LV2 host: jalv against a dummy JACK server whose timebase master (the
# test's own client) plays 4/4 at 120 bpm for two bars and at 90 bpm from bar 3 on, telling jalv the bar
# and the beat within it, as Ardour does. The instance, restored with "Follow host transport" on, holds
# C4 on step 1 and C5 on step 9 and nothing else; on the map's beats every bar starts with C4: after a
# locate to bar 3 or bar 4, and when bar 3 is played through from bar 2. Reckoned from the frame at the
# new tempo, bar 3 would start two beats late in the sequence, on step 9's C5.
# Arguments: the LV2 bundle, the render tool (which writes the state the test restores).
source "$(dirname "${BASH_SOURCE[0]}")/jack_session.sh"
render="$2"
preset="urn:zendrel-test:tempo-map"
python=/usr/bin/python3 # the JACK client is Debian's module, which the system's own interpreter has
here="$(dirname "${BASH_SOURCE[0]}")"

source "$(dirname "${BASH_SOURCE[0]}")/state_preset.sh"
state_preset "$render" "$bundle" "$uri" "$preset" "$work/lv2" "Tempo map test" '
assert "followTransport=\"1\"" in xml, "the saved state lacks the option"
steps = iter(["6400000000003f3d"] + ["4600000000000000"] * 7 + ["6400000000003f49"] + ["4600000000000000"] * 7)
xml = re.sub(r"<STEP data=\"[0-9a-f]+\"/>", lambda m: "<STEP data=\"%s\"/>" % next(steps), xml)
assert next(steps, None) is None, "not sixteen steps"
' --follow-transport --set cutoff=3000 --set attack=0.001 --set release=0.02 --set delayMix=0 || exit 1
export LV2_PATH="$LV2_PATH:$work/lv2"

start_jack
start_jalv "$preset"

failures=0
notes_from() { # start frame, seconds, then "time:note" pairs: the note that must begin near each time
    local start=$1 seconds=$2 status
    shift 2
    for _ in $(seq 1 10); do
        "$python" "$here/jack_tempo_map.py" "$audio_out" "$start" "$seconds" "$work/take.f32"
        status=$?
        [ $status -eq 75 ] || break
        sleep 1 # the thrown-away take's client leaves JACK first
    done
    [ $status -eq 0 ] || { echo "FAIL: no take from frame $start"; failures=$((failures + 1)); return; }
    "$python" - "$here" "$work/take.f32" "$start" "$@" <<'PY' || failures=$((failures + 1))
import sys
sys.path.insert(0, sys.argv[1])
from recording import _spectrum, onset, read_samples
x, rate, start = read_samples(sys.argv[2]), 48000, int(sys.argv[3])
names = {"C4": 261.63, "C5": 523.25}
ok = True
for want in sys.argv[4:]:
    at, name = want.split(":")
    expected = int(float(at) * rate)
    begin, _ = onset(x, max(expected - 2400, 0), min(expected + 2400, len(x)))
    # Past the first block after the note's start: a jump to another step would have happened by then.
    levels = {n: abs(_spectrum(x, begin + 1500, 1600, hz, rate)) for n, hz in names.items()}
    heard = max(levels, key=levels.get)
    good = heard == name and abs(begin - expected) <= 1100
    ok = ok and good
    print("%s: from frame %d, at %.2f s: %s began %d samples from the step's time (wanted %s)"
          % ("ok" if good else "FAIL", start, float(at), heard, begin - expected, name))
sys.exit(0 if ok else 1)
PY
}

notes_from 192000 1.0 0:C4        # bar 3, located
notes_from 320000 1.0 0:C4        # bar 4, located
notes_from 96000 2.5 1:C5 2:C4    # bar 2's step 9, then bar 3 played through the change

[ $failures -eq 0 ] || { cat "$work/jalv.log"; exit 1; }
