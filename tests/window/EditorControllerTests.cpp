#include "EditorFixture.h"
#include "ScopedHome.h"

#include "presets/PresetLibrary.h"

// MIDI learn, forget and reset from the edit menu, and what the display says about them.

namespace
{
juce::String itemText(const juce::PopupMenu& menu, int id)
{
    for (juce::PopupMenu::MenuItemIterator it(menu, true); it.next();)
        if (it.getItem().itemID == id)
            return it.getItem().text;
    return {};
}

juce::String arrow() { return juce::String(juce::CharPointer_UTF8(" \xe2\x86\x92 ")); }

HardwareSwitch& switchFor(ZendlEditor& editor, const char* id)
{
    for (auto& control : editor.switches)
        if (control->getProperties()["parameterId"].toString() == id)
            return *control;
    throw std::runtime_error(id);
}

// The audio thread meets a controller; the processor's timer and then the window's tick run.
void moveController(EditorFixture& f, int controller, int value)
{
    runBlock(*f.processor, 32, { { 0, juce::MidiMessage::controllerEvent(1, controller, value) } });
    f.processor->handOver.serviceControllers(f.clock);
    f.editor->refresh();
}
} // namespace

TEST(EditorControllers, LearnFromTheMenuBindsTheSwitchClickedToTheControllerMoved)
{
    const ScopedHome home;
    EditorFixture f;
    const auto tracks = f.editor->motionTracks();
    EXPECT_EQ(itemText(f.editor->buildEditMenu(tracks), 3000), "MIDI learn");

    f.editor->editMenuResult(3000, tracks);
    f.editor->refresh();
    EXPECT_EQ(f.editor->displayText(), "MIDI LEARN\nTOUCH A CONTROL");
    EXPECT_EQ(itemText(f.editor->buildEditMenu(tracks), 3000), "Cancel MIDI learn");

    switchFor(*f.editor, "poles").onClick();
    f.processor->handOver.serviceControllers(f.clock);
    f.editor->refresh();
    EXPECT_EQ(f.editor->displayText(), "LEARN SLOPE\nMOVE A CONTROLLER");
    // Turning a knob shows its value for a moment; then the prompt is back, however long it waits.
    f.editor->displayValue("SLOPE\n4-POLE");
    f.clock += 60000.0;
    f.editor->refresh();
    EXPECT_EQ(f.editor->displayText(), "LEARN SLOPE\nMOVE A CONTROLLER");

    moveController(f, 3, 100);
    EXPECT_EQ(f.editor->displayText(), "CC 3 LEARNED\nSLOPE");
    const auto menu = f.editor->buildEditMenu(tracks);
    EXPECT_EQ(itemText(menu, 3103), "CC 3" + arrow() + "SLOPE");
    EXPECT_EQ(itemText(menu, 3174), "CC 74" + arrow() + "CUTOFF");
    EXPECT_EQ(itemText(menu, 3114), "CC 14" + arrow() + "VCO 1 WAVE");
    EXPECT_EQ(itemText(menu, 3129), "") << "the slope left its default controller";
    EXPECT_EQ(itemText(menu, 3000), "MIDI learn");
}

TEST(EditorControllers, ForgetAndResetFromTheMenu)
{
    const ScopedHome home;
    EditorFixture f;
    const auto tracks = f.editor->motionTracks();
    f.editor->editMenuResult(3174, tracks);
    f.editor->refresh();
    EXPECT_EQ(f.editor->displayText(), "CC 74 FORGOTTEN\nCUTOFF");
    EXPECT_EQ(itemText(f.editor->buildEditMenu(tracks), 3174), "");
    EXPECT_EQ(f.processor->performance.controllers.map.parameterFor(74), zendl::ControllerMap::none);

    f.editor->editMenuResult(3001, tracks);
    f.editor->refresh();
    EXPECT_EQ(f.editor->displayText(), "CC DEFAULTS\nRESTORED");
    EXPECT_EQ(itemText(f.editor->buildEditMenu(tracks), 3174), "CC 74" + arrow() + "CUTOFF");
}

TEST(EditorControllers, AFixedControllerIsRefusedAndADamagedFileIsShownWhenTheWindowOpens)
{
    const ScopedHome home;
    const auto file = zendl::ControllerLearning::defaultFile();
    ASSERT_TRUE(file.getParentDirectory().createDirectory());
    ASSERT_TRUE(file.replaceWithText("<ZENDL_CONTROLLERS version=\"1\"><CONTROLLER"));

    EditorFixture f;
    f.editor->refresh();
    EXPECT_EQ(f.editor->displayText(), "CC FILE DAMAGED\nDEFAULTS IN USE");
    // The message goes after a moment; the edit menu keeps saying it until a good file is written.
    const auto damagedLine = "MIDI controller file damaged: defaults in use";
    f.clock += 60000.0;
    f.processor->handOver.serviceControllers(f.clock);
    f.editor->refresh();
    EXPECT_NE(f.editor->displayText(), "CC FILE DAMAGED\nDEFAULTS IN USE");
    EXPECT_EQ(itemText(f.editor->buildEditMenu(f.editor->motionTracks()), 3002), damagedLine);

    f.editor->editMenuResult(3000, f.editor->motionTracks());
    moveController(f, 64, 127);
    EXPECT_EQ(f.editor->displayText(), "CC 64 RESERVED\nMOVE ANOTHER CC");
    f.editor->editMenuResult(3000, f.editor->motionTracks());
    f.editor->refresh();
    EXPECT_EQ(f.editor->displayText(), "MIDI LEARN\nCANCELLED");
    EXPECT_FALSE(f.processor->learning.isLearning());

    f.editor->editMenuResult(3001, f.editor->motionTracks()); // reset: a good file
    EXPECT_EQ(itemText(f.editor->buildEditMenu(f.editor->motionTracks()), 3002), "");
}
