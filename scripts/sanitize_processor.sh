#!/usr/bin/env bash
# The processor under clang's sanitizers: the concurrency tests (window included) under
# AddressSanitizer with leak checks and UndefinedBehaviorSanitizer, then under ThreadSanitizer, and the
# patch loader fuzzed for a bounded time in the address-sanitizer build.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
source scripts/sanitizer-env.sh
fuzz_seconds="${ZENDL_FUZZ_SECONDS:-60}"
# A fixed seed makes the bounded run explore the same inputs every time, so a landing never fails on
# a find that luck brought to this run and not the last. Exploring further is a longer run or
# another seed (ZENDL_FUZZ_SEED); what it finds belongs in fuzz/patch-regressions.
fuzz_seed="${ZENDL_FUZZ_SEED:-20261215}"

# Windows opened and closed while audio runs must leave nothing behind (the test's own options turn
# the leak checks on).
# Usage: scripts/sanitize_processor.sh [concurrency|fuzz|fuzz-patch|fuzz-scala]: both parts by default,
# or only the concurrency tests (ASan, then TSan) or only the fuzzers: all three, or the patch loader's
# and the tuning file's (fuzz-patch) or the Scala readers' (fuzz-scala), so that scripts/test.sh can share
# them out between its cores.
part="${1:-all}"
case "$part" in all|concurrency|fuzz|fuzz-patch|fuzz-scala) ;;
    *) echo "usage: $0 [concurrency|fuzz|fuzz-patch|fuzz-scala]" >&2; exit 2 ;; esac
runs() { # runs PART...: whether this run includes one of the parts named
    local p
    for p in "$@"; do [ "$part" = "$p" ] && return 0; done
    return 1
}

asan="$root/build-asan"
zendl_sanitizer_build address zendl_concurrency_tests zendl_patch_fuzzer zendl_patch_seeds zendl_tuning_fuzzer \
    zendl_tuning_file_fuzzer
if runs all concurrency; then
    ctest --test-dir "$asan" --output-on-failure -R '^Concurrency$'
fi

if runs all fuzz fuzz-patch; then
    fuzz="$asan/fuzz/patch"
    corpus="$fuzz/corpus"
    rm -rf "$corpus" && mkdir -p "$corpus"
    "$asan/zendl_patch_seeds" "$corpus"
    # Findings are kept in the build folder; a crash, leak or sanitizer report ends the run non-zero.
    # fuzz/patch-regressions holds inputs that once failed; they run first, every time.
    ASAN_OPTIONS="detect_leaks=1:$zendl_symbolize" "$asan/zendl_patch_fuzzer" "$corpus" "$root/fuzz/patch-regressions" \
        -max_total_time="$fuzz_seconds" -seed="$fuzz_seed" \
        -max_len=65536 -timeout=20 -rss_limit_mb=4096 -artifact_prefix="$fuzz/" -print_final_stats=1
fi

if runs all fuzz fuzz-scala; then
    # The tuning files' readers, from two real files, for a third of the patch fuzzer's time.
    tuning="$asan/fuzz/tuning"
    rm -rf "$tuning/corpus" && mkdir -p "$tuning/corpus"
    ASAN_OPTIONS="detect_leaks=1:$zendl_symbolize" "$asan/zendl_tuning_fuzzer" "$tuning/corpus" "$root/fuzz/tuning-seeds" \
        -max_total_time="$((fuzz_seconds / 3))" -seed="$fuzz_seed" \
        -max_len=8192 -timeout=20 -rss_limit_mb=2048 -artifact_prefix="$tuning/" -print_final_stats=1
fi

if runs all fuzz fuzz-patch; then
    # A tuning file's bytes through the window's load, the state and a restore, from downloaded-looking
    # files (Latin-1 among them), for a third of the patch fuzzer's time.
    tuning_file="$asan/fuzz/tuning-file"
    rm -rf "$tuning_file/corpus" && mkdir -p "$tuning_file/corpus"
    ASAN_OPTIONS="detect_leaks=1:$zendl_symbolize" "$asan/zendl_tuning_file_fuzzer" "$tuning_file/corpus" \
        "$root/fuzz/tuning-file-seeds" -max_total_time="$((fuzz_seconds / 3))" -seed="$fuzz_seed" \
        -max_len=8192 -timeout=20 -rss_limit_mb=2048 -artifact_prefix="$tuning_file/" -print_final_stats=1
fi

if runs all concurrency; then
    zendl_sanitizer_build thread
    ctest --test-dir "$root/build-tsan" --output-on-failure
fi
echo "processor sanitizer and fuzzing runs passed ($part)"
