#!/usr/bin/env bash
# The render tool from a shell: good renders, state save and load, the sequencer flag, and clear
# refusals with a non-zero exit for every kind of bad input.
set -uo pipefail
render="$1"
vst3="$2"
lv2="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0

expect_ok() { # description, args...
    local what="$1"; shift
    if ! "$render" "$@" >"$work/out.txt" 2>&1; then
        echo "FAIL: $what: exited non-zero"; cat "$work/out.txt"; failures=$((failures + 1))
    fi
}
expect_refusal() { # description, expected message part, args...
    local what="$1" message="$2"; shift 2
    if "$render" "$@" >"$work/out.txt" 2>&1; then
        echo "FAIL: $what: succeeded"; failures=$((failures + 1))
    elif ! grep -q -- "$message" "$work/out.txt"; then
        echo "FAIL: $what: message lacks '$message':"; cat "$work/out.txt"; failures=$((failures + 1))
    fi
}
peak() { # wav file -> peak of the first channel, 0..1
    python3 - "$1" <<'PY'
import sys, wave
with wave.open(sys.argv[1]) as w:
    frames, width, channels = w.readframes(w.getnframes()), w.getsampwidth(), w.getnchannels()
step = width * channels
values = [abs(int.from_bytes(frames[i:i + width], "little", signed=True)) for i in range(0, len(frames), step)]
print(max(values) / 2 ** (8 * width - 1) if values else 0)
PY
}
louder_than() { python3 -c "import sys; sys.exit(0 if float('$1') > float('$2') else 1)"; }

# Renders through both formats, with a host tempo and parameter overrides, saving the state.
expect_ok "VST3 demo" --plugin "$vst3" --out "$work/vst3.wav" --bpm 100 --set cutoff=900 --set voiceMode=2 \
    --save-state "$work/state.bin"
grep -q "category:   Instrument|Synth" "$work/out.txt" || { echo "FAIL: category not printed"; failures=$((failures + 1)); }
grep -Eq "^parameters: 49 \(the host adds [0-9]+: bypass and MIDI-controller slots\)$" "$work/out.txt" \
    || { echo "FAIL: own parameter count not printed apart from the host's"; failures=$((failures + 1)); }
# The vendor's contact reaches both formats' metadata (an empty one turned into a link to the bundle).
grep -rqF "<mailto:contact@zendrel.org>" "$lv2" && ! grep -rqF "foaf:mbox <>" "$lv2" \
    || { echo "FAIL: LV2 metadata lacks the vendor contact"; failures=$((failures + 1)); }
grep -rqaF "contact@zendrel.org" "$vst3/Contents" \
    || { echo "FAIL: VST3 factory lacks the vendor contact"; failures=$((failures + 1)); }
grep -q "x real-time" "$work/out.txt" || { echo "FAIL: speed not printed"; failures=$((failures + 1)); }
louder_than "$(peak "$work/vst3.wav")" 0.01 || { echo "FAIL: VST3 demo is silent"; failures=$((failures + 1)); }
expect_ok "LV2 demo" --plugin "$lv2" --out "$work/lv2.wav" --seconds 2
louder_than "$(peak "$work/lv2.wav")" 0.01 || { echo "FAIL: LV2 demo is silent"; failures=$((failures + 1)); }

