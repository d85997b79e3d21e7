#!/usr/bin/env bash
# Builds Zendrel, installs the VST3 into ~/.vst3 and the LV2 into ~/.lv2, and renders the demo phrase
# through the installed VST3 into demo.wav.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash scripts/install-deps.sh

build="${ZENDL_BUILD_DIR:-$root/build}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --parallel 2 --target Zendrel_VST3 Zendrel_LV2 Zendrel_Standalone zendrel-render

artefacts="$build/Zendrel_artefacts/Release"
mkdir -p "$HOME/.vst3" "$HOME/.lv2"
rm -rf "$HOME/.vst3/Zendrel.vst3" "$HOME/.lv2/Zendrel.lv2"
cp -r "$artefacts/VST3/Zendrel.vst3" "$HOME/.vst3/"
cp -r "$artefacts/LV2/Zendrel.lv2" "$HOME/.lv2/"
echo "installed $HOME/.vst3/Zendrel.vst3 and $HOME/.lv2/Zendrel.lv2 (standalone: $artefacts/Standalone/Zendrel)"

# The starter sounds for VST3 hosts' preset menus, in the per-user VST3 preset folder
# (~/.vst3/presets/<company>/<product>/; the LV2 bundle carries its own). Copied over, never cleared first:
# hosts save the user's own presets for Zendrel into the same folder.
mkdir -p "$HOME/.vst3/presets"
cp -r "$artefacts/VST3Presets/." "$HOME/.vst3/presets/"
echo "installed the starter sounds as VST3 presets into $HOME/.vst3/presets"

"$build/zendrel-render" --plugin "$HOME/.vst3/Zendrel.vst3" --out "$root/demo.wav"
