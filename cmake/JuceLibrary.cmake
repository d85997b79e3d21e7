# zendl_juce_library(target SOURCES ... MODULES ... [DEFINITIONS ...] [SYSTEM_LIBRARIES])
#
# A static library that compiles the given JUCE modules once, privately, and passes only JUCE's
# headers and settings on to whoever links it. JUCE modules are interface targets that add their
# sources to every consumer, so linking them directly would compile JUCE again for each test binary.
# SYSTEM_LIBRARIES adds the X11, font, image and ALSA libraries that the GUI and audio modules need.

find_package(PkgConfig REQUIRED)
if(NOT TARGET PkgConfig::ZENDL_SYSTEM)
    pkg_check_modules(ZENDL_SYSTEM REQUIRED IMPORTED_TARGET x11 xext freetype2 alsa libpng libjpeg zlib fontconfig)
endif()

function(zendl_juce_library target)
    cmake_parse_arguments(ARG "SYSTEM_LIBRARIES" "" "SOURCES;MODULES;DEFINITIONS" ${ARGN})
    add_library(${target} STATIC ${ARG_SOURCES})
    target_compile_definitions(${target}
        PRIVATE
            JUCE_USE_CURL=0
            JUCE_WEB_BROWSER=0
            JUCE_STANDALONE_APPLICATION=1
            JUCE_DISPLAY_SPLASH_SCREEN=0
            JUCE_REPORT_APP_USAGE=0
            # Nothing here reads compressed audio; Debian's JUCE would link the system codecs.
            JUCE_USE_OGGVORBIS=0
            JUCE_USE_FLAC=0
            JUCE_USE_LAME_AUDIO_FORMAT=0
            JUCE_USE_MP3AUDIOFORMAT=0
            ${ARG_DEFINITIONS})
    target_link_libraries(${target} PRIVATE ${ARG_MODULES} juce::juce_recommended_config_flags)
    target_include_directories(${target} INTERFACE $<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} INTERFACE $<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>)
    target_link_libraries(${target} INTERFACE ${CMAKE_DL_LIBS} pthread)
    if(ARG_SYSTEM_LIBRARIES)
        target_link_libraries(${target} INTERFACE PkgConfig::ZENDL_SYSTEM)
    endif()
endfunction()
