#!/usr/bin/env bash
# Sourced by the tests that follow a third-party host's transport: `follow_preset RENDER BUNDLE URI
# PRESET FOLDER` writes, into FOLDER, an LV2 bundle of the test's own holding one preset, PRESET, of the
# plug-in URI: the default sound with "Follow host transport" on and C3 + G3 on all 16 steps. It is a
# host's state, without the mark of a preset that leaves the option alone, and its label is
# "Follow test".
follow_preset() {
    local render="$1" bundle="$2" uri="$3" preset="$4" folder="$5"
    local scratch
    scratch="$(mktemp -d)"
    HOME="$scratch" "$render" --plugin "$bundle" --follow-transport --save-state "$scratch/follow.bin" >"$scratch/render.log" 2>&1 \
        || { echo "the render tool could not save the state"; cat "$scratch/render.log"; rm -rf "$scratch"; return 1; }
    mkdir -p "$folder/zendrel-follow-test.lv2"
    python3 - "$scratch/follow.bin" "$uri" "$preset" "$folder/zendrel-follow-test.lv2/manifest.ttl" <<'PY'
import re, struct, sys
blob = open(sys.argv[1], "rb").read()
magic, size = struct.unpack("<II", blob[:8])
xml = blob[8:8 + size].rstrip(b"\0").decode()
assert 'followTransport="1"' in xml, "the saved state lacks the option"
xml = re.sub(r'<STEP data="[0-9a-f]+"/>', '<STEP data="640000000fce3f31"/>', xml)
data = xml.encode() + b"\0"
state = struct.pack("<II", magic, len(data)) + data
# JUCE's base-64 text, the form its LV2 client keeps a state in: the byte count, a dot, then six bits
# at a time from the lowest, in its own alphabet.
alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
bits = int.from_bytes(state, "little")
text = "%d." % len(state) + "".join(alphabet[(bits >> (6 * i)) & 63] for i in range((len(state) * 8 + 5) // 6))
plugin, preset, out = sys.argv[2], sys.argv[3], sys.argv[4]
open(out, "w").write("""@prefix lv2: <http://lv2plug.in/ns/lv2core#> .
@prefix pset: <http://lv2plug.in/ns/ext/presets#> .
@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .
@prefix state: <http://lv2plug.in/ns/ext/state#> .

<%s> a pset:Preset ;
    lv2:appliesTo <%s> ;
    rdfs:label "Follow test" ;
    state:state [ <%s:StateString> "%s" ] .
""" % (preset, plugin, plugin, text))
PY
    local status=$?
    rm -rf "$scratch"
    return $status
}
