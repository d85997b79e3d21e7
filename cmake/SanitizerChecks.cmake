# The sanitizer checks (clang), each configuration compiling JUCE and the engine once for all of its
# targets. The flags are set before the engine library, so everything here is instrumented. Built as
# RelWithDebInfo (JUCE's release code, as it ships); the address checks at -O1, as that sanitizer
# advises, which also compiles faster.
#
# ZENDL_SANITIZE=address: AddressSanitizer with leak checks, UndefinedBehaviorSanitizer and libFuzzer's
#   coverage (-fsanitize=fuzzer-no-link) in one build that serves the engine and sequencer tests, the
#   processor's concurrency tests (window included), the patch fuzzer and the preset store's fuzzers.
# ZENDL_SANITIZE=thread: ThreadSanitizer over the concurrency tests.
#
# Run through scripts/test.sh, scripts/sanitize_processor.sh and scripts/fuzz_presets.sh.

if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "the sanitizer checks need clang (configure with CC=clang-14 CXX=clang++-14)")
endif()

# Reports name functions, and the suppressions match them, only when stacks are symbolized.
find_program(ZENDL_SYMBOLIZER llvm-symbolizer PATHS /usr/lib/llvm-14/bin NO_DEFAULT_PATH)
if(NOT ZENDL_SYMBOLIZER)
    message(FATAL_ERROR "llvm-symbolizer not found (install llvm-14, or set ZENDL_SYMBOLIZER): the sanitizer "
        "runs need it to read their reports and apply their suppressions")
endif()

if(ZENDL_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fsanitize=fuzzer-no-link -fno-sanitize-recover=all
                        -fno-omit-frame-pointer -g -O1)
    add_link_options(-fsanitize=address,undefined)
elseif(ZENDL_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
else()
    message(FATAL_ERROR "ZENDL_SANITIZE is address or thread, not '${ZENDL_SANITIZE}'")
endif()
