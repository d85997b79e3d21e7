#!/usr/bin/env bash
# The processor under clang's sanitizers: the concurrency tests (window included) under ThreadSanitizer
# and again under AddressSanitizer, then the
# patch loader fuzzed for a bounded time under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
source scripts/sanitizer-env.sh
fuzz_seconds="${ZENDL_FUZZ_SECONDS:-60}"
# A fixed seed makes the bounded run explore the same inputs every time, so a landing never fails on
# a find that luck brought to this run and not the last. Exploring further is a longer run or
# another seed (ZENDL_FUZZ_SEED); what it finds belongs in fuzz/patch-regressions.
fuzz_seed="${ZENDL_FUZZ_SEED:-20261215}"

tsan="$root/build-tsan"
CC=clang-14 CXX=clang++-14 cmake -S . -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZENDL_PROCESSOR_CHECKS=ON -DZENDL_CHECK=thread -DZENDL_SYMBOLIZER="$zendl_symbolizer" \
    -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" >/dev/null
cmake --build "$tsan" --parallel 2
ctest --test-dir "$tsan" --output-on-failure

# The same tests under AddressSanitizer with leak checks: windows opened and closed while audio runs
# must leave nothing behind.
asan="$root/build-asan-processor"
CC=clang-14 CXX=clang++-14 cmake -S . -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZENDL_PROCESSOR_CHECKS=ON -DZENDL_CHECK=thread \
    -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer" >/dev/null
cmake --build "$asan" --parallel 2
ASAN_OPTIONS="detect_leaks=1:$zendl_symbolize" UBSAN_OPTIONS="print_stacktrace=1:$zendl_symbolize" ctest --test-dir "$asan" --output-on-failure

fuzz="$root/build-fuzz-patch"
CC=clang-14 CXX=clang++-14 cmake -S . -B "$fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZENDL_PROCESSOR_CHECKS=ON -DZENDL_CHECK=fuzz \
    -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer" \
    >/dev/null
cmake --build "$fuzz" --parallel 2
corpus="$fuzz/corpus"
rm -rf "$corpus" && mkdir -p "$corpus"
"$fuzz/zendl_patch_seeds" "$corpus"
# Findings are kept in the build folder; a crash, leak or sanitizer report ends the run non-zero.
# fuzz/patch-regressions holds inputs that once failed; they run first, every time.
ASAN_OPTIONS="detect_leaks=1:$zendl_symbolize" UBSAN_OPTIONS="print_stacktrace=1:$zendl_symbolize" "$fuzz/zendl_patch_fuzzer" "$corpus" "$root/fuzz/patch-regressions" -max_total_time="$fuzz_seconds" -seed="$fuzz_seed" \
    -max_len=65536 -timeout=20 -rss_limit_mb=4096 -artifact_prefix="$fuzz/" -print_final_stats=1
echo "processor sanitizer and fuzzing runs passed"
