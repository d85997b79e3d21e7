# The starter sounds in the hosts' own preset menus, written from presets/Starter.zendlbank (the file
# the browser's ADD STARTER SOUNDS compiles in) each time the plug-in is linked, which a change to the
# file causes: the LV2 presets into the bundle beside JUCE's manifest (the same step corrects JUCE's
# description files, tools/Lv2Description.h), the .vstpreset files into
# VST3Presets/<company>/<product>/ beside the bundles, as the per-user VST3 preset folder lays them
# out (scripts/build.sh copies them there).

add_executable(zendrel-make-host-presets ${CMAKE_SOURCE_DIR}/tools/MakeHostPresets.cpp
    ${CMAKE_SOURCE_DIR}/tools/Lv2Description.cpp)
target_link_libraries(zendrel-make-host-presets PRIVATE zendl_hosted_processor)

# JUCE's VST3 wrapper declares its component's class ID from these four words (with
# JUCE_VST3_CAN_REPLACE_VST2 off); a .vstpreset names the class it belongs to.
get_target_property(ZENDL_MANUFACTURER_CODE Zendrel JUCE_PLUGIN_MANUFACTURER_CODE)
get_target_property(ZENDL_PLUGIN_CODE Zendrel JUCE_PLUGIN_CODE)
string(HEX "${ZENDL_MANUFACTURER_CODE}" ZENDL_MANUFACTURER_HEX)
string(HEX "${ZENDL_PLUGIN_CODE}" ZENDL_PLUGIN_HEX)
string(TOUPPER "ABCDEF019182FAEB${ZENDL_MANUFACTURER_HEX}${ZENDL_PLUGIN_HEX}" ZENDL_VST3_CLASS_ID)

get_target_property(ZENDL_COMPANY Zendrel JUCE_COMPANY_NAME)
get_target_property(ZENDL_PRODUCT Zendrel JUCE_PRODUCT_NAME)
set(ZENDL_VST3_PRESETS_ROOT "${CMAKE_BINARY_DIR}/Zendrel_artefacts/$<CONFIG>/VST3Presets")
set(ZENDL_VST3_PRESETS "${ZENDL_VST3_PRESETS_ROOT}/${ZENDL_COMPANY}/${ZENDL_PRODUCT}")

# After JUCE's own step, which writes the bundle's manifest afresh.
add_dependencies(Zendrel_LV2 zendrel-make-host-presets)
add_custom_command(TARGET Zendrel_LV2 POST_BUILD
    COMMAND zendrel-make-host-presets ${ZENDL_STARTER_SET} --lv2 ${ZENDL_LV2_BUNDLE} --lv2-uri ${ZENDL_LV2_URI}
    VERBATIM)

add_dependencies(Zendrel_VST3 zendrel-make-host-presets)
add_custom_command(TARGET Zendrel_VST3 POST_BUILD
    COMMAND zendrel-make-host-presets ${ZENDL_STARTER_SET} --vst3 ${ZENDL_VST3_PRESETS}
            --vst3-class ${ZENDL_VST3_CLASS_ID}
    VERBATIM)

# The steps run when the plug-in links; a new set file or a new tool links it again.
foreach(format Zendrel_LV2 Zendrel_VST3)
    set_property(TARGET ${format} APPEND PROPERTY LINK_DEPENDS
        ${ZENDL_STARTER_SET} $<TARGET_FILE:zendrel-make-host-presets>)
endforeach()
