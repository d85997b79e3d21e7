#!/usr/bin/env bash
# zendrel-make-host-presets corrects the LV2 description JUCE writes only where it finds JUCE's own
# text. On a copy of the built bundle whose Turtle files JUCE's helper has just written afresh it
# gives exactly the built bundle's files, and a second run changes nothing; on each change to JUCE's
# text below it fails, as the build step then does, with a message that names what it found, and
# leaves JUCE's files as they were.
#
#   lv2_description_tool.sh TOOL JUCE_LV2_HELPER BUNDLE SET URI
set -uo pipefail
tool="$1"
helper="$2"
bundle="$(realpath "$3")"
set_file="$4"
uri="$5"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# JUCE's files as its build step writes them, beside a copy of the built plug-in.
fresh="$work/fresh/Zendrel.lv2"
mkdir -p "$work/fresh"
cp -r "$bundle" "$fresh"
rm -rf "$fresh"/*.ttl "$fresh/presets"
"$helper" "$fresh/libZendrel.so" >"$work/helper.txt" 2>&1 \
    || { cat "$work/helper.txt"; echo "JUCE's helper failed"; exit 1; }
for name in manifest.ttl dsp.ttl ui.ttl; do
    [ -s "$fresh/$name" ] || { echo "JUCE's helper wrote no $name"; exit 1; }
done

run_tool() { # bundle
    "$tool" "$set_file" --lv2 "$1" --lv2-uri "$uri" >"$work/out.txt" 2>"$work/err.txt"
}

# Untouched: the built bundle's description, and the same again on a second run.
cp -r "$fresh" "$work/good.lv2"
run_tool "$work/good.lv2" || { cat "$work/err.txt"; fail "the tool refuses JUCE's own files"; }
for name in manifest.ttl dsp.ttl ui.ttl; do
    cmp -s "$work/good.lv2/$name" "$bundle/$name" || fail "$name differs from the built bundle's"
done
(cd "$work/good.lv2" && md5sum *.ttl presets/*.ttl) >"$work/first.md5"
run_tool "$work/good.lv2" || fail "a second run fails: $(cat "$work/err.txt")"
(cd "$work/good.lv2" && md5sum -c --quiet "$work/first.md5") || fail "a second run changes the files"

# file | JUCE's text (its first occurrence is changed) | the change | what the message must name
cases=(
    "dsp.ttl|rdf:value 0.333333 ;|rdf:value 0.4 ;|not at the normalised 0.333"
    "dsp.ttl|rdfs:label \"Triangle\" ;|rdfs:label \"Triangel\" ;|Triangel"
    "dsp.ttl|lv2:maximum 3	 ;|lv2:maximum 4	 ;|the parameter table 0 .. 3"
    "dsp.ttl|plug:noise
	a lv2:Parameter ;|plug:noise
	a lv2:Property ;|declares 48 parameters"
    "dsp.ttl|a lv2:InstrumentPlugin ;|a lv2:Plugin ;|lv2:InstrumentPlugin"
    "ui.ttl|		ui:noUserResize ,
||lists no ui:noUserResize"
    "manifest.ttl|rdfs:label \"Init\" ;|rdfs:label \"Start\" ;|manifest.ttl: no"
)
for entry in "${cases[@]}"; do
    IFS='|' read -r -d '' file from to expected <<<"$entry"
    expected="${expected%$'\n'}"
    copy="$work/case.lv2"
    rm -rf "$copy"
    cp -r "$fresh" "$copy"
    python3 - "$copy/$file" "$from" "$to" <<'PY' || { fail "cannot make the case: $from"; continue; }
import sys
path, old, new = sys.argv[1:]
text = open(path, encoding="utf-8").read()
if old not in text:
    sys.exit(1)
open(path, "w", encoding="utf-8").write(text.replace(old, new, 1))
PY
    (cd "$copy" && md5sum *.ttl) >"$work/before.md5"
    if run_tool "$copy"; then
        fail "$file with \"$to\" in place of \"$from\" is accepted"
        continue
    fi
    grep -qF -- "$expected" "$work/err.txt" \
        || fail "$file, \"$to\": the message does not name \"$expected\": $(cat "$work/err.txt")"
    (cd "$copy" && md5sum -c --quiet "$work/before.md5") || fail "$file, \"$to\": the refused run changed the files"
    [ -e "$copy/presets" ] && fail "$file, \"$to\": the refused run wrote presets"
    echo "refused: $(cat "$work/err.txt")"
done

[ $failures -eq 0 ] || exit 1
echo "all cases refused, JUCE's own files corrected as the build does"
