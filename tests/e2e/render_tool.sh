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
expect_refusal "state through LV2" "state files work with the VST3 bundle" --plugin "$lv2" --save-state "$work/s.bin"

[ "$failures" -eq 0 ] && echo "render tool: all checks passed"
exit "$failures"
