# The targets of a sanitizer configuration (see SanitizerChecks.cmake for its flags): JUCE compiled
# once with the processor and the window into one library, which every test and fuzzer here links.

find_package(JUCE CONFIG REQUIRED)
find_package(GTest REQUIRED)
include(GoogleTest)
include(${CMAKE_CURRENT_LIST_DIR}/JuceLibrary.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/Window.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/ProcessorSources.cmake)

if(ZENDL_SANITIZE STREQUAL "address")
    # clang 14 spends over a quarter of an hour at -O1 on the lanes' portable two-lane form: its
    # optimiser meets the pointer-overflow checks of every emulated lane in one inlined function. At
    # -O2 the whole file, every instruction set, compiles in about a minute, with every check kept.
    set_source_files_properties(${CMAKE_SOURCE_DIR}/source/engine/VoiceLanesSimd.cpp PROPERTIES COMPILE_OPTIONS -O2)
endif()
# JUCE's drawing, window and device modules: with the address checks at -O1, clang 14 spends a quarter of
# an hour on juce_gui_basics alone, its optimiser working through UndefinedBehaviorSanitizer's type
# checks on every virtual call; with the thread checks at -O2 it spends half the configuration's time on
# these modules. At -O0 they take a fifth of that, every check kept. Only the window's concurrency test
# runs this code, for a fixed number of rounds. The modules the fuzzers run (strings, XML, value trees,
# parameters) keep their level, where a fuzzing second does the most.
foreach(module juce_gui_basics juce_gui_extra juce_graphics juce_audio_utils juce_audio_devices juce_audio_formats)
    set_source_files_properties(${JUCE_MODULES_DIR}/${module}/${module}.cpp PROPERTIES COMPILE_OPTIONS -O0)
endforeach()

zendl_juce_library(zendl_processor SYSTEM_LIBRARIES
    SOURCES ${ZENDL_PROCESSOR_SOURCES}
    MODULES juce::juce_audio_utils juce::juce_audio_processors
    DEFINITIONS JUCE_MODAL_LOOPS_PERMITTED=1)
target_link_libraries(zendl_processor PUBLIC zendl_dsp)
zendl_add_window(zendl_processor)
# JUCE's headers read once for the processor's and the window's files (cmake/PrecompiledHeaders.cmake).
# clang stamps a precompiled header with its time unless told not to, which the compiler cache would
# take for a change.
include(${CMAKE_CURRENT_LIST_DIR}/PrecompiledHeaders.cmake)
zendl_precompile(zendl_processor ${ZENDL_JUCE_HEADERS})
target_compile_options(zendl_processor PRIVATE "SHELL:-Xclang -fno-pch-timestamp")

# The window opened and closed, state saved and loaded, while audio runs and the host automates.
add_executable(zendl_concurrency_tests ${CMAKE_SOURCE_DIR}/tests/concurrency/ConcurrencyTests.cpp)
target_link_libraries(zendl_concurrency_tests PRIVATE zendl_processor GTest::gtest GTest::gtest_main)
add_test(NAME Concurrency COMMAND zendl_concurrency_tests)
if(ZENDL_SANITIZE STREQUAL "thread")
    set(ZENDL_CHECK_ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1 second_deadlock_stack=1 suppressions=${CMAKE_SOURCE_DIR}/tests/concurrency/tsan.supp external_symbolizer_path=${ZENDL_SYMBOLIZER}")
else()
    # Windows opened and closed while audio runs must leave nothing behind.
    set(ZENDL_CHECK_ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:external_symbolizer_path=${ZENDL_SYMBOLIZER}"
        "UBSAN_OPTIONS=print_stacktrace=1:external_symbolizer_path=${ZENDL_SYMBOLIZER}")
endif()
set_tests_properties(Concurrency PROPERTIES TIMEOUT 600
    ENVIRONMENT "${ZENDL_CHECK_ENVIRONMENT};HOME=${CMAKE_BINARY_DIR}/test-home")

if(ZENDL_SANITIZE STREQUAL "address")
    add_subdirectory(${CMAKE_SOURCE_DIR}/tests/engine ${CMAKE_BINARY_DIR}/tests/engine)
    add_subdirectory(${CMAKE_SOURCE_DIR}/tests/sequencer ${CMAKE_BINARY_DIR}/tests/sequencer)
    add_subdirectory(${CMAKE_SOURCE_DIR}/tests/performance ${CMAKE_BINARY_DIR}/tests/performance)
    add_subdirectory(${CMAKE_SOURCE_DIR}/tests/text ${CMAKE_BINARY_DIR}/tests/text)

    # The patch loader, fuzzed from real patches (scripts/sanitize_processor.sh runs it).
    add_executable(zendl_patch_fuzzer ${CMAKE_SOURCE_DIR}/fuzz/PatchFuzzer.cpp)
    target_link_libraries(zendl_patch_fuzzer PRIVATE zendl_processor)
    target_link_options(zendl_patch_fuzzer PRIVATE -fsanitize=fuzzer)
    add_executable(zendl_patch_seeds ${CMAKE_SOURCE_DIR}/fuzz/PatchSeeds.cpp)
    target_link_libraries(zendl_patch_seeds PRIVATE zendl_processor)

    # The Scala scale and keyboard-mapping readers (scripts/sanitize_processor.sh runs it).
    add_executable(zendl_tuning_fuzzer ${CMAKE_SOURCE_DIR}/fuzz/TuningFuzzer.cpp)
    target_link_libraries(zendl_tuning_fuzzer PRIVATE zendl_dsp)
    target_link_options(zendl_tuning_fuzzer PRIVATE -fsanitize=fuzzer)

    # A tuning file's bytes through the window's load, the state's write and another instance's restore
    # (scripts/sanitize_processor.sh runs it).
    add_executable(zendl_tuning_file_fuzzer ${CMAKE_SOURCE_DIR}/fuzz/TuningFileFuzzer.cpp)
    target_link_libraries(zendl_tuning_file_fuzzer PRIVATE zendl_processor)
    target_link_options(zendl_tuning_file_fuzzer PRIVATE -fsanitize=fuzzer)

    # The preset store's library-file reader and set-file import (scripts/fuzz_presets.sh runs them).
    add_subdirectory(${CMAKE_SOURCE_DIR}/fuzz/presets ${CMAKE_BINARY_DIR}/fuzz/presets)
endif()
