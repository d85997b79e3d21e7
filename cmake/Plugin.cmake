# The plug-in (VST3, LV2, Standalone), the hosting library shared by the render tool and the
# end-to-end tests, and the render tool itself.

include(${CMAKE_CURRENT_LIST_DIR}/JuceLibrary.cmake)
# The set of factory sounds, written from their source files by the build (SoundSet.cmake below) and
# compiled into the window for ADD STARTER SOUNDS.
set(ZENDL_STARTER_SET ${CMAKE_BINARY_DIR}/presets/Starter.zendlbank)
include(${CMAKE_CURRENT_LIST_DIR}/Window.cmake)

set(ZENDL_LV2_URI "https://zendrel.org/plugins/zendrel")

# The plug-in compiles the processor's sources (and the window) once with its JUCE; the tools compile
# them once more beside the hosting JUCE so they can run the processor in-process (PLAY is not
# reachable through a plug-in interface).
include(${CMAKE_CURRENT_LIST_DIR}/ProcessorSources.cmake)

juce_add_plugin(Zendrel
    PRODUCT_NAME "Zendrel"
    VERSION 0.10.1
    COMPANY_NAME "Zendrel Audio"
    COMPANY_WEBSITE "https://zendrel.org"
    # JUCE writes the address into LV2's foaf:mbox as an IRI, where a bare address would resolve to
    # a file inside the bundle; VST3 hosts show the text as it is.
    COMPANY_EMAIL "mailto:contact@zendrel.org"
    BUNDLE_ID org.zendrel.zendrel
    PLUGIN_MANUFACTURER_CODE Zndl
    PLUGIN_CODE Zdr1
    FORMATS VST3 LV2 Standalone
    IS_SYNTH TRUE
    NEEDS_MIDI_INPUT TRUE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    VST3_CATEGORIES Instrument Synth
    LV2URI ${ZENDL_LV2_URI}
    COPY_PLUGIN_AFTER_BUILD FALSE)
include(${CMAKE_CURRENT_LIST_DIR}/Lv2ClientPosition.cmake)

target_sources(Zendrel PRIVATE ${ZENDL_PROCESSOR_SOURCES})
zendl_add_window(Zendrel)

# The Standalone's own application (source/standalone/): JUCE's standalone window, with a command line
# read before JUCE starts and a JACK device type that puts the MIDI input on the same client as the
# outputs. It loads libjack when it runs (the headers come from libjack-jackd2-dev), so nothing here
# links JACK, and the shared code, and with it the VST3 and the LV2, is compiled as before.
target_sources(Zendrel_Standalone PRIVATE
    ${CMAKE_SOURCE_DIR}/source/standalone/StandaloneApp.cpp
    ${CMAKE_SOURCE_DIR}/source/standalone/CommandLine.cpp
    ${CMAKE_SOURCE_DIR}/source/standalone/JackAudio.cpp
    ${CMAKE_SOURCE_DIR}/source/plugin/StateFile.cpp)
target_include_directories(Zendrel_Standalone PRIVATE ${CMAKE_SOURCE_DIR}/source)
target_compile_definitions(Zendrel_Standalone PRIVATE
    JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP=1
    JUCE_USE_CUSTOM_PLUGIN_STANDALONE_ENTRYPOINT=1)
target_link_libraries(Zendrel_Standalone PRIVATE ${CMAKE_DL_LIBS})
target_compile_definitions(Zendrel
    PUBLIC
        # Debian's JUCE sets a path-based URI before reading the CMake argument; a fixed URI keeps
        # hosts' saved sessions valid wherever the bundle is installed.
        JucePlugin_LV2URI="${ZENDL_LV2_URI}"
        JUCE_USE_CURL=0
        JUCE_WEB_BROWSER=0
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        # The instrument reads and writes no audio files; Debian's JUCE would link the system codecs.
        JUCE_USE_OGGVORBIS=0
        JUCE_USE_FLAC=0
        JUCE_USE_MP3AUDIOFORMAT=0)
target_link_libraries(Zendrel
    PRIVATE
        zendl_dsp
        juce::juce_audio_utils
        juce::juce_audio_processors
    PUBLIC
        juce::juce_recommended_config_flags
        juce::juce_recommended_warning_flags)

# JUCE compiled once with plug-in hosting switched on; the render tool and end-to-end tests link it.
zendl_juce_library(zendl_host SYSTEM_LIBRARIES
    SOURCES ${CMAKE_SOURCE_DIR}/tools/PluginHost.cpp
    MODULES juce::juce_audio_utils juce::juce_audio_processors juce::juce_audio_formats
    DEFINITIONS JUCE_PLUGINHOST_VST3=1 JUCE_PLUGINHOST_LV2=1 JUCE_MODAL_LOOPS_PERMITTED=1)
target_include_directories(zendl_host PUBLIC ${CMAKE_SOURCE_DIR}/tools)
# The parameter table, for setting parameters by their plain values.
target_link_libraries(zendl_host PUBLIC zendl_dsp)

# The processor, its state, the preset library and the window compiled once against that JUCE, for
# the tools that run the processor in-process beside a hosted plug-in and for the preset tests.
add_library(zendl_hosted_processor STATIC ${ZENDL_PROCESSOR_SOURCES} ${CMAKE_SOURCE_DIR}/source/plugin/StateFile.cpp)
target_link_libraries(zendl_hosted_processor PUBLIC zendl_host zendl_dsp)
zendl_add_window(zendl_hosted_processor)

add_executable(zendrel-render ${CMAKE_SOURCE_DIR}/tools/RenderTool.cpp)
target_link_libraries(zendrel-render PRIVATE zendl_hosted_processor)
add_dependencies(zendrel-render Zendrel_VST3 Zendrel_LV2)

set(ZENDL_VST3_BUNDLE "${CMAKE_BINARY_DIR}/Zendrel_artefacts/$<CONFIG>/VST3/Zendrel.vst3")
set(ZENDL_LV2_BUNDLE "${CMAKE_BINARY_DIR}/Zendrel_artefacts/$<CONFIG>/LV2/Zendrel.lv2")
target_compile_definitions(zendrel-render PRIVATE ZENDL_VERSION="${PROJECT_VERSION}")

# The factory sounds from their source files into the set file.
include(${CMAKE_CURRENT_LIST_DIR}/SoundSet.cmake)

# The starter sounds as LV2 and VST3 presets, for the hosts' own preset menus.
include(${CMAKE_CURRENT_LIST_DIR}/HostPresets.cmake)
