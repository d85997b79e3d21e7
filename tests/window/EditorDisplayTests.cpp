#include "EditorFixture.h"

#include <cmath>
#include <string>
#include <vector>

// What the display says about the sound: the chord and voice mode it names, the times it shows and
// the name of the patch. Each must match what plays, what the host shows and what survives the
// window closing.

namespace
{
void restore(ZendlProcessor& p, const juce::MemoryBlock& blob)
{
    p.setStateInformation(blob.getData(), (int) blob.getSize());
}

// The sound named as loading a preset from the library names it, and the display's "loaded" message
// let run out, so that the display shows the patch name again.
void nameSound(EditorFixture& f, const juce::String& name)
{
    f.editor->showPresetLibrary(false);
    f.editor->browser->onPresetChanged(name);
    f.clock += 3000.0;
}

// The second line of a knob's text: the value as the display shows it.
juce::String shownValue(EditorFixture& f, const char* id)
{
    return f.editor->knobValueText(f.knob(id)).fromFirstOccurrenceOf("\n", false, false);
}

// The name of the chord the voices sound: their offsets above the key, found in the engine's table.
juce::String soundingChord(ZendlProcessor& p, int key)
{
    std::array<int, 4> intervals{};
    for (const auto& voice : p.performance.engine.voices)
    {
        if (voice.ampStage == 0 || voice.index < 0 || voice.index > 3)
            return "(voice " + juce::String(voice.index) + " silent)";
        intervals[(size_t) voice.index] = voice.note - key;
    }
    for (const auto& chord : zendl::Engine::chords)
        if (chord.intervals == intervals)
            return chord.name;
    return "(no chord " + juce::String(intervals[1]) + " " + juce::String(intervals[2]) + " "
           + juce::String(intervals[3]) + ")";
}

// Every row boundary k/14 as a parameter holds it, the floats either side of it and the middle of
// each row.
std::vector<float> chordDepths()
{
    std::vector<float> depths;
    for (int k = 0; k <= 14; ++k)
    {
        const float boundary = (float) k / 14.0f;
        depths.push_back(boundary);
        if (k > 0)
            depths.push_back(std::nextafter(boundary, 0.0f));
        if (k < 14)
        {
            depths.push_back(std::nextafter(boundary, 1.0f));
            depths.push_back(((float) k + 0.5f) / 14.0f);
        }
    }
    return depths;
}
} // namespace

class DisplayChordName : public ::testing::TestWithParam<float>
{
};

TEST_P(DisplayChordName, IsTheChordTheVoicesSound)
{
    const float depth = GetParam();
    EditorFixture f;
    auto& p = *f.processor;
    set(p, "voiceMode", 5.0f); // Chord
    set(p, "voiceDepth", depth);
    ASSERT_EQ(p.rawValues[zendl::index::voiceDepth]->load(), depth) << "the engine is given the depth itself";
    runBlock(p, 64, { { 0, juce::MidiMessage::noteOn(1, 60, 1.0f) } });

    EXPECT_EQ(f.editor->knobValueText(f.knob("voiceDepth")), "Chord\n" + soundingChord(p, 60))
        << "depth " << juce::String(depth, 9) << " = " << juce::String(depth * 14.0, 9) << " / 14";
}

INSTANTIATE_TEST_SUITE_P(Depths, DisplayChordName, ::testing::ValuesIn(chordDepths()),
                         [](const auto& test) { return "Depth" + std::to_string(test.index); });

// A mode button's name is the mode it selects, as the host names that mode.
TEST(DisplayModeNames, EachButtonIsNamedAfterTheModeItSelects)
{
    EditorFixture f;
    auto* mode = f.processor->parameters.getParameter("voiceMode");
    for (size_t i = 0; i < f.editor->modeButtons.size(); ++i)
    {
        auto& button = f.editor->modeButtons[i];
        button.onClick();
        const auto selected = mode->getCurrentValueAsText().toUpperCase();
        EXPECT_EQ(button.getName(), selected) << i;
        EXPECT_EQ(button.getButtonText(), selected) << i;
        EXPECT_EQ(f.editor->displayText(), selected) << i;
        EXPECT_TRUE(button.getTooltip().startsWith(selected + ":")) << i;
    }
}

