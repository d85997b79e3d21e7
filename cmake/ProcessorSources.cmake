# Sources of the processor, its state and the preset library, in one list for every configuration that
# compiles them: the plug-in and the hosting tools (Plugin.cmake) and a sanitizer build
# (SanitizerTargets.cmake).
set(ZENDL_PROCESSOR_SOURCES
    ${CMAKE_SOURCE_DIR}/source/plugin/PluginProcessor.cpp
    ${CMAKE_SOURCE_DIR}/source/plugin/PatchState.cpp
    ${CMAKE_SOURCE_DIR}/source/plugin/ParameterLayout.cpp
    ${CMAKE_SOURCE_DIR}/source/plugin/PatchCodec.cpp
    ${CMAKE_SOURCE_DIR}/source/plugin/ControllerWiring.cpp
    ${CMAKE_SOURCE_DIR}/source/plugin/ControllerLearning.cpp
    ${CMAKE_SOURCE_DIR}/source/plugin/ControllerFile.cpp
    ${CMAKE_SOURCE_DIR}/source/plugin/HostHandOver.cpp
    ${CMAKE_SOURCE_DIR}/source/presets/SafeXml.cpp
    ${CMAKE_SOURCE_DIR}/source/presets/PresetLibrary.cpp)
