# The preset library store for its tests and benchmark: they link the copy the tools use (compiled
# with the hosting JUCE, see Plugin.cmake), so JUCE is not compiled a third time for them.
add_library(zendl_presets INTERFACE)
target_link_libraries(zendl_presets INTERFACE zendl_hosted_processor)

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