// The window's refresh writes only what changed: on an idle window the mode buttons keep the very text
// they were given, and their lights move only when the mode does.
TEST(DisplayModeNames, AnIdleRefreshRewritesNoButton)
{
    EditorFixture f;
    auto& e = *f.editor;
    e.refresh();
    std::array<const void*, 8> tips{}, texts{};
    for (size_t i = 0; i < 8; ++i)
    {
        tips[i] = e.modeButtons[i].getTooltip().getCharPointer().getAddress();
        texts[i] = e.modeButtons[i].getButtonText().getCharPointer().getAddress();
    }
    for (int tick = 0; tick < 3; ++tick)
        e.refresh();
    for (size_t i = 0; i < 8; ++i)
    {
        EXPECT_EQ(e.modeButtons[i].getTooltip().getCharPointer().getAddress(), tips[i]) << i;
        EXPECT_EQ(e.modeButtons[i].getButtonText().getCharPointer().getAddress(), texts[i]) << i;
    }

    set(*f.processor, "voiceMode", 5.0f);
    e.refresh();
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(e.modeButtons[i].getToggleState(), i == 4) << i;
    set(*f.processor, "voiceMode", 0.0f); // legacy, arp off: POLY
    e.refresh();
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(e.modeButtons[i].getToggleState(), i == 0) << i;
}

//==============================================================================
// Times: the window and the host show the same text, fine enough to tell short times apart, and a
// host can type it back.
namespace
{
struct TimeCase
{
    const char* name;
    const char* id;
    float seconds;
    const char* text;
};

std::ostream& operator<<(std::ostream& out, const TimeCase& c)
{
    return out << c.name;
}

// How far a value may lie from the text that shows it: half a step of the text's last digit.
double shownResolution(double seconds)
{
    return seconds < 0.00995 ? 0.00005 : seconds < 0.9995 ? 0.0005 : 0.005;
}
} // namespace

class DisplayTimeText : public ::testing::TestWithParam<TimeCase>
{
};

TEST_P(DisplayTimeText, WindowAndHostShowTheSameReadableTime)
{
    const auto& c = GetParam();
    EditorFixture f;
    set(*f.processor, c.id, c.seconds);
    auto* parameter = f.processor->parameters.getParameter(c.id);

    EXPECT_EQ(f.editor->knobValueText(f.knob(c.id)), f.knob(c.id).slider->getName() + "\n" + c.text);
    EXPECT_EQ(parameter->getCurrentValueAsText(), c.text);
    const float typedBack = parameter->convertFrom0to1(parameter->getValueForText(c.text));
    EXPECT_NEAR(typedBack, c.seconds, shownResolution(c.seconds) + 1e-6) << "the host reads its own text back";
}

INSTANTIATE_TEST_SUITE_P(
    Times, DisplayTimeText,
    ::testing::Values(TimeCase{ "AttackShortest", "attack", 0.001f, "1.0 ms" },
                      TimeCase{ "EgAttackShortest", "egAttack", 0.001f, "1.0 ms" },
                      TimeCase{ "Attack4ms", "attack", 0.004f, "4.0 ms" },
                      TimeCase{ "Attack9point5ms", "attack", 0.0095f, "9.5 ms" },
                      TimeCase{ "RoundsUpToWholeMs", "attack", 0.00996f, "10 ms" },
                      TimeCase{ "DecayShortest", "decay", 0.005f, "5.0 ms" },
                      TimeCase{ "Release250ms", "release", 0.25f, "250 ms" },
                      TimeCase{ "JustUnderASecond", "egDecay", 0.9994f, "999 ms" },
                      TimeCase{ "RoundsUpToSeconds", "egDecay", 0.9996f, "1.00 s" },
                      TimeCase{ "OneAndAHalfSeconds", "egRelease", 1.5f, "1.50 s" },
                      TimeCase{ "Longest", "release", 8.0f, "8.00 s" },
                      TimeCase{ "DelayTime", "delayTime", 0.25f, "250 ms" },
                      TimeCase{ "DelayShortest", "delayTime", 0.01f, "10 ms" }),
    [](const auto& test) { return std::string(test.param.name); });

