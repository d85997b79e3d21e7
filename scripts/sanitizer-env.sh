# Sourced by every script that builds or runs a sanitizer configuration.

# Reports, and our suppressions of JUCE's known keyboard race, name functions only when the stack is
# symbolized: without llvm-symbolizer a suppressed report fails the run, and a real one prints
# addresses nobody can read. So the symbolizer is required, named explicitly to every sanitizer, and
# its absence stops the suite at once.
zendl_symbolizer="${ZENDL_SYMBOLIZER:-/usr/lib/llvm-14/bin/llvm-symbolizer}"
if [ ! -x "$zendl_symbolizer" ]; then
    echo "error: llvm-symbolizer not found at $zendl_symbolizer; the sanitizer runs need it to read" >&2
    echo "       their reports and to apply their suppressions. Install llvm-14 (scripts/install-deps.sh)" >&2
    echo "       or point ZENDL_SYMBOLIZER at another llvm-symbolizer." >&2
    exit 1
fi
export ASAN_SYMBOLIZER_PATH="$zendl_symbolizer" UBSAN_SYMBOLIZER_PATH="$zendl_symbolizer" \
    TSAN_SYMBOLIZER_PATH="$zendl_symbolizer" LSAN_SYMBOLIZER_PATH="$zendl_symbolizer"
# Appended to each run's own options (options are colon-separated; the last one given wins).
zendl_symbolize="external_symbolizer_path=$zendl_symbolizer"
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}$zendl_symbolize"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}print_stacktrace=1:$zendl_symbolize"
export TSAN_OPTIONS="${TSAN_OPTIONS:+$TSAN_OPTIONS:}$zendl_symbolize"
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}$zendl_symbolize"

# zendl_sanitizer_build address|thread [targets...]: configures and builds one sanitizer configuration
# (build-asan or build-tsan), all of it or just the targets named. Each configuration compiles JUCE
# and the engine once for everything it checks.
# A configuration named in ZENDL_SANITIZER_BUILT (scripts/test.sh builds both before it runs anything)
# is taken as it is: scripts running side by side must not configure or build one folder at once.
zendl_sanitizer_build() {
    local kind="$1"; shift
    local dir
    case "$kind" in
        address) dir="$root/build-asan" ;;
        thread) dir="$root/build-tsan" ;;
        *) echo "zendl_sanitizer_build: address or thread" >&2; return 2 ;;
    esac
    case " ${ZENDL_SANITIZER_BUILT:-} " in *" $kind "*) return 0 ;; esac
    CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DZENDL_SANITIZE="$kind" -DZENDL_SYMBOLIZER="$zendl_symbolizer" >/dev/null
    if [ $# -gt 0 ]; then
        local targets=()
        for t in "$@"; do targets+=(--target "$t"); done
        cmake --build "$dir" --parallel 2 "${targets[@]}"
    else
        cmake --build "$dir" --parallel 2
    fi
}
