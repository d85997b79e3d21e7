#!/usr/bin/env bash
# A third-party host: jalv loads the built LV2 against a dummy JACK server, a note is played into it
# through JACK MIDI and its output is recorded. Every wait is bounded and every process is cleaned up.
set -uo pipefail

# JACK keeps a registry of at most eight servers in /dev/shm and only reclaims an entry left by a
# killed server when a server of the same name starts again. Earlier runs that died hard can fill
# it ("Too many servers already active"), so the test runs in its own mount namespace with a
# private /dev/shm when the system allows one, and otherwise under one fixed server name that
# reclaims its own stale entry, serialised by a lock.
if [ -z "${ZENDL_JACK_PRIVATE:-}" ]; then
    export ZENDL_JACK_PRIVATE=1
    for isolate in "unshare --mount --propagation private" \
                   "unshare --user --map-root-user --mount --propagation private"; do
        if $isolate sh -c 'mount -t tmpfs tmpfs /dev/shm' 2>/dev/null; then
            exec $isolate bash -c 'mount -t tmpfs tmpfs /dev/shm && exec bash "$0" "$@"' "$0" "$@"
        fi
    done
    ZENDL_JACK_PRIVATE=shared
fi

bundle="$(realpath "$1")"
work="$(mktemp -d)"
export JACK_NO_AUDIO_RESERVATION=1
export JACK_DEFAULT_SERVER="zendl-test"
if [ "$ZENDL_JACK_PRIVATE" = shared ]; then
    echo "no private /dev/shm here; using the shared JACK registry"
    exec 9>"${TMPDIR:-/tmp}/zendl-jack-test.lock"
    flock -w 120 9 || { echo "another JACK test holds the lock"; exit 1; }
fi
export HOME="$work/home"
export LV2_PATH="$(dirname "$bundle")"
mkdir -p "$HOME"
pids=()
jackd_pid=
stop() { # seconds, pids...: ask politely, then force
    local limit=$1; shift
    [ $# -gt 0 ] || return 0
    kill "$@" 2>/dev/null
    for _ in $(seq 1 $((limit * 10))); do
        local alive=0
        for pid in "$@"; do kill -0 "$pid" 2>/dev/null && alive=1; done
        [ $alive = 1 ] || return 0
        sleep 0.1
    done
    kill -9 "$@" 2>/dev/null
}
cleanup() {
    # Clients first, so the server can leave the registry clean when it is asked to stop.
    stop 2 "${pids[@]}"
    [ -z "$jackd_pid" ] || stop 5 "$jackd_pid"
    rm -rf "$work"
}
trap cleanup EXIT

wait_for() { # seconds, command...
    local limit=$1; shift
    for _ in $(seq 1 $((limit * 10))); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
    return 1
}

uri=$(lv2ls | head -n1)
[ -n "$uri" ] || { echo "lv2ls finds no plug-in in $LV2_PATH"; exit 1; }
echo "plug-in URI: $uri" 

jackd --no-realtime -d dummy -r 48000 -p 256 >"$work/jackd.log" 2>&1 &
jackd_pid=$!
wait_for 20 jack_lsp || { echo "JACK did not start"; cat "$work/jackd.log"; exit 1; }

# jalv keeps running while its standard input stays open.
mkfifo "$work/jalv.in"
sleep 600 >"$work/jalv.in" &
pids+=($!)
jalv -n zendrel "$uri" <"$work/jalv.in" >"$work/jalv.log" 2>&1 &
pids+=($!)
wait_for 30 sh -c "jack_lsp | grep -q '^zendrel:'" || { echo "jalv did not register"; cat "$work/jalv.log"; exit 1; }

midi_in=$(jack_lsp -t | awk '/^zendrel:/{port=$0; next} /midi/{if (port!="") print port} {port=""}' | head -n1)
audio_out=$(jack_lsp -p | awk '/^zendrel:/{port=$0; next} /output/{if (port!="") print port} {port=""}' | head -n1)
[ -n "$midi_in" ] && [ -n "$audio_out" ] || { echo "ports not found"; jack_lsp -t -p; exit 1; }

jack_rec -f "$work/out.wav" -d 3 "$audio_out" >"$work/rec.log" 2>&1 &
pids+=($!)
rec=$!
sleep 0.5
# A4 for half a second, looping every second.
jack_midiseq zendl-seq 48000 0 69 24000 >"$work/seq.log" 2>&1 &
pids+=($!)
wait_for 5 sh -c "jack_lsp | grep -q '^zendl-seq:'" || { echo "MIDI sequencer did not start"; exit 1; }
jack_connect zendl-seq:out "$midi_in"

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
