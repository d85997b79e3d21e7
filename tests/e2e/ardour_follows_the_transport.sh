#!/usr/bin/env bash
# Ardour (7, headless through ardour7-lua, on its Dummy backend) plays the built LV2 restored with
# "Follow host transport" on: silent while the transport stands, playing while it rolls from bar 1 and
# from bar 3, letting go when it stops. Ardour tells an LV2 plug-in where the song is only when that
# changes, and with the bar and the beat within it.
# Arguments: the LV2 bundle, the render tool (which writes the state the test restores).
set -uo pipefail
bundle="$(realpath "$1")"
render="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home"
mkdir -p "$HOME"
export LV2_PATH="$(dirname "$bundle"):$work/lv2"
uri=$(LV2_PATH="$(dirname "$bundle")" lv2ls | head -n1)
[ -n "$uri" ] || { echo "lv2ls finds no plug-in beside $bundle"; exit 1; }
preset="urn:zendrel-test:follow"
source "$(dirname "${BASH_SOURCE[0]}")/state_preset.sh"
follow_preset "$render" "$bundle" "$uri" "$preset" "$work/lv2" || exit 1

script="$work/follow.lua"
{ echo "ZENDL_SESSION = \"$work/session\""; echo "ZENDL_URI = \"$uri\""; cat "$(dirname "${BASH_SOURCE[0]}")/ardour_follows_the_transport.lua"; } >"$script"
timeout 120 ardour7-lua "$script" >"$work/ardour.log" 2>&1
grep -E "^(preset|standing|rolling)" "$work/ardour.log"

level() { sed -n "s/^$1: \(-\?[0-9.]*\) dBFS$/\1/p" "$work/ardour.log"; }
failures=0
check() { # what, condition on the level in dBFS
    local value
    value=$(level "$1")
    if [ -z "$value" ]; then echo "FAIL: no level for '$1'"; failures=$((failures + 1))
    elif ! python3 -c "import sys; v = float('$value'); sys.exit(0 if $2 else 1)"; then echo "FAIL: $1 at $value dBFS"; failures=$((failures + 1)); fi
}
grep -q "^preset: Follow test$" "$work/ardour.log" || { echo "FAIL: the preset was not loaded"; failures=$((failures + 1)); }
check "standing" "v < -80"
check "rolling from bar 1" "v > -40"
check "standing again" "v < -80"
check "rolling from bar 3" "v > -40"
[ $failures -eq 0 ] || { cat "$work/ardour.log"; exit 1; }
