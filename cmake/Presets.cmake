# The preset library store, compiled once with the three JUCE modules it needs, so that its tests and
# benchmark build without the plug-in. The plug-in compiles source/PresetLibrary.cpp and
# source/SafeXml.cpp itself.

add_library(zendl_presets STATIC
    ${CMAKE_SOURCE_DIR}/source/PresetLibrary.cpp
    ${CMAKE_SOURCE_DIR}/source/SafeXml.cpp)
target_include_directories(zendl_presets PRIVATE ${CMAKE_SOURCE_DIR}/source)
target_compile_definitions(zendl_presets
    PRIVATE
        JUCE_USE_CURL=0
        JUCE_WEB_BROWSER=0
        JUCE_STANDALONE_APPLICATION=1
        JUCE_MODAL_LOOPS_PERMITTED=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0)
# JUCE modules are interface targets that add their sources to whoever links them: linked privately
# here they are compiled into this library once, and consumers get only the headers and settings.
target_link_libraries(zendl_presets
    PRIVATE
        juce::juce_core
        juce::juce_data_structures
        juce::juce_events
        juce::juce_recommended_config_flags)
target_include_directories(zendl_presets INTERFACE $<TARGET_PROPERTY:zendl_presets,INCLUDE_DIRECTORIES>)
target_compile_definitions(zendl_presets INTERFACE $<TARGET_PROPERTY:zendl_presets,COMPILE_DEFINITIONS>)
target_link_libraries(zendl_presets INTERFACE ${CMAKE_DL_LIBS} pthread)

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
