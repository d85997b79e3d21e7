# The preset library store, compiled once with the three JUCE modules it needs, so that its tests and
# benchmark build without the plug-in. The plug-in compiles source/presets/PresetLibrary.cpp and
# source/presets/SafeXml.cpp itself.

include(${CMAKE_CURRENT_LIST_DIR}/JuceLibrary.cmake)
zendl_juce_library(zendl_presets
    SOURCES ${CMAKE_SOURCE_DIR}/source/presets/PresetLibrary.cpp ${CMAKE_SOURCE_DIR}/source/presets/SafeXml.cpp
    MODULES juce::juce_core juce::juce_data_structures juce::juce_events
    DEFINITIONS JUCE_MODAL_LOOPS_PERMITTED=0)
target_include_directories(zendl_presets PRIVATE ${CMAKE_SOURCE_DIR}/source)

# The preset tests and benchmark generate their own patch blobs, library files and set files.
add_library(zendl_preset_fixtures STATIC ${CMAKE_SOURCE_DIR}/tests/presets/PresetFixtures.cpp)
target_include_directories(zendl_preset_fixtures PUBLIC ${CMAKE_SOURCE_DIR}/tests/presets)
target_link_libraries(zendl_preset_fixtures PUBLIC zendl_presets)

if(ZENDL_TESTS)
    find_package(GTest REQUIRED)
    include(GoogleTest)
    add_subdirectory(${CMAKE_SOURCE_DIR}/tests/presets)
endif()

if(ZENDL_BENCH)
    find_package(benchmark REQUIRED)
    add_executable(zendl_preset_bench ${CMAKE_SOURCE_DIR}/bench/PresetLibraryBench.cpp)
    target_link_libraries(zendl_preset_bench PRIVATE zendl_preset_fixtures benchmark::benchmark)
endif()