# The saved state loads again, and a stored sequence plays with --play and no MIDI at all.
expect_ok "state round trip" --plugin "$vst3" --state "$work/state.bin" --out "$work/again.wav" --seconds 1
python3 - "$work/state.bin" "$work/sequence.bin" <<'PY'
import re, struct, sys
blob = open(sys.argv[1], "rb").read()
magic, size = struct.unpack("<II", blob[:8])
xml = blob[8:8 + size].rstrip(b"\0").decode()
# Step 1: C3 and G3 at full velocity, gate field 100.
xml = re.sub(r'<STEP data="[0-9a-f]+"/>', '<STEP data="640000000fce3f31"/>', xml, count=1)
data = xml.encode() + b"\0"
open(sys.argv[2], "wb").write(struct.pack("<II", magic, len(data)) + data)
PY
printf 'MThd\0\0\0\6\0\0\0\1\0\140MTrk\0\0\0\4\0\377\57\0' >"$work/empty.mid"
expect_ok "sequencer plays" --play --state "$work/sequence.bin" --midi "$work/empty.mid" --seconds 1 --out "$work/seq.wav"
louder_than "$(peak "$work/seq.wav")" 0.01 || { echo "FAIL: the stored sequence is silent with --play"; failures=$((failures + 1)); }
expect_ok "no sequencer" --plugin "$vst3" --state "$work/sequence.bin" --midi "$work/empty.mid" --seconds 1 --out "$work/noseq.wav"
louder_than 0.00001 "$(peak "$work/noseq.wav")" || { echo "FAIL: sound without --play or MIDI"; failures=$((failures + 1)); }

# A host transport: with --follow-transport the stored sequence plays while the transport rolls, from
# its position (bar 2 sounds as bar 1 does); without it the transport starts nothing.
expect_ok "following the transport" --plugin "$vst3" --state "$work/sequence.bin" --transport 0 --follow-transport \
    --seconds 1 --out "$work/follow.wav"
louder_than "$(peak "$work/follow.wav")" 0.01 || { echo "FAIL: the sequence is silent following the transport"; failures=$((failures + 1)); }
expect_ok "following from bar 2" --plugin "$vst3" --state "$work/sequence.bin" --transport 4 --loop 4:8 \
    --follow-transport --seconds 1 --out "$work/follow-bar2.wav"
cmp -s "$work/follow.wav" "$work/follow-bar2.wav" || { echo "FAIL: bar 2 sounds unlike bar 1"; failures=$((failures + 1)); }
expect_ok "transport, option off" --plugin "$vst3" --state "$work/sequence.bin" --transport 0 --midi "$work/empty.mid" \
    --seconds 1 --out "$work/not-following.wav"
louder_than 0.00001 "$(peak "$work/not-following.wav")" || { echo "FAIL: the transport played the sequence with the option off"; failures=$((failures + 1)); }
expect_refusal "loop without transport" "need --transport" --plugin "$vst3" --loop 0:4
expect_refusal "loop backwards" "--loop needs A:B" --plugin "$vst3" --transport 0 --loop 4:1
expect_refusal "loop not numbers" "--loop needs A:B" --plugin "$vst3" --transport 0 --loop a:b
expect_refusal "transport not a number" "--transport needs a number" --plugin "$vst3" --transport soon
# The LV2 takes the same state and option and plays the same samples on the same host positions.
expect_ok "following through LV2" --plugin "$lv2" --state "$work/sequence.bin" --transport 0 --follow-transport \
    --seconds 1 --out "$work/follow-lv2.wav"
cmp -s "$work/follow.wav" "$work/follow-lv2.wav" || { echo "FAIL: the LV2 follows unlike the VST3"; failures=$((failures + 1)); }

