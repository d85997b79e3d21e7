#!/usr/bin/env bash
# The whole test suite: unit, processor and end-to-end tests through the built bundles (CTest), the
# engine, sequencer and processor tests again under AddressSanitizer + UndefinedBehaviorSanitizer and
# under ThreadSanitizer, and the bounded fuzzing runs.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

# Each phase's time, printed at the end (and at a failure, up to the phase that failed), so that a slow
# phase shows itself.
phase_names=()
phase_seconds=()
phase_name=""
phase_start=0
suite_start=$SECONDS
phase() {
    phase_end
    phase_name="$1"
    phase_start=$SECONDS
}
phase_end() {
    if [ -n "$phase_name" ]; then
        phase_names+=("$phase_name")
        phase_seconds+=($((SECONDS - phase_start)))
        phase_name=""
    fi
}
print_phases() {
    local status=$?
    phase_end
    echo
    echo "time by phase:"
    local i
    for i in "${!phase_names[@]}"; do
        printf '  %-34s %5d s\n' "${phase_names[$i]}" "${phase_seconds[$i]}"
    done
    printf '  %-34s %5d s\n' "whole suite" $((SECONDS - suite_start))
    return $status
}
trap print_phases EXIT

phase "packages: build"
bash scripts/install-deps.sh build
# Stops here, before any build, if the sanitizer runs could not read their own reports.
source scripts/sanitizer-env.sh
# What only the tests use (the DAW, JACK, the validators) installs while the builds compile, when it
# can do so unattended; otherwise now, where sudo can ask.
mkdir -p "$root/build-logs"
packages_log="$root/build-logs/test-packages.log"
if [ "$(id -u)" -eq 0 ] || sudo -n true 2>/dev/null; then
    bash scripts/install-deps.sh tests >"$packages_log" 2>&1 &
    test_packages=$!
else
    bash scripts/install-deps.sh tests
    test_packages=""
fi

build="${ZENDL_BUILD_DIR:-$root/build}"
phase "build: release"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --parallel 2
# One address-sanitizer build serves the engine and sequencer tests, the processor's concurrency tests
# and both sets of fuzzers; the thread-sanitizer build the concurrency tests. Every build comes first,
# so that the runs below can go side by side without one building under another.
phase "build: address sanitizer"
zendl_sanitizer_build address
phase "build: thread sanitizer"
zendl_sanitizer_build thread
export ZENDL_SANITIZER_BUILT="address thread"

phase "packages: tests, the rest"
if [ -n "$test_packages" ]; then
    wait "$test_packages" || { cat "$packages_log"; echo "installing the tests' packages FAILED" >&2; exit 1; }
fi

# Two tests at a time; the ones that play in real time run alone, and the ones that start a JACK
# server take its one name in turn (their CTest properties).
phase "tests: release"
ctest --test-dir "$build" --output-on-failure --timeout 900 --parallel 2
phase "tests: address sanitizer"
ctest --test-dir "$root/build-asan" --output-on-failure --timeout 900 -E '^Concurrency$' --parallel 2

# The fuzzers side by side, each with a core to itself for its whole time: the patch loader's and the
# tuning file's here (60 s and 20 s), the preset store's two and then the Scala readers beside them
# (30 s, 30 s and 20 s).
phase "fuzzers"
presets_log="$root/build-asan/fuzz_presets.log"
{ bash scripts/fuzz_presets.sh && bash scripts/sanitize_processor.sh fuzz-scala; } >"$presets_log" 2>&1 &
presets=$!
patch_status=0
bash scripts/sanitize_processor.sh fuzz-patch || patch_status=$?
presets_status=0
wait "$presets" || presets_status=$?
cat "$presets_log"
[ "$patch_status" -eq 0 ] && [ "$presets_status" -eq 0 ] || { echo "fuzzing FAILED" >&2; exit 1; }

phase "concurrency: both sanitizers"
bash scripts/sanitize_processor.sh concurrency
echo "all tests passed"
