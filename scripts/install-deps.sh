#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the render tool need (Debian 12).
#
#   install-deps.sh [all|build|tests]
#
# all (the default) installs both groups; build what configuring, compiling and the build's own steps
# need; tests what only the tests run (hosts, JACK, validators), which scripts/test.sh installs while the
# builds compile.
set -euo pipefail
group="${1:-all}"

build_packages=(
    build-essential g++ cmake ninja-build pkg-config ccache git
    # llvm-14 carries llvm-symbolizer: without it sanitizer reports are unreadable and their
    # suppressions, which match function names, never match.
    clang-14 libclang-rt-14-dev llvm-14
    juce-modules-source juce-tools
    libasound2-dev libfreetype-dev libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev
    libxrender-dev libjpeg-dev libpng-dev zlib1g-dev libfontconfig1-dev
    libgtest-dev libgmock-dev libbenchmark-dev libhwy-dev
    libxtst-dev
    # The Standalone's JACK client: the headers only, since it loads libjack when it runs, so the
    # program starts on a machine without JACK.
    libjack-jackd2-dev
    # The Debian package and its checks: dpkg-shlibdeps (dpkg-dev).
    dpkg-dev
    # The window's faces: a Helvetica-like grotesque and the monospace its display face came from.
    fonts-urw-base35 fonts-dejavu-core
)

test_packages=(
    xvfb xauth lilv-utils jalv jackd2 jack-tools valgrind
    # A JACK client in a test plays a controller's per-channel MIDI into jalv and records what it plays.
    python3-jack-client
    # lv2_validate (lv2-dev) checks the LV2 bundle's Turtle against the LV2 schemas with sord_validate
    # (sordi), the Turtle parser the LV2 tests also read the bundle with.
    lv2-dev sordi
    # Ardour 7, driven headless by ardour7-lua on its Dummy backend: the LV2 and the VST3 (indexed by
    # its ardour-vst3-scanner) in the DAW most Linux musicians play them in.
    ardour
    # The Debian package's checks: lintian, the desktop entry and the AppStream metainfo validators.
    lintian desktop-file-utils appstream
)

case "$group" in
    all) packages=("${build_packages[@]}" "${test_packages[@]}") ;;
    build) packages=("${build_packages[@]}") ;;
    tests) packages=("${test_packages[@]}") ;;
    *) echo "usage: install-deps.sh [all|build|tests]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "need root or sudo to install: ${missing[*]}" >&2; exit 1; }
    sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
