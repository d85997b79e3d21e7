#!/usr/bin/env bash
# A third-party host: jalv loads the built LV2 against a dummy JACK server, a note is played into it
# through JACK MIDI and its output is recorded. Every wait is bounded and every process is cleaned up.
source "$(dirname "${BASH_SOURCE[0]}")/jack_session.sh"
echo "plug-in URI: $uri" 

start_jack
start_jalv

# A4 for half a second, looping every second; the recording starts once the notes are connected, so
# however long a busy machine takes to start the sequencer, three seconds of it are heard.
jack_midiseq zendl-seq 48000 0 69 24000 >"$work/seq.log" 2>&1 &
pids+=($!)
wait_for 5 sh -c "jack_lsp | grep -q '^zendl-seq:'" || { echo "MIDI sequencer did not start"; exit 1; }
jack_connect zendl-seq:out "$midi_in"
jack_rec -f "$work/out.wav" -d 3 "$audio_out" >"$work/rec.log" 2>&1 &
pids+=($!)
rec=$!

for _ in $(seq 1 100); do kill -0 "$rec" 2>/dev/null || break; sleep 0.1; done
[ -s "$work/out.wav" ] || { echo "nothing recorded"; cat "$work/rec.log"; exit 1; }

python3 - "$work/out.wav" <<'PY'
import struct, sys, wave
with wave.open(sys.argv[1]) as w:
    width, frames = w.getsampwidth(), w.readframes(w.getnframes())
if width == 4:
    values = [abs(v) for v in struct.unpack("<%di" % (len(frames) // 4), frames)]
    peak = max(values) / 2**31 if values else 0
else:
    values = [abs(v) for v in struct.unpack("<%dh" % (len(frames) // 2), frames)]
    peak = max(values) / 2**15 if values else 0
print("peak", peak)
sys.exit(0 if peak > 0.001 else 1)
PY
