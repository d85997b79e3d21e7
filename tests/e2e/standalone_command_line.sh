#!/usr/bin/env bash
# The Standalone's command line, with no display and no JACK server: --help and --version answer and
# exit 0; a mistyped command line, --jack without a server and a state file it refuses each end with a
# message on stderr and a non-zero status, before any window, device or settings file exists.
# Arguments: the Standalone, the version the build gives it.
set -uo pipefail
standalone=$1 version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home"
mkdir -p "$HOME"
unset DISPLAY
# A server name nobody runs: whatever JACK the machine has, --jack finds no server under it.
export JACK_DEFAULT_SERVER="zendl-absent-$$"
failures=0

# Runs the Standalone with the arguments after "--", bounded in time, and checks its status, that its
# stdout or stderr (the other staying empty) holds the text, and that it left no settings behind.
expect() { # status stream text -- arguments...
    local status=$1 stream=$2 text=$3
    shift 4
    timeout 60 "$standalone" "$@" >"$work/out" 2>"$work/err"
    local got=$?
    local other=err
    [ "$stream" = err ] && other=out
    if [ $got -ne "$status" ] || ! grep -qF -- "$text" "$work/$stream" || [ -s "$work/$other" ] ||
        [ -e "$HOME/.config/Zendrel.settings" ]; then
        echo "FAIL: zendrel $* gave status $got (expected $status), stdout:"
        cat "$work/out"
        echo "stderr:"
        cat "$work/err"
        [ -e "$HOME/.config/Zendrel.settings" ] && echo "and it wrote its settings"
        failures=$((failures + 1))
    else
        echo "ok: zendrel $* -> $status: $(head -n1 "$work/$stream")"
    fi
}

# --help lists every option.
for option in --jack --state --version --help; do
    expect 0 out "  $option" -- --help
done
expect 0 out "Zendrel $version" -- --version

: >"$work/empty.zendl"
echo "not a patch" >"$work/garbage.zendl"
echo "not a preset either" >"$work/garbage.vstpreset"
# Status, stream, what the message says, then the arguments.
while IFS='|' read -r status text arguments; do
    # shellcheck disable=SC2086 # the arguments are words on purpose
    expect "$status" err "$text" -- $arguments
done <<EOF_CASES
2|unknown option --bogus|--bogus
2|unknown option -x|--jack -x
2|--state needs a file|--state
2|--state needs a file|--state=
2|--state is given twice|--state $work/a --state $work/b
2|unexpected argument stray|stray
1|--jack: no JACK server is running|--jack
1|the state file is empty, refused: $work/empty.zendl|--state $work/empty.zendl
1|the state file was refused (not a valid Zendrel patch): $work/garbage.zendl|--state=$work/garbage.zendl
1|not a well-formed .vstpreset file: $work/garbage.vstpreset|--state $work/garbage.vstpreset
1|cannot read the state file $work/missing.zendl|--state $work/missing.zendl
EOF_CASES

# libjack is loaded when the program runs, never linked: linked, the program would not start at all
# where JACK is not installed.
ldd "$standalone" | grep -q libjack && { echo "FAIL: the Standalone links libjack"; failures=$((failures + 1)); }

# Where JACK is not installed (libjack hidden under /dev/null in a mount namespace of the test's own,
# where the system allows one), --jack says that, not that no server runs.
hide_jack='for f in $(ldconfig -p | awk "/libjack\.so/{print \$NF}"); do mount --bind /dev/null "$(realpath "$f")"; done; exec "$@"'
for isolate in "unshare --mount --propagation private" "unshare --user --map-root-user --mount --propagation private"; do
    if $isolate true 2>/dev/null; then
        $isolate bash -c "$hide_jack" hide "$standalone" --jack >"$work/out" 2>"$work/err"
        status=$?
        if [ $status -ne 1 ] || ! grep -qF "JACK is not installed here" "$work/err"; then
            echo "FAIL: --jack without libjack gave status $status:"
            cat "$work/err"
            failures=$((failures + 1))
        else
            echo "ok: zendrel --jack without libjack -> 1: $(head -n1 "$work/err")"
        fi
        break
    fi
done

# --jack must not have started a server of its own.
jack_lsp >/dev/null 2>&1 && { echo "FAIL: a JACK server runs as $JACK_DEFAULT_SERVER after --jack"; failures=$((failures + 1)); }

[ $failures -eq 0 ] || { echo "$failures failures"; exit 1; }
