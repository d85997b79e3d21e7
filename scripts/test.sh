#!/usr/bin/env bash
# The whole test suite: unit, processor and end-to-end tests through the built bundles (CTest), the
# engine tests again under AddressSanitizer + UndefinedBehaviorSanitizer, and the bounded sanitizer
# and fuzzing runs.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash scripts/install-deps.sh
# Stops here, before any build, if the sanitizer runs could not read their own reports.
source scripts/sanitizer-env.sh

# Paths inside the checkout are hashed relative to it, so the compiler cache serves any clone.
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1

build="${ZENDL_BUILD_DIR:-$root/build}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --parallel 2
ctest --test-dir "$build" --output-on-failure --timeout 900

# The engine and sequencers again, with clang's address and undefined-behaviour checks.
asan="$root/build-asan"
CC=clang-14 CXX=clang++-14 cmake -S . -B "$asan" -G Ninja -DZENDL_DSP_ONLY=ON -DZENDL_BENCH=OFF \
    -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS="-O1 -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake --build "$asan" --parallel 2
UBSAN_OPTIONS="print_stacktrace=1:$zendl_symbolize" ctest --test-dir "$asan" --output-on-failure --timeout 900

for extra in scripts/fuzz_presets.sh scripts/sanitize_processor.sh; do
    if [ -f "$extra" ]; then
        bash "$extra"
    fi
done
echo "all tests passed"
