# The processor compiled with its own copy of JUCE, for the concurrency tests under ThreadSanitizer
# and for the patch fuzzer under libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer.
# The sanitizer flags come from CMAKE_CXX_FLAGS (see scripts/sanitize_processor.sh).

set(ZENDL_CHECK "thread" CACHE STRING "thread: concurrency tests; fuzz: the patch fuzzer")

include(${CMAKE_CURRENT_LIST_DIR}/JuceLibrary.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/Window.cmake)
zendl_juce_library(zendl_processor SYSTEM_LIBRARIES
    SOURCES
        ${CMAKE_SOURCE_DIR}/source/plugin/PluginProcessor.cpp
        ${CMAKE_SOURCE_DIR}/source/plugin/PatchState.cpp
        ${CMAKE_SOURCE_DIR}/source/presets/SafeXml.cpp
        ${CMAKE_SOURCE_DIR}/source/presets/PresetLibrary.cpp
    MODULES juce::juce_audio_utils juce::juce_audio_processors
    DEFINITIONS JUCE_MODAL_LOOPS_PERMITTED=1)
target_link_libraries(zendl_processor PUBLIC zendl_dsp)
zendl_add_window(zendl_processor)

# The suppressions below match function names, which a report has only when its stack is symbolized.
find_program(ZENDL_SYMBOLIZER llvm-symbolizer PATHS /usr/lib/llvm-14/bin NO_DEFAULT_PATH)
if(NOT ZENDL_SYMBOLIZER)
    message(FATAL_ERROR "llvm-symbolizer not found (install llvm-14, or set ZENDL_SYMBOLIZER): the sanitizer "
        "runs need it to read their reports and apply their suppressions")
endif()

if(ZENDL_CHECK STREQUAL "thread")
    find_package(GTest REQUIRED)
    include(GoogleTest)
    add_executable(zendl_concurrency_tests ${CMAKE_SOURCE_DIR}/tests/concurrency/ConcurrencyTests.cpp)
    target_link_libraries(zendl_concurrency_tests PRIVATE zendl_processor GTest::gtest GTest::gtest_main)
    add_test(NAME Concurrency COMMAND zendl_concurrency_tests)
    set_tests_properties(Concurrency PROPERTIES TIMEOUT 600
        ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1 second_deadlock_stack=1 suppressions=${CMAKE_SOURCE_DIR}/tests/concurrency/tsan.supp external_symbolizer_path=${ZENDL_SYMBOLIZER};HOME=${CMAKE_BINARY_DIR}/test-home")
elseif(ZENDL_CHECK STREQUAL "fuzz")
    add_executable(zendl_patch_fuzzer ${CMAKE_SOURCE_DIR}/fuzz/PatchFuzzer.cpp)
    target_link_libraries(zendl_patch_fuzzer PRIVATE zendl_processor)
    target_link_options(zendl_patch_fuzzer PRIVATE -fsanitize=fuzzer)
    add_executable(zendl_patch_seeds ${CMAKE_SOURCE_DIR}/fuzz/PatchSeeds.cpp)
    target_link_libraries(zendl_patch_seeds PRIVATE zendl_processor)
endif()