# Refusals.
expect_refusal "missing bundle" "no plug-in bundle" --plugin "$work/none.vst3" --out "$work/x.wav"
mkdir -p "$work/fake.vst3"
expect_refusal "invalid bundle" "no plug-in could be loaded" --plugin "$work/fake.vst3" --out "$work/x.wav"
expect_refusal "not a bundle" "not a .vst3 or .lv2" --plugin "$work" --out "$work/x.wav"
expect_refusal "missing MIDI" "cannot read the MIDI file" --plugin "$vst3" --midi "$work/none.mid"
echo "not midi" >"$work/bad.mid"
expect_refusal "invalid MIDI" "not a standard MIDI file" --plugin "$vst3" --midi "$work/bad.mid"
expect_refusal "missing state" "cannot read the state file" --plugin "$vst3" --state "$work/none.bin"
echo "garbage" >"$work/bad.bin"
expect_refusal "invalid state" "refused" --plugin "$vst3" --state "$work/bad.bin"
expect_refusal "value above range" "takes a plain value from 20 to 20000" --plugin "$vst3" --set cutoff=20001
expect_refusal "value not a number" "takes a plain value" --plugin "$vst3" --set gain=loud
expect_refusal "choice index above range" "takes a plain value from 0 to 8" --plugin "$vst3" --set voiceMode=9
expect_refusal "unknown parameter" "unknown parameter ID" --plugin "$vst3" --set wobble=1
expect_refusal "bad block size" "--block needs a number" --plugin "$vst3" --block 0
expect_refusal "unknown option" "unknown option" --frobnicate

# A state saved through the LV2 is the VST3's state too; a .vstpreset plays as the state it holds.
expect_ok "state through LV2" --plugin "$lv2" --state "$work/state.bin" --save-state "$work/lv2-state.bin"
expect_ok "LV2 state in the VST3" --plugin "$vst3" --state "$work/lv2-state.bin" --out "$work/from-lv2.wav" --seconds 1
cmp -s "$work/again.wav" "$work/from-lv2.wav" || { echo "FAIL: a state saved through the LV2 plays unlike the VST3's"; failures=$((failures + 1)); }
preset="$(find "$(dirname "$vst3")/../VST3Presets" -name '*.vstpreset' | head -n 1)"
if [ -z "$preset" ]; then
    echo "FAIL: no .vstpreset beside the VST3 bundle"; failures=$((failures + 1))
else
    expect_ok ".vstpreset as a state" --plugin "$vst3" --state "$preset" --out "$work/preset.wav" --seconds 2
    louder_than "$(peak "$work/preset.wav")" 0.01 || { echo "FAIL: a .vstpreset renders silence"; failures=$((failures + 1)); }
fi
head -c 100 "$work/state.bin" >"$work/truncated.vstpreset"
expect_refusal "damaged .vstpreset" "not a well-formed .vstpreset" --plugin "$vst3" --state "$work/truncated.vstpreset"

# Any state the plug-in refuses is refused by the tool too, through the bundle and in-process: an empty
# file, bytes that are no patch, and well-formed patches with a value the plug-in's loader rejects.
: >"$work/empty.bin"
python3 - "$work/state.bin" "$work" <<'PY'
import re, struct, sys
blob = open(sys.argv[1], "rb").read()
magic, size = struct.unpack("<II", blob[:8])
xml = blob[8:8 + size].rstrip(b"\0").decode()
def write(name, text):
    data = text.encode() + b"\0"
    open(sys.argv[2] + "/" + name, "wb").write(struct.pack("<II", magic, len(data)) + data)
write("cutoff-out-of-range.bin", re.sub(r'(id="cutoff" value=")[^"]*', r'\g<1>99999', xml))
write("wrong-root.bin", xml.replace("<ZENDL", "<OTHER", 1).replace("</ZENDL>", "</OTHER>"))
PY
grep -q 99999 "$work/cutoff-out-of-range.bin" || { echo "FAIL: fixture lacks the bad cutoff"; failures=$((failures + 1)); }
for bad in empty cutoff-out-of-range wrong-root; do
    expect_refusal "refused state $bad (VST3)" "refused" --plugin "$vst3" --state "$work/$bad.bin" --out "$work/x.wav"
    expect_refusal "refused state $bad (--play)" "refused" --play --state "$work/$bad.bin" --out "$work/x.wav"
done

# A choice takes its number or its text, nothing in between; a refusal names the choices.
expect_refusal "choice between two choices" "Sidechain" --play --set voiceMode=2.5
for bad in 2.5 -1 1e0 " " Monophonic 0x2; do
    expect_refusal "choice voiceMode=$bad" "takes a plain value from 0 to 8" --play --set "voiceMode=$bad"
