#!/usr/bin/env bash
# The whole test suite: unit, processor and end-to-end tests through the built bundles (CTest), the
# engine, sequencer and processor tests again under AddressSanitizer + UndefinedBehaviorSanitizer and
# under ThreadSanitizer, and the bounded fuzzing runs.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash scripts/install-deps.sh
# Stops here, before any build, if the sanitizer runs could not read their own reports.
source scripts/sanitizer-env.sh

build="${ZENDL_BUILD_DIR:-$root/build}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --parallel 2
ctest --test-dir "$build" --output-on-failure --timeout 900

# One address-sanitizer build serves the engine and sequencer tests (run here), the processor's
# concurrency tests and both sets of fuzzers (run by the scripts below).
zendl_sanitizer_build address
ctest --test-dir "$root/build-asan" --output-on-failure --timeout 900 -E '^Concurrency$'

bash scripts/fuzz_presets.sh
bash scripts/sanitize_processor.sh
echo "all tests passed"
