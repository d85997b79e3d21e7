#!/usr/bin/env bash
# The library's measuring tool over the set the build wrote: a row for every sound, the findings'
# summary and a PNG picture; a set it cannot read and a bad velocity refused with a non-zero exit.
set -uo pipefail
measure="$1"
set_file="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

if ! "$measure" --set "$set_file" --picture "$work/map.png" >"$work/table.txt" 2>&1; then
    fail "the set's measure exited non-zero"; cat "$work/table.txt"
fi
mapfile -t names < <(grep -o '<PRESET [^>]*' "$set_file" | grep -o ' name="[^"]*"' | sed 's/ name="//; s/"$//')
[ "${#names[@]}" -gt 0 ] || fail "no sounds found in $set_file"
# The table: the two header lines, then one row per sound up to the first empty line.
rows=$(awk 'NR > 2 && /^$/ { exit } NR > 2 { n++ } END { print n + 0 }' "$work/table.txt")
[ "$rows" -eq "${#names[@]}" ] || fail "$rows rows for ${#names[@]} sounds"
for name in "${names[@]}"; do
    grep -q "^$name " "$work/table.txt" || fail "no row for $name"
done
grep -q "^${#names[@]} sounds, [0-9]* findings$" "$work/table.txt" || fail "no summary line"
grep -q "the five closest pairs (minimum distance" "$work/table.txt" || fail "no closest pairs"
[ "$(head -c 8 "$work/map.png" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || fail "no PNG picture"

printf 'not a set' >"$work/bad.zendlbank"
"$measure" --set "$work/bad.zendlbank" >"$work/out.txt" 2>&1 && fail "a damaged set was measured"
"$measure" --set "$set_file" --velocity 0 >"$work/out.txt" 2>&1 && fail "velocity 0 was taken"
grep -q "usage:" "$work/out.txt" || fail "no usage for a bad velocity"

[ $failures -eq 0 ] && echo "measuring tool: all checks passed"
exit $((failures > 0))