done
state_holds() { # state file, ID, plain value: succeeds when the state stores that value for the ID
    python3 - "$@" <<'PY'
import re, struct, sys
blob = open(sys.argv[1], "rb").read()
size = struct.unpack("<I", blob[4:8])[0]
xml = blob[8:8 + size].decode(errors="replace")
found = re.search(r'id="%s" value="([^"]*)"' % sys.argv[2], xml)
sys.exit(0 if found and abs(float(found.group(1)) - float(sys.argv[3])) < 1e-3 else 1)
PY
}
for pair in voiceMode=Mono:4 voiceMode=mono:4 voiceMode=4:4 keyboardOctave=+1:3 keyboardOctave=-2:0 \
    filterVelocity=50%:1 arpPattern="Up / Down":2; do
    setting="${pair%:*}" expected="${pair##*:}"
    expect_ok "choice $setting" --play --set "$setting" --save-state "$work/choice.bin"
    state_holds "$work/choice.bin" "${setting%%=*}" "$expected" \
        || { echo "FAIL: --set $setting did not store $expected"; failures=$((failures + 1)); }
done

# The LV2 bundle given is the one loaded, even with another copy of the same plug-in (same URI) in
# ~/.lv2 or beside it; the copies here name themselves apart.
impostor() { # destination
    cp -r "$lv2" "$1" && sed -i 's/doap:name "Zendrel"/doap:name "Zendrel Impostor"/' "$1"/*.ttl
}
mkdir -p "$work/home/.lv2" "$work/beside"
impostor "$work/home/.lv2/Zendrel.lv2"
impostor "$work/beside/Aaa.lv2"
impostor "$work/beside/Zzz.lv2"
cp -r "$lv2" "$work/beside/Zendrel.lv2"
grep -q "Zendrel Impostor" "$work/home/.lv2/Zendrel.lv2"/*.ttl || { echo "FAIL: impostor fixture"; failures=$((failures + 1)); }
for given in "$lv2" "$work/beside/Zendrel.lv2"; do
    HOME="$work/home" "$render" --plugin "$given" --out "$work/lv2.wav" --seconds 0.5 >"$work/out.txt" 2>&1 \
        || { echo "FAIL: LV2 beside copies exited non-zero"; cat "$work/out.txt"; failures=$((failures + 1)); }
    grep -q "^plug-in:    Zendrel$" "$work/out.txt" \
        || { echo "FAIL: another copy loaded instead of $given:"; cat "$work/out.txt"; failures=$((failures + 1)); }
done
HOME="$work/home" "$render" --plugin "$work/home/.lv2/Zendrel.lv2" --out "$work/lv2.wav" --seconds 0.5 >"$work/out.txt" 2>&1
grep -q "^plug-in:    Zendrel Impostor$" "$work/out.txt" \
    || { echo "FAIL: the copy in ~/.lv2 not loaded when asked for:"; cat "$work/out.txt"; failures=$((failures + 1)); }

# Parameters reach the LV2 bundle by ID as they reach the VST3.
expect_ok "LV2 --set" --plugin "$lv2" --set gain=0 --out "$work/lv2-muted.wav" --seconds 1
louder_than 0.00001 "$(peak "$work/lv2-muted.wav")" || { echo "FAIL: --set gain=0 through LV2 still sounds"; failures=$((failures + 1)); }

# A skewed parameter reaches the LV2 bundle as the plain value asked for, as it reaches the VST3: a low
# cutoff sounds as dark through both (JUCE's LV2 hosting maps its 0..1 without the skew).
crossings() { # wav file -> zero crossings per second of the first channel
    python3 - "$1" <<'PY'
import sys, wave
with wave.open(sys.argv[1]) as w:
    frames, width, channels, rate = w.readframes(w.getnframes()), w.getsampwidth(), w.getnchannels(), w.getframerate()
step = width * channels
x = [int.from_bytes(frames[i:i + width], "little", signed=True) for i in range(0, len(frames), step)]
print(sum(1 for a, b in zip(x, x[1:]) if (a < 0) != (b < 0)) / (len(x) / rate))
PY
}
for format in vst3 lv2; do
    bundle=$([ $format = vst3 ] && echo "$vst3" || echo "$lv2")
    expect_ok "$format low cutoff" --plugin "$bundle" --set cutoff=150 --set egAmount=0 --set noise=1 --set level1=0 \
        --set level2=0 --seconds 1 --out "$work/dark-$format.wav"
done
python3 -c "import sys; a, b = float('$(crossings "$work/dark-vst3.wav")'), float('$(crossings "$work/dark-lv2.wav")'); \
sys.exit(0 if b < 1.5 * a + 50 else 1)" \
    || { echo "FAIL: --set cutoff=150 sounds brighter through LV2 than through VST3"; failures=$((failures + 1)); }

# Both formats describe the plug-in alike: name, category, version and parameter count.
metadata() { grep -E "^(plug-in|category|version|parameters):" "$work/out.txt" | sed -E 's/the host adds [0-9]+: .*/the host adds some)/'; }
expect_ok "VST3 metadata" --plugin "$vst3" --out "$work/x.wav" --seconds 0.1
metadata >"$work/vst3-metadata.txt"
expect_ok "LV2 metadata" --plugin "$lv2" --out "$work/x.wav" --seconds 0.1
metadata >"$work/lv2-metadata.txt"
grep -Eq "^version:    [0-9]+\.[0-9]+\.[0-9]+$" "$work/vst3-metadata.txt" \
    || { echo "FAIL: VST3 version not printed"; failures=$((failures + 1)); }
