#!/usr/bin/env bash
# Tempo sync in a third-party LV2 host: jalv against a dummy JACK server whose tempo jack_transport sets
# as timebase master, the instance restored with its delay synced to an eighth note. A JACK client of
# the test's own plays a short note and records the answer: the echo comes an eighth note later at the
# host's 150 bpm (200 ms), and after the host's tempo changes to 90 bpm, at 333 ms, each to a sample or
# two. The TEMPO knob stays at its 120 bpm, so neither echo can come from it.
# Arguments: the LV2 bundle, the render tool (which writes the state the test restores).
source "$(dirname "${BASH_SOURCE[0]}")/jack_session.sh"
render="$2"
preset="urn:zendrel-test:eighth-echo"
python=/usr/bin/python3 # the JACK client is Debian's module, which the system's own interpreter has
here="$(dirname "${BASH_SOURCE[0]}")"

source "$(dirname "${BASH_SOURCE[0]}")/state_preset.sh"
state_preset "$render" "$bundle" "$uri" "$preset" "$work/lv2" "Eighth echo test" '
assert "<TEMPO" not in xml
xml = xml.replace("</ZENDL>", "<TEMPO lfo=\"off\" delay=\"1/8\"/></ZENDL>")
' --set wave1=0 --set shape1=1 --set level2=0 --set egAmount=0 --set cutoff=20000 --set attack=0.001 \
  --set release=0.005 --set delayMix=0.7 --set delayFeedback=0 --set bpm=120 || exit 1
export LV2_PATH="$LV2_PATH:$work/lv2"

start_jack
start_transport_master
start_jalv "$preset"

# JACK asks its timebase master for the position of a stopped transport only when it moves: a locate
# makes a new tempo the position's, and jalv passes it on with its next cycle.
host_tempo() { # bpm
    echo "tempo $1" >&7
    echo "locate 0" >&7
    sleep 0.5
}

failures=0
echo_after() { # bpm: plays a 20 ms A4 and checks its echo comes an eighth note at that tempo later
    take 1.0 "$work/echo.f32" <<'MIDI' || { failures=$((failures + 1)); return; }
0.10 90 45 64
0.12 80 45 00
MIDI
    "$python" - "$here" "$work/echo.f32" "$1" <<'PY' || failures=$((failures + 1))
import sys
sys.path.insert(0, sys.argv[1])
from recording import echo_delay, read_samples
bpm, rate = float(sys.argv[3]), 48000
delay, note_peak, echo_peak = echo_delay(read_samples(sys.argv[2]), rate)
expected = 30 / bpm * rate
ok = note_peak > 0.01 and echo_peak > 0.01 and abs(delay - expected) <= 2
print("%s: at %g bpm the echo came %d samples after the note (an eighth is %.0f)"
      % ("ok" if ok else "FAIL", bpm, delay, expected))
sys.exit(0 if ok else 1)
PY
}
host_tempo 150
echo_after 150
host_tempo 90
echo_after 90

[ $failures -eq 0 ] || { cat "$work/jalv.log" "$work/transport.log"; exit 1; }
