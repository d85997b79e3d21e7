#!/usr/bin/env bash
# A third-party host's preset menu: jalv, against a dummy JACK server, lists the starter sounds the
# built LV2 bundle carries, and loading one through its console ("preset URI", jalv's way to choose a
# preset) changes the sound it plays.
source "$(dirname "${BASH_SOURCE[0]}")/jack_session.sh"
preset="$uri/presets/deep-sub-bass"

start_jack
start_jalv

# One preset file per sound in the bundle.
sounds=$(find "$bundle/presets" -name '*.ttl' | wc -l)
echo presets >&8
listed() { [ "$(grep -c "$uri/presets/" "$work/jalv.log")" -eq "$sounds" ]; }
wait_for 10 listed || { echo "jalv does not list the $sounds starter sounds"; cat "$work/jalv.log"; exit 1; }
grep -q "$preset (Deep Sub Bass)" "$work/jalv.log" || { echo "no $preset"; cat "$work/jalv.log"; exit 1; }

# A4 for half a second, looping every second, recorded for two seconds before and after the load.
jack_midiseq zendl-seq 48000 0 69 24000 >"$work/seq.log" 2>&1 &
pids+=($!)
wait_for 5 sh -c "jack_lsp | grep -q '^zendl-seq:'" || { echo "MIDI sequencer did not start"; exit 1; }
jack_connect zendl-seq:out "$midi_in"
record() { # file
    jack_rec -f "$1" -d 2 "$audio_out" >"$work/rec.log" 2>&1 &
    local rec=$!
    pids+=($rec)
    for _ in $(seq 1 60); do kill -0 "$rec" 2>/dev/null || break; sleep 0.1; done
    [ -s "$1" ] || { echo "nothing recorded"; cat "$work/rec.log"; exit 1; }
}
record "$work/before.wav"
# jalv takes its commands in order: once the listing asked for after the load is printed, the preset
# has been restored (a fixed pause instead could end before a busy machine has loaded it).
echo "preset $preset" >&8
echo presets >&8
relisted() { [ "$(grep -c "$uri/presets/" "$work/jalv.log")" -ge $((2 * sounds)) ]; }
wait_for 10 relisted || { echo "jalv did not take the preset command"; cat "$work/jalv.log"; exit 1; }
grep -qi "fail\|error" "$work/jalv.log" && { echo "jalv reports a problem"; cat "$work/jalv.log"; exit 1; }
record "$work/after.wav"

# The sub bass is an octave down under a low filter: far fewer zero crossings than the default sound.
python3 - "$work/before.wav" "$work/after.wav" <<'PY'
import math, struct, sys, wave
def measure(path):
    with wave.open(path) as w:
        width, frames = w.getsampwidth(), w.readframes(w.getnframes())
    fmt, scale = ("<%di", 2**31) if width == 4 else ("<%dh", 2**15)
    x = [v / scale for v in struct.unpack(fmt % (len(frames) // width), frames)]
    crossings = sum(1 for a, b in zip(x, x[1:]) if (a < 0) != (b < 0))
    return max(abs(v) for v in x), crossings / max(1, len(x)) * 48000
(peak_a, zc_a), (peak_b, zc_b) = measure(sys.argv[1]), measure(sys.argv[2])
print("before: peak %.3f, %.0f crossings/s; after: peak %.3f, %.0f crossings/s" % (peak_a, zc_a, peak_b, zc_b))
sys.exit(0 if peak_a > 0.001 and peak_b > 0.001 and zc_b < 0.75 * zc_a else 1)
PY