// Over the whole travel of every time knob, the text on the display, typed into a host, gives back
// the knob's value to within the text's last digit, so nowhere do different times read alike.
TEST(DisplayTimes, EveryKnobPositionReadsBackToItsValue)
{
    EditorFixture f;
    for (const char* id : { "attack", "decay", "release", "egAttack", "egDecay", "egRelease", "delayTime" })
    {
        auto* parameter = f.processor->parameters.getParameter(id);
        for (int step = 0; step <= 200; ++step)
        {
            parameter->setValueNotifyingHost((float) step / 200.0f);
            const float seconds = f.processor->rawValues[(size_t) zendl::findControl(id)]->load();
            const auto text = shownValue(f, id);
            const float read = parameter->convertFrom0to1(parameter->getValueForText(text));
            ASSERT_NEAR(read, seconds, shownResolution(seconds) + 1e-6) << id << " at " << step << ": " << text;
        }
    }
}

// What a person may type into a host's field: with or without a space, either unit, any case; a
// bare number is seconds, the unit the parameter's name gives.
TEST(DisplayTimes, TypedTimesAreRead)
{
    auto p = makeProcessor();
    auto* attack = p->parameters.getParameter("attack");
    const struct
    {
        const char* typed;
        float seconds;
    } cases[] = { { "4 ms", 0.004f },   { "4ms", 0.004f },     { " 4.5 MS ", 0.0045f }, { "1.0 ms", 0.001f },
                  { "250 ms", 0.25f },  { "0.25 s", 0.25f },   { "0.25", 0.25f },       { "2.50 s", 2.5f },
                  { "2.5s", 2.5f },     { "8.00 s", 8.0f },    { "100 s", 8.0f },       { "0 ms", 0.001f } };
    for (const auto& c : cases)
        EXPECT_NEAR(attack->convertFrom0to1(attack->getValueForText(c.typed)), c.seconds, c.seconds * 1e-5)
            << c.typed;
}

// Only times change their text: a knob in other units reads as before.
TEST(DisplayTimes, OtherKnobsKeepTheirText)
{
    EditorFixture f;
    EXPECT_EQ(shownValue(f, "cutoff"), "4000");
    EXPECT_EQ(shownValue(f, "resonance"), "0.15");
    EXPECT_EQ(shownValue(f, "lfoRate"), "1.00");
}

//==============================================================================
// The patch name belongs to the instance: whatever the window, the host or the menu do, the display
// names the sound that plays.
TEST(DisplayPatchName, AReopenedWindowShowsTheNameOfTheSoundPlaying)
{
    EditorFixture f;
    nameSound(f, "Warm Pad");
    f.reopen();
    EXPECT_EQ(f.editor->displayText(), "Warm Pad");
}

class DisplayPatchNameInState : public ::testing::TestWithParam<const char*>
{
};

TEST_P(DisplayPatchNameInState, TheSavedStateCarriesTheName)
{
    const auto name = juce::String(juce::CharPointer_UTF8(GetParam()));
    EditorFixture f;
    nameSound(f, name);
    const auto saved = stateOf(*f.processor);

    // A host restoring a session into an open window, and a new instance opening its window later.
    EditorFixture open;
    restore(*open.processor, saved);
    EXPECT_EQ(open.editor->displayText(), name);
    auto later = makeProcessor();
    restore(*later, saved);
    ZendlEditor window(*later);
    EXPECT_EQ(window.displayText(), name);

    // Saved again, the same bytes: one element, read and written unchanged.
    EXPECT_EQ(stateOf(*later), saved);
    const auto xml = xmlOf(saved);
    ASSERT_NE(xml, nullptr);
    int named = 0;
    for (auto* child : xml->getChildIterator())
    {
        if (!child->hasAttribute("name"))
            continue;
        ++named;
        EXPECT_EQ(child->getStringAttribute("name"), name);
        // Builds that keep no name read parameters by their id and carry other root children along.
        EXPECT_FALSE(child->hasAttribute("id"));
        EXPECT_EQ(child->getNumAttributes(), 1);
        EXPECT_EQ(child->getNumChildElements(), 0);
    }
    EXPECT_EQ(named, 1);
}

INSTANTIATE_TEST_SUITE_P(Names, DisplayPatchNameInState,
                         ::testing::Values("Warm Pad", "Bass & \"Lead\" <1> 'x'", "Fr\xc3\xbch St\xc3\xbc" "ck \xe2\x9c\x93"),
                         [](const auto& test) { return "Name" + std::to_string(test.index); });