diff "$work/vst3-metadata.txt" "$work/lv2-metadata.txt" >"$work/diff.txt" \
    || { echo "FAIL: LV2 metadata differs from VST3's:"; cat "$work/diff.txt"; failures=$((failures + 1)); }

# Saving a state writes the state alone unless an output is asked for, and it holds what --set set.
mkdir -p "$work/cwd"
(cd "$work/cwd" && "$render" --plugin "$vst3" --set cutoff=900 --save-state only.bin >"$work/out.txt" 2>&1) \
    || { echo "FAIL: state-only save exited non-zero"; cat "$work/out.txt"; failures=$((failures + 1)); }
[ -e "$work/cwd/demo.wav" ] && { echo "FAIL: saving a state also rendered demo.wav"; failures=$((failures + 1)); }
state_holds "$work/cwd/only.bin" cutoff 900 \
    || { echo "FAIL: the state saved without a render lacks --set cutoff=900"; failures=$((failures + 1)); }
expect_ok "state-only save loads" --plugin "$vst3" --state "$work/cwd/only.bin" --out "$work/x.wav" --seconds 0.1
# The LV2 takes a parameter change with its next block: a state saved without a render holds it too.
(cd "$work/cwd" && "$render" --plugin "$lv2" --set cutoff=900 --save-state lv2-only.bin >"$work/out.txt" 2>&1) \
    || { echo "FAIL: state-only save through the LV2 exited non-zero"; cat "$work/out.txt"; failures=$((failures + 1)); }
state_holds "$work/cwd/lv2-only.bin" cutoff 900 \
    || { echo "FAIL: the LV2's state saved without a render lacks --set cutoff=900"; failures=$((failures + 1)); }
(cd "$work/cwd" && "$render" --play --save-state play.bin >"$work/out.txt" 2>&1) \
    || { echo "FAIL: state-only save with --play exited non-zero"; cat "$work/out.txt"; failures=$((failures + 1)); }
[ -s "$work/cwd/play.bin" ] && [ ! -e "$work/cwd/demo.wav" ] \
    || { echo "FAIL: --play --save-state did not write the state alone"; failures=$((failures + 1)); }

