#!/usr/bin/env bash
# Fuzzes the preset library store: its library-file reader and its set-file import, each for a
# bounded time under AddressSanitizer and UndefinedBehaviorSanitizer, starting from library and set
# files written by the seed writer. Exits non-zero on any crash, leak, sanitizer report or broken
# store property; the failing input is left in <build>/artifacts.
#
# Usage: scripts/fuzz_presets.sh [seconds per target, default 30]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-30}"
source "$root/scripts/sanitizer-env.sh"

# The fuzzers are part of the address-sanitizer build; their corpora and findings live beside them.
zendl_sanitizer_build address zendl_fuzz_library_reader zendl_fuzz_import_bank zendl_fuzz_seed_writer
build="$root/build-asan/fuzz/presets"

seeds="$build/seeds"
rm -rf "$seeds"
"$build/zendl_fuzz_seed_writer" "$seeds/library" "$seeds/set"
mkdir -p "$build/artifacts"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:allocator_may_return_null=1:$zendl_symbolize"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:$zendl_symbolize"

run() {
    local target="$1" seedFolder="$2"
    local corpus="$build/corpus/$target"
    mkdir -p "$corpus"
    echo "fuzzing $target for ${seconds}s"
    # Inputs up to 64 KiB: room for a few realistic presets; -rss_limit_mb catches runaway memory.
    "$build/zendl_fuzz_$target" "$corpus" "$seedFolder" \
        -max_total_time="$seconds" -max_len=65536 -timeout=20 -rss_limit_mb=2048 \
        -artifact_prefix="$build/artifacts/$target-" -print_final_stats=1 2>"$build/$target.log" \
        || { tail -n 60 "$build/$target.log"; echo "fuzzing $target FAILED" >&2; return 1; }
    grep -E "^(stat::number_of_executed_units|Done)" "$build/$target.log" || true
}

run library_reader "$seeds/library"
run import_bank "$seeds/set"
echo "preset fuzzing passed"
