# The factory sounds: each sound's source file in presets/sounds (source/sounds/SoundFile.h says why one
# file per sound and what a file holds), written by zendrel-make-sound-set into the set file
# ${ZENDL_STARTER_SET}, from which the window compiles in ADD STARTER SOUNDS (Window.cmake) and the
# hosts' presets are written (HostPresets.cmake).
#
# The set keeps the name "Starter": libraries that imported the starter sounds hold a set of that name,
# and ADD STARTER SOUNDS recognises it by its name. The sounds of the set as released
# (presets/Starter.zendlbank, kept as it shipped) stay in it under their names and with their patches
# byte for byte, since hosts' sessions and users' projects name them (StarterSetTests holds them so).

set(ZENDL_SOUND_FOLDER ${CMAKE_SOURCE_DIR}/presets/sounds)
file(GLOB ZENDL_SOUND_FILES CONFIGURE_DEPENDS ${ZENDL_SOUND_FOLDER}/*.sound)

# Only the codec, the library's checks and the sound files' reader: no processor, so the set is
# written before anything that compiles it in.
add_executable(zendrel-make-sound-set
    ${CMAKE_SOURCE_DIR}/tools/MakeSoundSet.cpp
    ${CMAKE_SOURCE_DIR}/source/sounds/SoundFile.cpp
    ${CMAKE_SOURCE_DIR}/source/plugin/PatchCodec.cpp
    ${CMAKE_SOURCE_DIR}/source/presets/SafeXml.cpp
    ${CMAKE_SOURCE_DIR}/source/presets/PresetLibrary.cpp)
target_link_libraries(zendrel-make-sound-set PRIVATE zendl_host zendl_dsp)

add_custom_command(OUTPUT ${ZENDL_STARTER_SET}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/presets
    COMMAND zendrel-make-sound-set ${ZENDL_SOUND_FOLDER} ${ZENDL_STARTER_SET} --name Starter
    DEPENDS ${ZENDL_SOUND_FILES} zendrel-make-sound-set
    COMMENT "Writing the factory sounds into their set"
    VERBATIM)

# Plays every sound of the written set through the built VST3 on a phrase for its category and prints
# its measures, nearest neighbours and findings; --picture draws the library's map.
add_executable(zendrel-measure-library ${CMAKE_SOURCE_DIR}/tools/MeasureLibrary.cpp ${CMAKE_SOURCE_DIR}/source/sounds/SoundFile.cpp)
target_link_libraries(zendrel-measure-library PRIVATE zendl_hosted_processor zendl_analysis)
target_compile_definitions(zendrel-measure-library PRIVATE
    ZENDL_VST3_BUNDLE="${ZENDL_VST3_BUNDLE}" ZENDL_STARTER_SET="${ZENDL_STARTER_SET}")
add_dependencies(zendrel-measure-library Zendrel_VST3)