# --play with no MIDI file plays the stored sequence alone: the same samples as with an empty file.
expect_ok "sequence alone" --play --state "$work/sequence.bin" --seconds 1 --out "$work/seq-alone.wav"
cmp -s "$work/seq.wav" "$work/seq-alone.wav" \
    || { echo "FAIL: --play without --midi adds more than the stored sequence"; failures=$((failures + 1)); }

# "High-quality oscillators": on in a new instance, as a host adds one; a --state decides it, and
# --quality wins over both, through the bundle and in-process. The saved state tells which it played.
quality_of() { # state file -> high or standard
    python3 - "$1" <<'PY'
import re, struct, sys
blob = open(sys.argv[1], "rb").read()
size = struct.unpack("<I", blob[4:8])[0]
options = re.search(r"<OPTIONS\b[^>]*>", blob[8:8 + size].decode(errors="replace"))
print("high" if options and 'quality="high"' in options.group(0) else "standard")
PY
}
for case in "new:high:" "flag standard:standard:--quality standard" "flag high:high:--quality high" \
    "state standard:standard:--state $work/q-standard.bin" "state high:high:--state $work/q-high.bin" \
    "flag over state:high:--state $work/q-standard.bin --quality high" \
    "flag over state, standard:standard:--state $work/q-high.bin --quality standard"; do
    IFS=: read -r what expected args <<<"$case"
    for where in vst3 lv2 play; do
        bundle=$([ $where = lv2 ] && echo "$lv2" || echo "$vst3")
        host=(--plugin "$bundle"); [ $where = play ] && host=(--play)
        # shellcheck disable=SC2086 # the case's arguments are words
        expect_ok "quality, $what ($where)" "${host[@]}" $args --save-state "$work/q.bin"
        [ "$(quality_of "$work/q.bin")" = "$expected" ] \
            || { echo "FAIL: quality, $what ($where): the state says $(quality_of "$work/q.bin"), not $expected"; failures=$((failures + 1)); }
        # The first two cases write the states the later ones restore.
        [ "$what" = "flag standard" ] && [ $where = vst3 ] && cp "$work/q.bin" "$work/q-standard.bin"
        [ "$what" = "flag high" ] && [ $where = vst3 ] && cp "$work/q.bin" "$work/q-high.bin"
    done
done
expect_ok "quality renders" --plugin "$vst3" --quality standard --out "$work/standard.wav" --seconds 1
louder_than "$(peak "$work/standard.wav")" 0.01 || { echo "FAIL: --quality standard renders silence"; failures=$((failures + 1)); }
# The render is compensated for the plug-in's latency (16 samples in high quality), as a host does: in both
# qualities and both formats the demo's first chord starts at the same time and the file is as long.
onset_and_length() { # wav file -> the first sample above a thousandth, and the length in samples
    python3 - "$1" <<'PY'
import sys, wave
with wave.open(sys.argv[1]) as w:
    frames, width, channels, n = w.readframes(w.getnframes()), w.getsampwidth(), w.getnchannels(), w.getnframes()
step = width * channels
values = [int.from_bytes(frames[i:i + width], "little", signed=True) / 2 ** (8 * width - 1) for i in range(0, len(frames), step)]
print(next(i for i, v in enumerate(values) if abs(v) > 0.001), n)
PY
}
for plugin in "$vst3" "$lv2"; do
    for q in standard high; do
        expect_ok "compensated $q render" --plugin "$plugin" --quality $q --out "$work/onset-$q.wav" --seconds 0.25
        grep -q "^latency:    $([ $q = high ] && echo 16 || echo 0) samples, compensated$" "$work/out.txt" \
            || { echo "FAIL: $q render through $(basename "$plugin") does not report its latency:"; cat "$work/out.txt"; failures=$((failures + 1)); }
    done
    # The band-limited oscillators' steps begin a few samples before their nominal time; the latency
    # uncompensated would put the high-quality onset 16 samples later.
    read -r on_standard n_standard <<<"$(onset_and_length "$work/onset-standard.wav")"
    read -r on_high n_high <<<"$(onset_and_length "$work/onset-high.wav")"
    [ "$n_standard" = "$n_high" ] && [ $((on_high - on_standard)) -le 4 ] && [ $((on_standard - on_high)) -le 4 ] \
        || { echo "FAIL: through $(basename "$plugin"), standard starts at and lasts $(onset_and_length "$work/onset-standard.wav"), high $(onset_and_length "$work/onset-high.wav")"; failures=$((failures + 1)); }
