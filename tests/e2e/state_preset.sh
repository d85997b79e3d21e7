#!/usr/bin/env bash
# Sourced by the jalv tests that restore an instance from a state of their own.
#
# `state_preset RENDER BUNDLE URI PRESET FOLDER LABEL EDIT [RENDER OPTIONS...]` writes, into FOLDER, an
# LV2 bundle of the test's own holding one preset, PRESET, of the plug-in URI, labelled LABEL: the state
# the render tool saves (with the options given), its XML text then changed by EDIT, Python statements
# on the string `xml`. It is a host's state, without the mark of a preset that leaves the instance's
# options alone.
state_preset() {
    local render="$1" bundle="$2" uri="$3" preset="$4" folder="$5" label="$6" edit="$7"
    shift 7
    local scratch
    scratch="$(mktemp -d)"
    HOME="$scratch" "$render" --plugin "$bundle" "$@" --save-state "$scratch/state.bin" >"$scratch/render.log" 2>&1 \
        || { echo "the render tool could not save the state"; cat "$scratch/render.log"; rm -rf "$scratch"; return 1; }
    local name
    name="zendrel-$(echo "$label" | tr 'A-Z ' 'a-z-').lv2"
    mkdir -p "$folder/$name"
    python3 - "$scratch/state.bin" "$uri" "$preset" "$folder/$name/manifest.ttl" "$label" "$edit" <<'PY'
import re, struct, sys
blob = open(sys.argv[1], "rb").read()
magic, size = struct.unpack("<II", blob[:8])
xml = blob[8:8 + size].rstrip(b"\0").decode()
exec(sys.argv[6])
data = xml.encode() + b"\0"
state = struct.pack("<II", magic, len(data)) + data
# JUCE's base-64 text, the form its LV2 client keeps a state in: the byte count, a dot, then six bits
# at a time from the lowest, in its own alphabet.
alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
bits = int.from_bytes(state, "little")
text = "%d." % len(state) + "".join(alphabet[(bits >> (6 * i)) & 63] for i in range((len(state) * 8 + 5) // 6))
plugin, preset, out, label = sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5]
open(out, "w").write("""@prefix lv2: <http://lv2plug.in/ns/lv2core#> .
@prefix pset: <http://lv2plug.in/ns/ext/presets#> .
@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .
@prefix state: <http://lv2plug.in/ns/ext/state#> .

<%s> a pset:Preset ;
    lv2:appliesTo <%s> ;
    rdfs:label "%s" ;
    state:state [ <%s:StateString> "%s" ] .
""" % (preset, plugin, label, plugin, text))
PY
    local status=$?
    rm -rf "$scratch"
    return $status
}

# The state the transport tests restore: the default sound with "Follow host transport" on and C3 + G3
# on all 16 steps, labelled "Follow test".
follow_preset() { # RENDER BUNDLE URI PRESET FOLDER
    state_preset "$1" "$2" "$3" "$4" "$5" "Follow test" '
assert "followTransport=\"1\"" in xml, "the saved state lacks the option"
xml = re.sub(r"<STEP data=\"[0-9a-f]+\"/>", "<STEP data=\"640000000fce3f31\"/>", xml)
' --follow-transport
}
