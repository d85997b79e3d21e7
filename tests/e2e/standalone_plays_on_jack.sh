#!/usr/bin/env bash
# The Standalone as a JACK musician runs it: started with --jack in an X server of the test's own
# (Xvfb) against a dummy JACK server, it shows up as the client "Zendrel" with its two outputs on the
# sound card and a MIDI input; a note a JACK client plays into that input comes back from its output at
# the note's pitch, and a SIGTERM or a SIGINT ends it with status 0. --state starts it on a sound; the
# next run, with no options, opens JACK and that sound again (remembered), and a later --state wins over
# the remembered sound.
# Arguments: the Standalone, the render tool and the VST3 bundle (which write the states it starts on).
source "$(dirname "${BASH_SOURCE[0]}")/jack_session.sh"
standalone=$1 render=$2 vst3=$3

# Two sounds that differ in pitch, so what it plays says which one it is on: VCO 1 alone (VCO 2's
# slight detune would beat against it) at 8' and at 16'.
"$render" --plugin "$vst3" --set level2=0 --save-state "$work/eight.zendl" >"$work/render.log" 2>&1 &&
    "$render" --plugin "$vst3" --set level2=0 --set octave1=0 --save-state "$work/sixteen.zendl" >>"$work/render.log" 2>&1 ||
    { echo "the render tool did not write the states"; cat "$work/render.log"; exit 1; }

start_jack
# Not display 0, which the server would take first: a JUCE program with no DISPLAY opens :0, as the render
# tool in the tests running beside this one does, and would lose its connection, and with it its life,
# when this server goes. So the first free number from 50.
display=50
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -nolisten tcp -screen 0 1280x1024x24 >"$work/xvfb.log" 2>&1 &
pids+=($!)
wait_for 20 test -e "/tmp/.X11-unix/X$display" || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$display"

app=
run=0
start_standalone() { # options...
    run=$((run + 1))
    "$standalone" "$@" >"$work/app$run.log" 2>&1 &
    app=$!
    pids+=("$app")
    wait_for 60 sh -c "jack_lsp | grep -q '^Zendrel:midi_in$'" ||
        { echo "run $run: no Zendrel client on JACK"; cat "$work/app$run.log"; jack_lsp; exit 1; }
}

# The client's ports, their types and directions, and the outputs on the sound card.
check_ports() {
    local listing
    listing=$(jack_lsp -t -p -c)
    python3 - "$listing" <<'PY' || { echo "run $run: the client's ports are not as they should be"; echo "$listing"; exit 1; }
import sys
ports, name = {}, None
for line in sys.argv[1].splitlines():
    if not line.startswith((" ", "\t")):
        name = line
        ports[name] = {"to": [], "text": []}
    elif line.startswith("   "):
        ports[name]["to"].append(line.strip())
    else:
        ports[name]["text"].append(line.strip())
mine = sorted(p for p in ports if p.startswith("Zendrel:"))
assert mine == ["Zendrel:midi_in", "Zendrel:out_1", "Zendrel:out_2"], mine
def has(port, kind, direction):
    text = " ".join(ports[port]["text"])
    return kind in text and direction + "," in text
assert has("Zendrel:midi_in", "midi", "input")
for i in (1, 2):
    assert has("Zendrel:out_%d" % i, "audio", "output")
    assert ports["Zendrel:out_%d" % i]["to"] == ["system:playback_%d" % i], ports["Zendrel:out_%d" % i]
PY
}

# Plays A4 for 1.4 s and finds the pitch of what comes back; the sound at 8' plays it at 440 Hz.
check_pitch() { # hz
    midi_in=Zendrel:midi_in audio_out=Zendrel:out_1
    take 2 "$work/take$run.raw" <<'MIDI' || exit 1
0.2 90 45 64
1.6 80 45 00
MIDI
    python3 - "$(dirname "${BASH_SOURCE[0]}")" "$work/take$run.raw" "$1" "$run" <<'PY' || exit 1
import sys
sys.path.insert(0, sys.argv[1])
from recording import cents, read_samples, tone
x, expected, run, rate = read_samples(sys.argv[2]), float(sys.argv[3]), sys.argv[4], 48000
start, n = int(0.7 * rate), 16384  # held, past the attack and the filter's decay
peak = max(abs(v) for v in x[start:start + n])
hz = tone(x, start, n, expected, rate) if peak > 0.01 else float("nan")
print("run %s: peak %.3f, %.2f Hz (%.1f cents from %g Hz)" % (run, peak, hz, cents(hz, expected) if hz == hz else 0, expected))
sys.exit(0 if peak > 0.01 and abs(cents(hz, expected)) < 5 else 1)
PY
}

# SIGTERM or SIGINT: the program ends as its window's close button ends it, with status 0.
stop_standalone() { # signal
    kill -"$1" "$app"
    local status
    for _ in $(seq 1 200); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$app" 2>/dev/null && { echo "run $run: still running 20 s after SIG$1"; exit 1; }
    wait "$app"
    status=$?
    [ $status -eq 0 ] || { echo "run $run: SIG$1 ended it with status $status"; cat "$work/app$run.log"; exit 1; }
    wait_for 10 sh -c "! jack_lsp | grep -q '^Zendrel:'" || { echo "run $run: its ports stayed"; exit 1; }
}

start_standalone --jack --state "$work/sixteen.zendl"
check_ports
check_pitch 220
stop_standalone TERM
grep -q 'deviceType="JACK"' "$HOME/.config/Zendrel.settings" ||
    { echo "the settings do not remember JACK"; cat "$HOME/.config/Zendrel.settings"; exit 1; }

start_standalone
check_ports
check_pitch 220
stop_standalone INT

start_standalone --jack --state "$work/eight.zendl"
check_ports
check_pitch 440
stop_standalone TERM

if grep -v '^$' "$work"/app*.log; then
    echo "the Standalone said something above while running"
    exit 1
fi
echo "three runs on JACK: ports, pitch, state and a clean exit each time"
