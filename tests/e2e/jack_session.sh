#!/usr/bin/env bash
# Sourced by the tests that play on a dummy JACK server (jalv's, the Standalone's): a private JACK
# registry where the system allows one, process clean-up on exit, bounded waits, and, when $1 is an LV2
# bundle, `uri`, the plug-in it declares. The caller starts the server (`jackd_pid`) and adds its own
# processes to `pids`.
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

work="$(mktemp -d)"
export JACK_NO_AUDIO_RESERVATION=1
export JACK_DEFAULT_SERVER="zendl-test"
if [ "$ZENDL_JACK_PRIVATE" = shared ]; then
    echo "no private /dev/shm here; using the shared JACK registry"
    exec 9>"${TMPDIR:-/tmp}/zendl-jack-test.lock"
    flock -w 120 9 || { echo "another JACK test holds the lock"; exit 1; }
fi
export HOME="$work/home"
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

if [[ "${1:-}" == *.lv2 ]]; then
    bundle="$(realpath "$1")"
    export LV2_PATH="$(dirname "$bundle")"
    uri=$(lv2ls | head -n1)
    [ -n "$uri" ] || { echo "lv2ls finds no plug-in in $LV2_PATH"; exit 1; }
fi

# The dummy JACK server every jalv test plays on (48 kHz, blocks of 1024).
start_jack() {
    jackd --no-realtime -d dummy -r 48000 -p 1024 >"$work/jackd.log" 2>&1 &
    jackd_pid=$!
    wait_for 20 jack_lsp || { echo "JACK did not start"; cat "$work/jackd.log"; exit 1; }
}

# jack_transport as timebase master, reading its commands from file descriptor 7.
start_transport_master() {
    mkfifo "$work/transport.in"
    stdbuf -oL jack_transport <"$work/transport.in" >"$work/transport.log" 2>&1 &
    pids+=($!)
    exec 7>"$work/transport.in"
    echo master >&7
}

# jalv on the bundle's plug-in, reading its console commands from file descriptor 8 (it keeps running
# while that stays open; its lines reach jalv.log as printed), restored from PRESET when one is given;
# then `midi_in` and `audio_out` name its ports.
start_jalv() { # [PRESET]
    mkfifo "$work/jalv.in"
    stdbuf -oL jalv -n zendrel "$uri" <"$work/jalv.in" >"$work/jalv.log" 2>&1 &
    pids+=($!)
    exec 8>"$work/jalv.in"
    wait_for 30 sh -c "jack_lsp | grep -q '^zendrel:'" || { echo "jalv did not register"; cat "$work/jalv.log"; exit 1; }
    if [ $# -gt 0 ]; then
        # jalv takes its commands in order: once the listing that follows the load shows the preset,
        # the preset has been restored.
        echo "preset $1" >&8
        echo presets >&8
        wait_for 10 grep -q "$1" "$work/jalv.log" || { echo "jalv did not load $1"; cat "$work/jalv.log"; exit 1; }
    fi
    midi_in=$(jack_lsp -t | awk '/^zendrel:/{port=$0; next} /midi/{if (port!="") print port} {port=""}' | head -n1)
    audio_out=$(jack_lsp -p | awk '/^zendrel:/{port=$0; next} /output/{if (port!="") print port} {port=""}' | head -n1)
    [ -n "$midi_in" ] && [ -n "$audio_out" ] || { echo "ports not found"; jack_lsp -t -p; exit 1; }
}

# One recorded take through jack_player.py: plays the MIDI lines on standard input into `midi_in` and
# records SECONDS of `audio_out` to OUT_FILE. A loaded machine can make JACK run a cycle late, which
# shifts what comes back by a block; such a take is thrown away and played again, up to ten times.
take() { # seconds out_file
    local script status
    script=$(cat)
    for _ in $(seq 1 10); do
        /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/jack_player.py" "$midi_in" "$audio_out" "$1" "$2" <<<"$script"
        status=$?
        [ $status -eq 75 ] || return $status
    done
    echo "every take had an xrun"
    return 1
}