done
grep -q -- "compensated for" <("$render" --help) || { echo "FAIL: --help does not say the render is compensated"; failures=$((failures + 1)); }
for bad in best HIGH 1 ""; do
    expect_refusal "quality \"$bad\"" "--quality needs standard or high" --plugin "$vst3" --quality "$bad"
done
expect_refusal "quality without a value" "--quality needs standard or high" --plugin "$vst3" --quality
grep -q -- "--quality" <("$render" --help) || { echo "FAIL: --help lacks --quality"; failures=$((failures + 1)); }

# The parameter list: every ID the plug-in has, each with its range, default and any choices.
expect_ok "list parameters" --list-parameters
cp "$work/out.txt" "$work/list.txt"
grep -Eq "^cutoff +Cutoff / Hz +20 \.\. 20000 +default 4000$" "$work/list.txt" \
    || { echo "FAIL: cutoff's row not listed:"; cat "$work/list.txt"; failures=$((failures + 1)); }
grep -Eq "^voiceMode .*0 = Legacy Poly/Arp, 1 = Poly, .*8 = Sidechain$" "$work/list.txt" \
    || { echo "FAIL: voiceMode's choices not listed"; failures=$((failures + 1)); }
listed=$(grep -cE "^[a-z][A-Za-z0-9]* " "$work/list.txt")
hosted=$(sed -nE 's/^parameters: ([0-9]+).*/\1/p' "$work/vst3-metadata.txt")
[ "$listed" -eq "$hosted" ] || { echo "FAIL: $listed parameters listed, the plug-in has $hosted"; failures=$((failures + 1)); }
# What the list shows is what --set takes: every listed minimum, maximum and default.
for column in minimum maximum default; do
    settings=()
    for id in $(grep -oE "^[a-z][A-Za-z0-9]*" "$work/list.txt"); do
        row=$(grep -E "^$id " "$work/list.txt")
        case "$column" in
            minimum) value=$(sed -E 's/.* ([^ ]+) \.\. .*/\1/' <<<"$row") ;;
            maximum) value=$(sed -E 's/.* \.\. ([^ ]+) .*/\1/' <<<"$row") ;;
            default) value=$(sed -E 's/.* default ([^ ]+).*/\1/' <<<"$row") ;;
        esac
        settings+=(--set "$id=$value")
    done
    expect_ok "every listed $column" --play "${settings[@]}" --save-state "$work/listed-$column.bin"
done

# A mistyped ID is answered with the nearest real one; a name far from any is pointed at the list.
for pair in cutof:cutoff Cutoff:cutoff voicemode:voiceMode lfoRat:lfoRate egAtack:egAttack delaymix:delayMix; do
    expect_refusal "typo ${pair%%:*}" "unknown parameter ID \"${pair%%:*}\" (did you mean ${pair##*:}?)" \
        --play --set "${pair%%:*}=1"
done
expect_refusal "unknown ID, far from any" "--list-parameters" --play --set wobble=1
"$render" --play --set wobble=1 2>&1 | grep -q "did you mean" \
    && { echo "FAIL: a far-off name got a suggestion"; failures=$((failures + 1)); }

[ "$failures" -eq 0 ] && echo "render tool: all checks passed"
exit "$failures"
