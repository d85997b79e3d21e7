#!/usr/bin/env bash
# lv2_validate (Debian's lv2-dev: sord_validate against the LV2 schemas installed with it) over every
# Turtle file of the built LV2 bundle. Any error fails; the output is shown either way.
set -uo pipefail
bundle="$(realpath "$1")"
command -v lv2_validate >/dev/null || { echo "no lv2_validate (scripts/install-deps.sh installs lv2-dev)"; exit 1; }

mapfile -t files < <(find "$bundle" -name '*.ttl' | sort)
# manifest.ttl, dsp.ttl, ui.ttl and the starter sounds.
[ "${#files[@]}" -ge 34 ] || { echo "only ${#files[@]} Turtle files in $bundle"; exit 1; }

output=$(lv2_validate "${files[@]}" 2>&1)
status=$?
echo "$output"
[ $status -eq 0 ] || { echo "lv2_validate exits with $status"; exit 1; }
grep -q '^error' <<<"$output" && { echo "lv2_validate reports errors"; exit 1; }
grep -q '^Found 0 errors' <<<"$output" || { echo "lv2_validate's summary is missing"; exit 1; }
exit 0
