#!/usr/bin/env bash
# Speed through a host, in one run: the render tool plays the same 4-note chords (one every 2 s, held
# 1.5 s, a minute, 48 kHz, 256-sample blocks) through the built Zendrel VST3 with its default patch and its
# worst patch, each as a new instance plays it (high-quality oscillators) and with the original
# oscillators, and through ZynAddSubFX's LV2 (package zynaddsubfx-lv2) with its default patch as the
# yardstick. Prints the tool's figure (render loop only) and the CPU seconds of each whole process, each
# the median of three rounds.
#
#   bash bench/hosted_speed.sh [build folder, default build]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
tool="$build/zendrel-render"
vst3="$build/Zendrel_artefacts/Release/VST3/Zendrel.vst3"
zyn="${ZYN_LV2:-/usr/lib/lv2/ZynAddSubFX.lv2}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# A type-0 MIDI file, 480 ticks per quarter at 120 bpm (2 s = 1920 ticks): 30 chords.
{
    track=""
    chords=("30 37 3c 40" "2d 34 39 3c" "29 30 35 39" "2b 32 37 3b")
    for ((i = 0; i < 30; ++i)); do
        read -r -a notes <<<"${chords[i % 4]}"
        delta="00"
        [ "$i" -gt 0 ] && delta="83 60" # 480 ticks after the previous chord's release
        track+="$delta 90 ${notes[0]} 64 00 90 ${notes[1]} 64 00 90 ${notes[2]} 64 00 90 ${notes[3]} 64 "
        track+="8b 20 80 ${notes[0]} 00 00 80 ${notes[1]} 00 00 80 ${notes[2]} 00 00 80 ${notes[3]} 00 " # 1440 ticks
    done
    track+="00 ff 2f 00"
    bytes=$(($(wc -w <<<"$track")))
    printf 'MThd\x00\x00\x00\x06\x00\x00\x00\x01\x01\xe0MTrk'
    length=$(printf '%02x %02x %02x %02x' $((bytes >> 24 & 255)) $((bytes >> 16 & 255)) $((bytes >> 8 & 255)) \
        $((bytes & 255)))
    for b in $length $track; do printf "\\x$b"; done
} >"$work/chords.mid"

# One render: prints "<render-loop figure> <whole-process CPU seconds> <seconds rendered>".
render() {
    local TIMEFORMAT="%U %S" times
    times=$( { time "$tool" --midi "$work/chords.mid" --block 256 --rate 48000 --tail 2 --out "$work/out.wav" "$@" \
        >"$work/log" 2>"$work/errors"; } 2>&1)
    printf '%s %s %s\n' "$(sed -n 's/^speed: *\([0-9.]*\).*/\1/p' "$work/log")" "$(awk '{print $1 + $2}' <<<"$times")" \
        "$(sed -n 's/^rendered: *\([0-9.]*\) s.*/\1/p' "$work/log")"
}

# Both oscillators square, sync, ring and cross modulation, 4-pole, the LFO on the pitch, noise and the delay.
worst=(--set wave1=2 --set wave2=2 --set sync=1 --set ring=1 --set crossMod=0.5 --set poles=1 --set lfoTarget=2
    --set lfoDepth=0.5 --set lfoRate=5 --set noise=0.2 --set delayMix=0.35 --set delayFeedback=0.5)
labels=("ZynAddSubFX default patch" "Zendrel default patch" "Zendrel worst patch" "Zendrel default, original osc."
    "Zendrel worst, original osc.")
# The machine is shared and noisy: three rounds, the renders taking turns, and each figure is the median of
# its three.
for round in 1 2 3; do
    render --plugin "$zyn" >>"$work/r0"
    render --plugin "$vst3" >>"$work/r1"
    render --plugin "$vst3" "${worst[@]}" >>"$work/r2"
    render --plugin "$vst3" --quality standard >>"$work/r3"
    render --plugin "$vst3" --quality standard "${worst[@]}" >>"$work/r4"
done
for r in 0 1 2 3 4; do
    loop=$(cut -d' ' -f1 "$work/r$r" | sort -g | sed -n 2p)
    cpu=$(cut -d' ' -f2 "$work/r$r" | sort -g | sed -n 2p)
    seconds=$(cut -d' ' -f3 "$work/r$r" | sed -n 1p)
    printf '%-26s render loop %6.1fx real-time   whole process %5.2f CPU s = %5.1fx real-time\n' "${labels[r]}" \
        "$loop" "$cpu" "$(awk -v c="$cpu" -v s="$seconds" 'BEGIN {print s / c}')"
    echo "$cpu" >"$work/cpu$r"
done
awk -v z="$(cat "$work/cpu1")" -v y="$(cat "$work/cpu0")" \
    'BEGIN {printf "Zendrel default / ZynAddSubFX default, whole process: %.2fx\n", y / z}'
