# Precompiled headers. Most of the time a compile of one of our files that includes JUCE takes is spent
# reading JUCE's headers (and GoogleTest's, in a test): each family of targets compiled with the same
# flags reads them once, into a precompiled header its files then load. A family that does not match its
# first target's flags exactly would only lose the speed, not correctness: GCC then reads the headers
# as before (and -Winvalid-pch says so in the build's output).
#
# Files that set JUCE's options before including its headers are left out: JUCE's own module files,
# each setting up its module, and ours that ask for JUCE's X11 declarations.

file(GLOB ZENDL_JUCE_MODULE_SOURCES ${JUCE_MODULES_DIR}/*/*.cpp)
set(ZENDL_OWN_HEADER_SETUP_SOURCES ${CMAKE_SOURCE_DIR}/source/window/HeldWindowEvents.cpp)

set(ZENDL_JUCE_HEADERS
    $<$<COMPILE_LANGUAGE:CXX>:<juce_audio_utils/juce_audio_utils.h$<ANGLE-R>>
    $<$<COMPILE_LANGUAGE:CXX>:<juce_gui_extra/juce_gui_extra.h$<ANGLE-R>>)
set(ZENDL_TEST_HEADERS $<$<COMPILE_LANGUAGE:CXX>:<gtest/gtest.h$<ANGLE-R>>)

# zendl_precompile(target HEADERS...) gives the target its own precompiled header.
function(zendl_precompile target)
    target_precompile_headers(${target} PRIVATE ${ARGN})
    set_source_files_properties(${ZENDL_JUCE_MODULE_SOURCES} ${ZENDL_OWN_HEADER_SETUP_SOURCES}
        TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# zendl_precompile_family(FIRST OTHERS...): the first existing target makes the header, the others load
# it. They must be compiled with the same flags.
function(zendl_precompile_family headers)
    set(first "")
    foreach(target ${ARGN})
        if(NOT TARGET ${target})
            continue()
        endif()
        if(first STREQUAL "")
            set(first ${target})
            zendl_precompile(${target} ${${headers}})
        else()
            target_precompile_headers(${target} REUSE_FROM ${first})
        endif()
    endforeach()
endfunction()
