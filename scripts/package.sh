#!/usr/bin/env bash
# Builds the Debian package build/zendrel_<version>_<arch>.deb: the VST3 in /usr/lib/vst3, the LV2 with its
# presets in /usr/lib/lv2, the Standalone as /usr/bin/zendrel with its menu entry, the starter sounds as
# VST3 presets. Install it with: sudo apt install ./build/zendrel_<version>_<arch>.deb
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash scripts/install-deps.sh

build="${ZENDL_BUILD_DIR:-$root/build}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --parallel 2 --target Zendrel_VST3 Zendrel_LV2 Zendrel_Standalone zendl_package_files
(cd "$build" && cpack -G DEB)
ls "$build"/zendrel_*.deb
