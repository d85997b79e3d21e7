#!/usr/bin/env bash
# Renders one fixed set of cases through a build's render tool and bundles, one WAV per case, so that
# two builds can be compared byte for byte (`cmp`) after a change meant to leave the sound alone:
#   bash bench/render_set.sh OLD_BUILD /tmp/old-renders
#   bash bench/render_set.sh build /tmp/new-renders
#   diff -r /tmp/old-renders /tmp/new-renders && echo identical
# The cases: the demo and every starter sound in both oscillator qualities through the VST3 and the
# LV2; a sequence and its motion played from the window's PLAY and following a host transport (with a
# loop, a stop, and odd block sizes); controllers, pitch bend and the sustain pedal from MIDI.
# OLD_BUILD may also be a folder holding zendrel-render, VST3/ and LV2/ (a copy of a build's
# artefacts).
set -euo pipefail
build="$1"
out="$2"
mkdir -p "$out"
if [[ -x "$build/zendrel-render" && -d "$build/Zendrel_artefacts" ]]; then
    render="$build/zendrel-render"
    vst3="$build/Zendrel_artefacts/Release/VST3/Zendrel.vst3"
    lv2="$build/Zendrel_artefacts/Release/LV2/Zendrel.lv2"
    presets="$build/Zendrel_artefacts/Release/VST3Presets"
else
    render="$build/zendrel-render"
    vst3="$build/VST3/Zendrel.vst3"
    lv2="$build/LV2/Zendrel.lv2"
    presets="$build/VST3Presets"
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# A MIDI file with what a player's controller sends: chords, a pitch-bend sweep, the mod wheel and
# CC 74 moving, the sustain pedal across a release, on two channels.
python3 - "$work/controllers.mid" <<'PY'
import struct, sys
events = []  # (tick, bytes)
def note(t, ch, n, v, length):
    events.append((t, bytes([0x90 | ch, n, v])))
    events.append((t + length, bytes([0x80 | ch, n, 0])))
for k, n in enumerate([48, 55, 60, 64, 67]):
    note(k * 48, 0, n, 90 + k * 5, 700)
note(200, 1, 72, 100, 900)
for k in range(64):
    events.append((100 + k * 8, bytes([0xB0, 74, (k * 2) % 128])))
    events.append((104 + k * 8, bytes([0xB0, 1, 127 - k * 2])))
    bend = 8192 + int(4000 * (k / 63.0 - 0.5))
    events.append((102 + k * 8, bytes([0xE1, bend & 0x7F, bend >> 7])))
events.append((500, bytes([0xB0, 64, 127])))
note(520, 0, 76, 110, 60)
events.append((900, bytes([0xB0, 64, 0])))
events.sort(key=lambda e: e[0])
track = b""
now = 0
for t, data in events:
    delta = t - now
    now = t
    vlq = [delta & 0x7F]
    delta >>= 7
    while delta:
        vlq.insert(0, 0x80 | (delta & 0x7F))
        delta >>= 7
    track += bytes(vlq) + data
track += b"\x00\xff\x2f\x00"
open(sys.argv[1], "wb").write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, 192) + b"MTrk" + struct.pack(">I", len(track)) + track)
PY
printf 'MThd\0\0\0\6\0\0\0\1\0\140MTrk\0\0\0\4\0\377\57\0' >"$work/empty.mid"

# A state with a sequence on every other step and motion on the cutoff and the LFO's depth.
"$render" --plugin "$vst3" --set motionEnabled=1 --set motionSmooth=1 --set arp=0 --save-state "$work/base.bin"
python3 - "$work/base.bin" "$work/sequence.bin" <<'PY'
import re, struct, sys
blob = open(sys.argv[1], "rb").read()
magic, size = struct.unpack("<II", blob[:8])
xml = blob[8:8 + size].rstrip(b"\0").decode()
def word(notes, gate=0x64):
    w = gate << 56
    for k, n in enumerate(notes):
        w |= ((63 << 8) | (n + 1)) << (14 * k)
    return "%x" % w
chords = [[48, 55], [], [50, 57, 62], [], [53], [45, 52, 57, 60], [], [55, 59]] * 2
steps = iter([word(c) if c else None for c in chords])
def step(m):
    w = next(steps)
    return '<STEP data="%s"/>' % w if w else m.group(0)
xml = re.sub(r'<STEP data="[0-9a-f]+"/>', step, xml)
def track(parameter, values):
    return '<TRACK parameter="%s">%s</TRACK>' % (parameter, "".join('<VALUE value="%g"/>' % v for v in values))
motions = "<MOTIONS>" + track("cutoff", [k / 15.0 for k in range(16)]) + track("lfoDepth", [0.5 * (k % 2) for k in range(16)]) + "</MOTIONS>"
xml = re.sub(r"<MOTIONS/>|<MOTIONS>.*?</MOTIONS>", motions, xml, flags=re.S)
data = xml.encode() + b"\0"
open(sys.argv[2], "wb").write(struct.pack("<II", magic, len(data)) + data)
PY

case_() { # name, args...
    local name="$1"; shift
    "$render" "$@" --out "$out/$name.wav" >/dev/null
}

for quality in standard high; do
    case_ "demo-vst3-$quality" --plugin "$vst3" --quality "$quality"
    case_ "demo-lv2-$quality" --plugin "$lv2" --quality "$quality"
    case_ "controllers-vst3-$quality" --plugin "$vst3" --quality "$quality" --midi "$work/controllers.mid" --block 333
    case_ "controllers-lv2-$quality" --plugin "$lv2" --quality "$quality" --midi "$work/controllers.mid"
    case_ "play-$quality" --play --state "$work/sequence.bin" --midi "$work/empty.mid" --seconds 4 --quality "$quality"
    for format in vst3 lv2; do
        bundle="$vst3"
        [[ $format == lv2 ]] && bundle="$lv2"
        case_ "follow-$format-$quality" --plugin "$bundle" --state "$work/sequence.bin" --transport 0 \
            --follow-transport --bpm 132 --seconds 6 --quality "$quality"
        case_ "follow-loop-$format-$quality" --plugin "$bundle" --state "$work/sequence.bin" --transport 2.5 \
            --loop 3:7 --stop 30 --follow-transport --seconds 8 --block 64 --quality "$quality"
    done
    case_ "follow-odd-blocks-$quality" --plugin "$vst3" --state "$work/sequence.bin" --transport 1 \
        --follow-transport --seconds 4 --block 1001 --quality "$quality"
    while IFS= read -r -d '' preset; do
        name="$(basename "$preset" .vstpreset | tr ' ' '_')"
        case_ "starter-$name-$quality" --plugin "$vst3" --state "$preset" --quality "$quality" --seconds 6
    done < <(find "$presets" -name '*.vstpreset' -print0 | sort -z)
done
echo "$(ls "$out" | wc -l) renders in $out"
