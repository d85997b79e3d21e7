#!/usr/bin/env bash
# A third-party LV2 host's transport: jalv against a dummy JACK server whose transport jack_transport
# drives as timebase master (120 bpm, 4/4), telling the plug-in where it is only when that changes, as
# Ardour does too. An instance restored with "Follow host transport" on and a note on every step is
# silent while the transport stands, plays while it rolls (from the start and from bar 3), and lets
# go when it stops.
# Arguments: the LV2 bundle, the render tool (which writes the state the test restores).
source "$(dirname "${BASH_SOURCE[0]}")/jack_session.sh"
render="$2"
preset="urn:zendrel-test:follow"

# The state the instance is restored with, as a preset of a bundle of the test's own.
source "$(dirname "${BASH_SOURCE[0]}")/state_preset.sh"
follow_preset "$render" "$bundle" "$uri" "$preset" "$work/lv2" || exit 1
export LV2_PATH="$LV2_PATH:$work/lv2"

start_jack
start_transport_master
start_jalv "$preset"

peak() { # seconds: records the output, prints its peak (0..1)
    jack_rec -f "$work/rec.wav" -d "$1" "$audio_out" >"$work/rec.log" 2>&1 &
    local rec=$!
    pids+=($rec)
    for _ in $(seq 1 $(($1 * 10 + 100))); do kill -0 "$rec" 2>/dev/null || break; sleep 0.1; done
    python3 - "$work/rec.wav" <<'PY'
import struct, sys, wave
with wave.open(sys.argv[1]) as w:
    width, frames = w.getsampwidth(), w.readframes(w.getnframes())
fmt, scale = ("<%di", 2**31) if width == 4 else ("<%dh", 2**15)
values = struct.unpack(fmt % (len(frames) // width), frames)
print(max(abs(v) for v in values) / scale if values else 0)
PY
}
quiet() { python3 -c "import sys; sys.exit(0 if float('$1') < 0.001 else 1)"; }
sounds() { python3 -c "import sys; sys.exit(0 if float('$1') > 0.01 else 1)"; }
failures=0
check() { # what, predicate, value
    if "$2" "$3"; then echo "ok: $1 (peak $3)"; else echo "FAIL: $1 (peak $3)"; failures=$((failures + 1)); fi
}

check "silent while the transport stands" quiet "$(peak 2)"
echo play >&7
check "plays while the transport rolls from bar 1" sounds "$(peak 2)"
echo stop >&7
sleep 2 # the release and the echo die away
check "silent once the transport stopped" quiet "$(peak 2)"
echo "locate 192000" >&7
echo play >&7
check "plays from bar 3" sounds "$(peak 2)"
echo stop >&7

[ $failures -eq 0 ] || { cat "$work/jalv.log" "$work/transport.log"; exit 1; }
