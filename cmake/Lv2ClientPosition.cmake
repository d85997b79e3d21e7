# JUCE 7.0.5's LV2 client reads a host's time:Position for its frame, bar, tempo and absolute beat
# (time:beat), but not the beat within the bar (time:barBeat). Ardour and jalv send the bar and the beat
# within it and no absolute beat, so the plug-in would have to reckon its place from the frame at the
# current tempo: wrong by beats after any change in a tempo map. The client is compiled here from a
# copy that also reads time:barBeat and, where no absolute beat came, gives the play head the
# quarter notes of the bar's start and of the beat within it, as VST3 hosts give them.
#
# Each edit must find exactly the text it expects; another JUCE stops the configuration here rather
# than build a client that silently goes back to the frame.

set(zendl_lv2_client_source "${JUCE_MODULES_DIR}/juce_audio_plugin_client/LV2/juce_LV2_Client.cpp")
file(READ "${zendl_lv2_client_source}" zendl_lv2_client)

function(zendl_edit_lv2_client from to)
    string(FIND "${zendl_lv2_client}" "${from}" first)
    string(FIND "${zendl_lv2_client}" "${from}" last REVERSE)
    if(first EQUAL -1 OR NOT first EQUAL last)
        message(FATAL_ERROR "JUCE's LV2 client (${zendl_lv2_client_source}) is not the one this build "
                            "knows: the text to edit is missing or found twice:\n${from}")
    endif()
    string(REPLACE "${from}" "${to}" edited "${zendl_lv2_client}")
    set(zendl_lv2_client "${edited}" PARENT_SCOPE)
endfunction()

zendl_edit_lv2_client(
    "        const LV2_Atom* atomBeat           = nullptr;\n"
    "        const LV2_Atom* atomBeat           = nullptr;\n        const LV2_Atom* atomBarBeat        = nullptr;\n")
zendl_edit_lv2_client(
    "                                        { mLV2_TIME__beat,              &atomBeat },\n"
    "                                        { mLV2_TIME__beat,              &atomBeat },\n                                        { mLV2_TIME__barBeat,           &atomBarBeat },\n")
zendl_edit_lv2_client(
    "        info->setBarCount (parser.parseNumericAtom<int64_t> (atomBar));\n"
    "        info->setBarCount (parser.parseNumericAtom<int64_t> (atomBar));

        // Zendrel: the bar and the beat within it, where the host gave no absolute beat.
        if (atomBeat == nullptr && numerator.hasValue() && denominator.hasValue() && *numerator > 0.0f && *denominator > 0)
        {
            const auto bar = parser.parseNumericAtom<int64_t> (atomBar);
            const auto barBeat = parser.parseNumericAtom<double> (atomBarBeat);
            if (bar.hasValue() && barBeat.hasValue())
            {
                const auto quartersPerBeat = 4.0 / (double) *denominator;
                const auto barStart = (double) *bar * (double) *numerator * quartersPerBeat;
                info->setPpqPositionOfLastBarStart (barStart);
                info->setPpqPosition (barStart + *barBeat * quartersPerBeat);
            }
        }\n")
zendl_edit_lv2_client(
    "    X (LV2_TIME__beat)\n"
    "    X (LV2_TIME__beat)\n    X (LV2_TIME__barBeat)\n")

set(zendl_lv2_client_copy "${CMAKE_BINARY_DIR}/lv2-client/juce_audio_plugin_client_LV2.cpp")
# Written through a copy step, so that a configuration that changes nothing recompiles nothing.
file(WRITE "${zendl_lv2_client_copy}.new" "${zendl_lv2_client}")
configure_file("${zendl_lv2_client_copy}.new" "${zendl_lv2_client_copy}" COPYONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${zendl_lv2_client_source}")

# The LV2 wrapper takes its client from this interface library's sources: the module's file there is
# swapped for the edited copy.
get_target_property(zendl_lv2_client_sources juce_audio_plugin_client_LV2 INTERFACE_SOURCES)
list(FILTER zendl_lv2_client_sources EXCLUDE REGEX "/juce_audio_plugin_client_LV2\\.cpp$")
list(LENGTH zendl_lv2_client_sources zendl_lv2_kept)
get_target_property(zendl_lv2_all juce_audio_plugin_client_LV2 INTERFACE_SOURCES)
list(LENGTH zendl_lv2_all zendl_lv2_before)
math(EXPR zendl_lv2_kept "${zendl_lv2_kept} + 1")
if(NOT zendl_lv2_before EQUAL zendl_lv2_kept)
    message(FATAL_ERROR "juce_audio_plugin_client_LV2 does not list juce_audio_plugin_client_LV2.cpp once: ${zendl_lv2_all}")
endif()
set_property(TARGET juce_audio_plugin_client_LV2 PROPERTY INTERFACE_SOURCES ${zendl_lv2_client_sources} "${zendl_lv2_client_copy}")