// A state without a name (every state saved before names were kept, and any saved under the default
// name) loads as the default; the default writes no element, so such a state is what it always was.
TEST(DisplayPatchName, AStateWithoutANameLoadsAsTheDefault)
{
    auto fresh = makeProcessor();
    const auto unnamed = stateOf(*fresh);
    const auto xml = xmlOf(unnamed);
    ASSERT_NE(xml, nullptr);
    for (auto* child : xml->getChildIterator())
        EXPECT_FALSE(child->hasAttribute("name")) << child->getTagName();

    EditorFixture f;
    nameSound(f, "Warm Pad");
    restore(*f.processor, unnamed);
    EXPECT_EQ(f.editor->displayText(), "Init Patch");
    EXPECT_EQ(stateOf(*f.processor), unnamed);
}

// A name from outside is cut to the length the library allows, and an empty one is the default.
TEST(DisplayPatchName, AStrangeNameInAStateIsTidied)
{
    auto source = makeProcessor();
    const auto base = xmlOf(stateOf(*source));
    ASSERT_NE(base, nullptr);
    auto withName = [&base](const juce::String& name)
    {
        juce::XmlElement xml(*base);
        auto* element = new juce::XmlElement("PATCH");
        element->setAttribute("name", name);
        xml.prependChildElement(element);
        return blobOf(xml);
    };

    EditorFixture f;
    restore(*f.processor, withName(juce::String::repeatedString("x", 200)));
    EXPECT_EQ(f.editor->displayText(), juce::String::repeatedString("x", 80));
    restore(*f.processor, withName("   "));
    EXPECT_EQ(f.editor->displayText(), "Init Patch");
    restore(*f.processor, withName(" Organ "));
    EXPECT_EQ(f.editor->displayText(), "Organ");
}

// Only a load that is applied renames the sound; a check or a refused blob leaves the name.
TEST(DisplayPatchName, OnlyAnAppliedLoadRenames)
{
    EditorFixture other;
    nameSound(other, "Other Sound");
    const auto named = stateOf(*other.processor);

    EditorFixture f;
    nameSound(f, "Keep Me");
    ASSERT_TRUE(f.processor->loadPatchData(named.getData(), (int) named.getSize(), false));
    EXPECT_EQ(f.editor->displayText(), "Keep Me") << "only checked";
    EXPECT_FALSE(f.processor->loadPatchData(named.getData(), (int) named.getSize() / 2, true));
    EXPECT_EQ(f.editor->displayText(), "Keep Me") << "refused";
    ASSERT_TRUE(f.processor->loadPatchData(named.getData(), (int) named.getSize(), true));
    EXPECT_EQ(f.editor->displayText(), "Other Sound");
}

namespace
{
struct InitCase
{
    const char* name;
    void (*init)(ZendlEditor&);
};

std::ostream& operator<<(std::ostream& out, const InitCase& c)
{
    return out << c.name;
}
} // namespace

class DisplayPatchNameInit : public ::testing::TestWithParam<InitCase>
{
};

// The edit menu's "Init patch" and the INIT PATCH button reset the sound and its name alike.
TEST_P(DisplayPatchNameInit, ResetsTheNameWithTheSound)
{
    EditorFixture f;
    nameSound(f, "Warm Pad");
    set(*f.processor, "cutoff", 500.0f);

    GetParam().init(*f.editor);
    f.clock += 3000.0;
    EXPECT_EQ(f.processor->rawValues[zendl::index::cutoff]->load(), 4000.0f);
    EXPECT_EQ(f.editor->displayText(), "Init Patch");
    f.reopen();
    EXPECT_EQ(f.editor->displayText(), "Init Patch");
    EXPECT_EQ(stateOf(*f.processor), stateOf(*makeProcessor())) << "the init state is the fresh one";
}

INSTANTIATE_TEST_SUITE_P(
    Ways, DisplayPatchNameInit,
    ::testing::Values(InitCase{ "EditMenu", [](ZendlEditor& e) { e.editMenuResult(1, e.motionTracks()); } },
                      InitCase{ "Button", [](ZendlEditor& e) { e.initButton.onClick(); } }),
    [](const auto& test) { return std::string(test.param.name); });
