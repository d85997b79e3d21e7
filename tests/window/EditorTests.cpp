/*
 * Drives the editor without a screen: a test sets up the processor, calls the handler or slider a
 * user would reach, then reads the result back as display text, menu items, pixels or processor
 * state. The processor's performance block and parameters are the shared state: the tests write to
 * them directly and the editor reads them. Display and value texts are asked for straight after a
 * change, while toggles, knob positions and erase reports are read after refreshTablet() or
 * refresh(). Work left to the audio side stays a pending request until runBlock() is called. Time
 * passes only when a test moves the fixture's clock.
 */
#include "EditorFixture.h"

// The editor without a display: painted into images, driven by calling what its controls call.

TEST(Editor, OpensAtItsDefaultSizeWithTheCanvasScaledToIt)
{
    EditorFixture f;
    // The canvas is 1448 x 1086 units and the window 1080 x 810 pixels, both 4:3, so one scale of
    // about 0.746 holds in both directions.
    EXPECT_EQ(f.editor->getWidth(), 1080);
    EXPECT_EQ(f.editor->getHeight(), 810);
    EXPECT_EQ(f.editor->surface.getBounds(), juce::Rectangle<int>(0, 0, 1080, 810));
    EXPECT_FALSE(f.knob("gate").slider->isVisible()) << "gate lives in the edit menu";
    EXPECT_TRUE(f.knob("delayMix").slider->isVisible());
    // The hidden gate knob counts too: knob("gate") above found it in this same list.
    EXPECT_EQ(f.editor->knobs.size(), 30u);
    EXPECT_EQ(f.editor->switches.size(), 13u);
}

TEST(Editor, ASmallWindowScrollsACanvasThatStopsShrinking)
{
    EditorFixture f;
    f.editor->setSize(640, 480);
    ASSERT_NE(f.editor->viewport, nullptr);
    EXPECT_EQ(f.editor->viewport->getBounds(), juce::Rectangle<int>(0, 0, 640, 480));
    // The canvas stays at 960 x 720, one and a half times the window each way, so the viewport has
    // something to scroll.
    EXPECT_EQ(f.editor->surface.getBounds(), juce::Rectangle<int>(0, 0, 960, 720));
    EXPECT_EQ(f.editor->viewport->getScrollBarThickness(), 8);

    // Width and height scale apart here: 2000 / 1448 is about 1.38 but 800 / 1086 only about 0.74,
    // so the heights are what come closest to the limit.
    f.editor->setSize(2000, 800); // stretched: every touch area still 44 pixels or more
    for (auto* child : f.editor->surface.getChildren())
        if (child->isVisible() && child->getProperties().contains("faceW"))
        {
            EXPECT_GE(child->getWidth(), 44) << child->getName();
            EXPECT_GE(child->getHeight(), 44) << child->getName();
        }
}

TEST(Editor, SnapshotShowsCanvasBackingsLedsAndFilledSteps)
{
    EditorFixture f;
    set(*f.processor, "delayRouting", 2.0f); // post filter
    // Notes 60 and 64 fill two of the step's four places and -1 marks an empty one. pack() turns
    // the step into the 64-bit word that the sequencer stores.
    f.processor->performance.sequencer.steps[2] =
        zendl::SequenceStep{ { { 60, 64, -1, -1 } }, { { 1.0f, 0.5f, 0, 0 } }, 0.5f, false }.pack();
    // The parameter and the step were written straight to the processor, so the controls have to
    // be brought up to date before the picture is taken.
    f.editor->refreshTablet();
    const auto image = f.snapshot();

    EXPECT_EQ(f.at(image, 1000, 60), juce::Colour(0xffc3c3c1)) << "the bare canvas";
    EXPECT_EQ(f.at(image, 828, 70), juce::Colours::black) << "the display's backing";
    EXPECT_EQ(f.at(image, 19.5f, 1063), juce::Colours::black) << "the keyboard's backing";
    // at() scales and truncates: canvas (1194, 314) is read at pixel (890, 234), and the LED below
    // it, at canvas y 340, at pixel y 253.
    EXPECT_EQ(f.at(image, 1194, 314), juce::Colour(0xffd31320)) << "post-filter LED lit";
    EXPECT_EQ(f.at(image, 1194, 340), juce::Colour(0xff090909)) << "pre-filter LED dark";

    // Step 3 holds notes and is drawn lit (a red glow); step 2 is a rest.
    const auto lit = f.at(image, 38 + 86.5f * 2 + 33, 712);
    // Step keys repeat every 86.5 canvas units, so index 2 (step 3) is sampled at x = 244 and
    // index 1 (step 2) at x = 157.5.
    const auto dark = f.at(image, 38 + 86.5f * 1 + 33, 712);
    // The glow is judged by how far red stands above green, not by an exact colour, so its shading
    // may vary within that margin.
    EXPECT_GT(lit.getRed(), lit.getGreen() + 60);
    EXPECT_LT(dark.getRed(), 60);
}

TEST(Editor, CachedCanvasPaintsTheSamePicture)
{
    EditorFixture f;
    // A size that is not 4:3 scales the canvas by about 0.85 across and 0.72 down, where a copy
    // that rounded differently from direct painting would show.
    f.editor->setSize(1234, 777);
    const auto cached = f.snapshot();
    const auto again = f.snapshot(); // from the cache this time
    // From here the canvas is painted straight into the picture, which gives the reference that
    // both earlier snapshots are held against.
    f.editor->cacheCanvas = false;
    const auto direct = f.snapshot();
    // Every third pixel in both directions, about a ninth of the picture, keeps the comparison
    // quick while still crossing the whole canvas.
    for (int y = 0; y < direct.getHeight(); y += 3)
        for (int x = 0; x < direct.getWidth(); x += 3)
        {
            ASSERT_EQ(cached.getPixelAt(x, y), direct.getPixelAt(x, y)) << x << "," << y;
            ASSERT_EQ(again.getPixelAt(x, y), direct.getPixelAt(x, y)) << x << "," << y;
        }
}

TEST(Editor, DisplayPrecedenceAndStatusLifetime)
{
    EditorFixture f;
    auto& e = *f.editor;
    // With no status, erase mode or step editing to show, the display falls back to the patch
    // name.
    EXPECT_EQ(e.displayText(), "Init Patch");

    e.displayValue("HOLD ON");
    // The status is timed by the fixture's clock: set at 1000 ms, it still shows at 3900 and is
    // gone at exactly 4000, so an age of 3000 ms already counts as over.
    f.clock += 2900.0;
    EXPECT_EQ(e.displayText(), "HOLD ON");
    f.clock += 100.0;
    EXPECT_EQ(e.displayText(), "Init Patch") << "gone at 3.0 s";

    f.processor->performance.motionEraseMode = true;
    e.displayValue("CUTOFF\n4000");
    EXPECT_EQ(e.displayText(), "CUTOFF\n4000") << "a fresh status beats the erase prompt";
    // Once the status has run out, the erase prompt under it appears, as the mode is still on.
    f.clock += 3000.0;
    EXPECT_EQ(e.displayText(), "CLEAR MOTION\nCLICK CONTROL");
    f.processor->performance.motionEraseMode = false;

    e.stepEditMode = true;
    // Steps count from 0 in the sequencer and from 1 on the display, so 4 reads as "STEP 5".
    f.processor->performance.sequencer.recordStep = 4;
    f.processor->performance.sequencer.steps[4] =
        zendl::SequenceStep{ { { 60, 63, -1, -1 } }, { { 1.0f, 1.0f, 0, 0 } }, 0.5f, true }.pack();
    // Note 60 reads as C3 and 63 as D#3, the two -1 places print nothing and the step's last field
    // adds TIE. Recording changes only the leading word, with no refresh in between.
    EXPECT_EQ(e.displayText(), "STEP 5 C3 D#3 TIE");
    f.processor->performance.sequencer.recording = true;
    EXPECT_EQ(e.displayText(), "REC 5 C3 D#3 TIE");
}

// One setting of the three parameters that decide the depth knob's text. The values are plain
// parameter values as set() takes them, with depth running from 0 to 1.
struct DepthCase
{
    const char* name;
    float voiceMode, arp, depth;
    const char* expected;
};

class EditorVoiceDepthText : public ::testing::TestWithParam<DepthCase>
{
};

TEST_P(EditorVoiceDepthText, FollowsTheMode)
{
    const auto& c = GetParam();
    EditorFixture f;
    set(*f.processor, "voiceMode", c.voiceMode);
    set(*f.processor, "arp", c.arp);
    set(*f.processor, "voiceDepth", c.depth);
    // The text is asked for right after the parameters change, with no refresh between, so it has
    // to follow their present values.
    EXPECT_EQ(f.editor->knobValueText(f.knob("voiceDepth")), juce::String(c.expected));
}

// The same 0 to 1 depth reads in each mode's own terms: 0.25 is 12.5 cents in mode 3, while 0.5 is
// "INVERSION 4" in mode 1 and 50% in mode 8. The one row with arp on has voice mode 0, where the
// knob shows a prompt instead of a value.
INSTANTIATE_TEST_SUITE_P(
    Modes, EditorVoiceDepthText,
    ::testing::Values(DepthCase{ "ChordTop", 5, 0, 1.0f, "Chord\nMaj7b5" }, DepthCase{ "ChordBottom", 5, 0, 0.0f, "Chord\n5th" },
                      DepthCase{ "DelayShortest", 6, 0, 0.0f, "Delay\n0.005 NOTE" },
                      DepthCase{ "DelayLongest", 6, 0, 1.0f, "Delay\n0.250 NOTE" },
                      DepthCase{ "PolyHalf", 1, 0, 0.5f, "Poly\nINVERSION 4" },
                      DepthCase{ "LegacyWithArp", 0, 1, 0.5f, "Legacy Poly/Arp\nSELECT ARP FIRST" },
                      DepthCase{ "Unison", 3, 0, 0.25f, "Unison\n12.5 CENTS" },
                      DepthCase{ "ArpRandom", 7, 0, 1.0f, "Arp\nRANDOM" },
                      DepthCase{ "Sidechain", 8, 0, 0.5f, "Sidechain\nDUCK 50%" }),
    [](const auto& test) { return std::string(test.param.name); });

TEST(Editor, KnobValueTexts)
{
    EditorFixture f;
    // These are a new processor's starting values. The first line is a display title, which need
    // not match the parameter's ID, as "attack" shows.
    EXPECT_EQ(f.editor->knobValueText(f.knob("cutoff")), "CUTOFF\n4000");
    EXPECT_EQ(f.editor->knobValueText(f.knob("attack")), "AMP EG ATTACK\n10 ms");
}

TEST(Editor, MotionErasingByTouch)
{
    EditorFixture f;
    auto& p = *f.processor;
    p.performance.motion.record(zendl::index::cutoff, 0, 0.5f, 0.5f);
    p.performance.motion.record(zendl::index::resonance, 0, 0.5f, 0.5f);
    // Entering the mode marks the knobs that have a track to erase: cutoff and resonance were
    // recorded above, noise was not.
    f.editor->setMotionEraseMode(true);
    EXPECT_TRUE(f.knob("cutoff").slider->getProperties()["motionEraseAvailable"]);
    EXPECT_FALSE(f.knob("noise").slider->getProperties()["motionEraseAvailable"]);

    // The result tells whether the press was used up by erase mode, not whether anything was
    // erased. For noise it is true, yet no request bit is set.
    EXPECT_TRUE(f.editor->eraseMotionTouch("noise"));
    EXPECT_EQ(f.editor->displayText(), "NO MOTION\nNOISE");
    EXPECT_EQ(p.performance.motionEraseRequest.load(), 0u);

    // Two tracks erased in one block: the higher index's report is the one left on the display.
    f.editor->eraseMotionTouch("cutoff");
    f.editor->eraseMotionTouch("resonance");
    // The presses only ask for the erasing; the processor carries it out in its next block. The
    // refresh after it then picks up the reports, so swapping these two calls would leave the
    // display without them.
    runBlock(p, 16);
    f.editor->refresh();
    EXPECT_EQ(f.editor->displayText(), "RESONANCE\nMOTION CLEARED");
    // A negative slot means the parameter has no track.
    EXPECT_LT(p.performance.motion.findSlot(zendl::index::cutoff), 0);

    f.editor->setMotionEraseMode(false);
    EXPECT_FALSE(p.performance.motionEraseMode.load());
    EXPECT_FALSE(f.editor->eraseMotionTouch("cutoff")) << "outside erase mode a press is the control's";
}

TEST(Editor, StepAndTransportButtons)
{
    EditorFixture f;
    auto& e = *f.editor;
    auto& s = f.processor->performance.sequencer;

    // The handler is called directly, as there is no mouse. Since no audio block runs before the
    // next line, the selection request is still there to be read.
    e.stepButtons[4].onClick();
    EXPECT_EQ(s.selectStepRequest.load(), 4);
    EXPECT_TRUE(e.stepEditMode);
    // Step 5 is empty, so the display adds how to fill it where notes would otherwise be named.
    EXPECT_EQ(e.displayText(), "STEP 5\nREC TO ENTER NOTES");

    e.playButton.onClick();
    EXPECT_TRUE(s.playing.load());
    // Recording is switched on by hand so that the stopping press has something to end besides
    // playback.
    s.recording = true;
    e.playButton.onClick();
    EXPECT_FALSE(s.playing.load());
    EXPECT_FALSE(s.recording.load()) << "stopping also ends recording";

    e.recButton.onClick();
    EXPECT_TRUE(s.recording.load());
    EXPECT_EQ(e.displayText(), "STEP REC");
    // Recording is already on when REC is pressed in erase mode, so a press that also acted on
    // recording would show up in the check below.
    f.processor->performance.motionEraseMode = true;
    e.recButton.onClick();
    EXPECT_FALSE(f.processor->performance.motionEraseMode.load());
    EXPECT_TRUE(s.recording.load()) << "REC in erase mode only leaves the mode";

    e.holdButton.onClick();
    EXPECT_TRUE(f.processor->performance.hold.load());
    EXPECT_EQ(e.displayText(), "HOLD ON");
}

TEST(Editor, LegacyModeLightsPolyOrArp)
{
    EditorFixture f;
    f.editor->refreshTablet();
    EXPECT_TRUE(f.editor->modeButtons[0].getToggleState());
    set(*f.processor, "arp", 1.0f);
    // Only arp has changed, not the voice mode, and this refresh moves the light from button 0 to
    // button 6. The button at 0 is checked as well because both must not be lit at once.
    f.editor->refreshTablet();
    EXPECT_TRUE(f.editor->modeButtons[6].getToggleState());
    EXPECT_FALSE(f.editor->modeButtons[0].getToggleState());
}

TEST(Editor, ClosingLeavesEraseModeOffAndTheLeverCentred)
{
    EditorFixture f;
    f.processor->performance.motionEraseMode = true;
    // The synchronous notification runs the lever's handler before setValue returns. An
    // asynchronous one would wait for a message loop, which this test does not run.
    f.editor->lever.setValue(0.7, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ(f.processor->performance.pitchLever.load(), 0.7f);
    // The processor outlives its window. Without this clean-up a closed editor would leave the
    // pitch bent by 0.7 and no lever on screen to bring it back.
    f.editor.reset();
    EXPECT_FALSE(f.processor->performance.motionEraseMode.load());
    EXPECT_EQ(f.processor->performance.pitchLever.load(), 0.0f);
}

// A screen reader names every control and reads the value of those that have one.
TEST(Editor, EveryControlHasAnAccessibleTitleAndKnobsAndSwitchesAValue)
{
    // Locals go in reverse order, so the window is taken down while the processor that the editor
    // refers to still exists.
    auto processor = makeProcessor();
    HeadlessWindow window({ 0, 0, 1080, 810 }); // handlers exist only for components in a window
    auto* editor = new ZendlEditor(*processor);
    window.addAndMakeVisible(editor);

    for (auto* child : editor->surface.getChildren())
    {
        if (!child->isVisible() || child == &editor->editButton)
            continue;
        auto* handler = child->getAccessibilityHandler();
        // Asserted rather than expected, because the next line goes through the pointer.
        ASSERT_NE(handler, nullptr) << child->getName();
        EXPECT_TRUE(handler->getTitle().isNotEmpty()) << child->getName();
    }
    // These controls hold a value as well as a title: the lever, the knobs and the switches. Plain
    // buttons are checked for a title alone.
    std::vector<juce::Component*> valued{ &editor->lever };
    for (auto& knob : editor->knobs)
        valued.push_back(knob.slider.get());
    for (auto& control : editor->switches)
        valued.push_back(control.get());
    for (auto* control : valued)
    {
        // The gate knob is in the list but not visible, so it is passed over here.
        if (!control->isVisible())
            continue;
        auto* value = control->getAccessibilityHandler()->getValueInterface();
        ASSERT_NE(value, nullptr) << control->getName();
        EXPECT_TRUE(value->getCurrentValueAsString().isNotEmpty()) << control->getName();
    }
}

namespace
{
// What a test needs to know of one menu item. "found" keeps an item that is missing apart from one
// that is there without a tick.
struct MenuItemState
{
    bool found = false, ticked = false;
    juce::String text;
};

// Looks an item up by its ID and copies out what the tests compare, so the result stays valid when
// the menu passed in was a temporary.
MenuItemState findItem(const juce::PopupMenu& menu, int id)
{
    // The second argument makes the iterator go into submenus, so an item is found wherever it is
    // nested. The first match ends the search.
    for (juce::PopupMenu::MenuItemIterator it(menu, true); it.next();)
        if (it.getItem().itemID == id)
            return { true, it.getItem().isTicked, it.getItem().text };
    // A missing item also reads as not ticked with an empty text, so a test for "no tick" proves
    // more when it checks "found" too.
    return {};
}
} // namespace

TEST(EditorMenu, TicksFollowTheValuesWhenItOpens)
{
    EditorFixture f;
    auto& p = *f.processor;
    set(p, "delayMix", 0.3f);
    set(p, "gate", 0.55f);
    // A menu holds the ticks of the moment it was built, which is why it is built again after the
    // value changes below.
    auto menu = f.editor->buildEditMenu(f.editor->motionTracks());
    EXPECT_TRUE(findItem(menu, 23).ticked) << "30%";
    EXPECT_EQ(findItem(menu, 23).text, "30%");
    EXPECT_TRUE(findItem(menu, 109).ticked) << "55%";
    EXPECT_EQ(findItem(menu, 109).text, "55%");

    set(p, "delayMix", 0.33f);
    menu = f.editor->buildEditMenu(f.editor->motionTracks());
    // 33% lies between the choices, and the nearest one, 30%, must not be ticked for it.
    for (int id = 20; id <= 27; ++id)
        EXPECT_FALSE(findItem(menu, id).ticked) << id;
}

TEST(EditorMenu, ClearMotionForListsTracksByUpperCaseId)
{
    EditorFixture f;
    auto& p = *f.processor;
    p.performance.motion.record(zendl::index::cutoff, 0, 0.5f, 0.5f);    // slot 0
    p.performance.motion.record(zendl::index::delayTime, 0, 0.5f, 0.5f); // slot 1
    const auto tracks = f.editor->motionTracks();
    const auto menu = f.editor->buildEditMenu(tracks);
    // Clearing items are numbered 1000 plus the track's slot: cutoff in slot 0 gets 1000,
    // delayTime in slot 1 gets 1001, and 1002 does not exist with two tracks.
    EXPECT_EQ(findItem(menu, 1000).text, "CUTOFF");
    EXPECT_EQ(findItem(menu, 1001).text, "DELAYTIME");
    EXPECT_FALSE(findItem(menu, 1002).found);

    // The choice comes with the same track list the menu was built from, so 1001 still means the
    // track the user saw under that number.
    f.editor->editMenuResult(1001, tracks);
    // The request is a set of bits by parameter index, not by slot: slot 1 was chosen, but the bit
    // set is delayTime's. No block has run yet, so the request still stands while the display
    // already reports the clearing.
    EXPECT_EQ(p.performance.motionEraseRequest.load(), std::uint64_t{ 1 } << zendl::index::delayTime);
    EXPECT_EQ(f.editor->displayText(), "TRACK CLEARED");
}

// Each choice is one host gesture; choosing "Motion playback" twice returns it where it was.
TEST(EditorMenu, MotionPlaybackTwiceIsTwoGesturesAndReturns)
{
    // Counts how often a gesture is begun and ended on the parameter. It is declared before the
    // fixture and so outlives the parameter that holds a pointer to it.
    struct Gestures final : juce::AudioProcessorParameter::Listener
    {
        int begun = 0, ended = 0;
        void parameterValueChanged(int, float) override {}
        // The conditional yields the counter itself, not a copy, so the addition lands in
        // whichever of the two was picked.
        void parameterGestureChanged(int, bool starting) override { (starting ? begun : ended) += 1; }
    } gestures;

    EditorFixture f;
    auto* parameter = f.processor->parameters.getParameter("motionEnabled");
    const float before = parameter->getValue();
    parameter->addListener(&gestures);
    const auto tracks = f.editor->motionTracks();
    f.editor->editMenuResult(6, tracks);
    EXPECT_NE(parameter->getValue(), before);
    EXPECT_EQ(f.editor->displayText(), "MOTION PLAYBACK");
    f.editor->editMenuResult(6, tracks);
    EXPECT_EQ(parameter->getValue(), before);
    // Two choices give two complete gestures. One that was begun but never ended would leave a
    // host believing the control is still held.
    EXPECT_EQ(gestures.begun, 2);
    EXPECT_EQ(gestures.ended, 2);
    parameter->removeListener(&gestures);

    // Item 24 sets the delay mix to 40%, next to item 23 for 30%. The tolerance allows for the
    // rounding of a float on its way through the parameter.
    f.editor->editMenuResult(24, tracks);
    EXPECT_NEAR(f.processor->rawValues[zendl::index::delayMix]->load(), 0.4f, 1e-6f);
    EXPECT_EQ(f.editor->displayText(), "DELAY MIX\n40%");
}

namespace
{
// An item of the edit menu that switches one of the instance's options, which are not parameters.
struct InstanceOptionItem
{
    const char* name;
    int id;
    const char* text;
    // A pointer to member lets one test body work on either flag: the row names the flag and the
    // test applies it to its own processor's performance block.
    std::atomic<bool> zendl::Performance::*option;
    const char* shownOn;
    const char* shownOff;
};

// GoogleTest prints a failing case through this operator, so the report names the item.
std::ostream& operator<<(std::ostream& out, const InstanceOptionItem& item) { return out << item.name; }

// Counts the notices that saved state outside the parameters has changed. Parameter changes are
// ignored, so automation or a knob's own parameter cannot raise the count.
struct HostNotices final : juce::AudioProcessorListener
{
    int stateChanges = 0;
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override
    {
        stateChanges += details.nonParameterStateChanged ? 1 : 0;
    }
};

class InstanceOptionMenu : public ::testing::TestWithParam<InstanceOptionItem>
{
};
} // namespace

// GoogleTest joins these rows with the TEST_P below when the program runs, so it does not matter
// that they stand before it.
INSTANTIATE_TEST_SUITE_P(
    Items, InstanceOptionMenu,
    ::testing::Values(InstanceOptionItem{ "FollowHostTransport", 9, "Follow host transport", &zendl::Performance::followTransport,
                                          "FOLLOW HOST\nON", "FOLLOW HOST\nOFF" },
                      InstanceOptionItem{ "HighQualityOscillators", 10, "High-quality oscillators",
                                          &zendl::Performance::highQualityOscillators, "OSCILLATORS\nHIGH QUALITY",
                                          "OSCILLATORS\nSTANDARD" }),
    [](const auto& test) { return std::string(test.param.name); });

// The tick shows the option as the menu opens; choosing the item switches it, says so on the display and
// tells the host that its saved state changed, and choosing it again switches it back.
TEST_P(InstanceOptionMenu, TicksTogglesAndTellsTheHost)
{
    const auto& item = GetParam();
    EditorFixture f;
    // The member access binds tighter than the pointer-to-member operator, so this reads as
    // performance.*(item.option). It must be a reference, since an atomic cannot be copied.
    auto& option = f.processor->performance.*item.option;
    HostNotices notices;
    f.processor->addListener(&notices);
    for (const bool start : { false, true })
    {
        SCOPED_TRACE(start ? "from on" : "from off");
        // Set behind the editor's back, which sends no notice; the count below therefore comes
        // from the menu choice alone.
        option = start;
        const auto tracks = f.editor->motionTracks();
        const auto shown = findItem(f.editor->buildEditMenu(tracks), item.id);
        ASSERT_TRUE(shown.found);
        EXPECT_EQ(shown.text, item.text);
        EXPECT_EQ(shown.ticked, start);

        // The count is taken afresh in each pass, because the listener stays attached and the
        // previous pass has already added its own notices.
        const int before = notices.stateChanges;
        f.editor->editMenuResult(item.id, tracks);
        EXPECT_EQ(option.load(), !start);
        EXPECT_EQ(f.editor->displayText(), start ? item.shownOff : item.shownOn);
        EXPECT_EQ(notices.stateChanges, before + 1);
        EXPECT_EQ(findItem(f.editor->buildEditMenu(tracks), item.id).ticked, !start);

        f.editor->editMenuResult(item.id, tracks);
        EXPECT_EQ(option.load(), start);
    }
    f.processor->removeListener(&notices);
}

// The two options are apart: switching one leaves the other as it was.
TEST(EditorMenu, EachInstanceOptionItemSwitchesOnlyItsOwn)
{
    EditorFixture f;
    auto& p = *f.processor;
    EXPECT_TRUE(p.performance.highQualityOscillators.load()) << "a new instance";
    EXPECT_FALSE(p.performance.followTransport.load()) << "a new instance";
    const auto tracks = f.editor->motionTracks();
    // The options start out different, high quality on and host transport off, and end up swapped.
    // Checking both after each choice shows which item moved which flag.
    f.editor->editMenuResult(10, tracks);
    EXPECT_FALSE(p.performance.highQualityOscillators.load());
    EXPECT_FALSE(p.performance.followTransport.load());
    f.editor->editMenuResult(9, tracks);
    EXPECT_FALSE(p.performance.highQualityOscillators.load());
    EXPECT_TRUE(p.performance.followTransport.load());
}

TEST(Editor, OpeningThePresetLibraryEndsErasingAndReleasesHeldKeys)
{
    EditorFixture f;
    auto& p = *f.processor;
    p.performance.motionEraseMode = true;
    p.keyboardState.noteOn(1, 60, 1.0f);
    f.editor->lever.setValue(-0.5, juce::sendNotificationSync);

    f.editor->showPresetLibrary(false);
    // Opening the library takes the same care as closing the window: erase mode ends and the lever
    // returns to the centre, since the panel is about to be covered.
    EXPECT_FALSE(p.performance.motionEraseMode.load());
    EXPECT_EQ(p.performance.pitchLever.load(), 0.0f);
    ASSERT_NE(f.editor->browser, nullptr);
    EXPECT_TRUE(f.editor->browser->isVisible());
    // The library covers the whole editor, not just the scaled canvas.
    EXPECT_EQ(f.editor->browser->getBounds(), f.editor->getLocalBounds());

    // Calls what the library calls when a preset is picked. The name goes to the processor, so it
    // would outlast this window.
    f.editor->browser->onPresetChanged("Warm Pad");
    EXPECT_EQ(f.processor->getPatchName(), "Warm Pad") << "the name is the instance's, not the window's";
    EXPECT_EQ(f.editor->displayText(), "Warm Pad");
}

// "Load tuning...": a scale (with a mapping if chosen too) becomes the instance's tuning, the display
// names it and the host hears that its state changed; files that cannot be played are refused with
// their reason and leave the tuning in use; "Standard tuning" goes back.
TEST(EditorTuning, LoadingRefusingAndGoingBackToTheStandardTuning)
{
    EditorFixture f;
    HostNotices notices;
    f.processor->addListener(&notices);
    // TemporaryFile only picks an unused path; the folder itself is made by createDirectory() on
    // the next line.
    const juce::TemporaryFile folder;
    ASSERT_TRUE(folder.getFile().createDirectory());
    const auto scale = folder.getFile().getChildFile("nineteen.scl");
    const auto mapping = folder.getFile().getChildFile("a440.kbm");
    const auto broken = folder.getFile().getChildFile("broken.scl");
    // The header announces 19 notes. The loop writes 18 of them in cents, from 63.157895 for k = 1
    // to 1136.842105 for k = 18, and the octave "2/1" is added as the nineteenth when the file is
    // written.
    juce::String text = "! nineteen.scl\n19 equal steps to the octave\n19\n";
    for (int k = 1; k < 19; ++k)
        text << juce::String(1200.0 * k / 19.0, 6) << "\n";
    // As the files are: JUCE would otherwise write its own line ends.
    const auto write = [](const juce::File& file, const juce::String& content)
    { return file.replaceWithText(content, false, false, "\n"); };
    ASSERT_TRUE(write(scale, text + "2/1\n"));
    // In order: no key table, keys 0 to 127, the scale starting on key 60, key 69 as the reference
    // at 440 Hz, and no octave degree given.
    ASSERT_TRUE(write(mapping, "0\n0\n127\n60\n69\n440.0\n0\n"));
    ASSERT_TRUE(write(broken, "broken\n3\n100.0\n"));

    // The mapping is passed first on purpose: the files are told apart by what they are, not by
    // their order. Both together make one change of state.
    EXPECT_TRUE(f.editor->loadTuningFiles({ mapping, scale }));
    EXPECT_EQ(f.editor->displayText(), "TUNING\n19 equal steps to the octave");
    // The pair holds the text of the scale first and of the mapping second, kept exactly as
    // written.
    EXPECT_EQ(f.processor->tuningFiles().second, "0\n0\n127\n60\n69\n440.0\n0\n");
    EXPECT_EQ(notices.stateChanges, 1);
    const auto tracks = f.editor->motionTracks();
    EXPECT_FALSE(findItem(f.editor->buildEditMenu(tracks), 12).ticked);

    EXPECT_FALSE(f.editor->loadTuningFiles({ broken }));
    EXPECT_EQ(f.editor->displayText(), "TUNING REFUSED\nscale: the scale has 3 notes but lists 1");
    EXPECT_FALSE(f.editor->loadTuningFiles({ mapping }));
    EXPECT_EQ(f.editor->displayText(), "TUNING REFUSED\nno scale (.scl) chosen");
    EXPECT_EQ(f.processor->tuningFiles().first, text.toStdString() + "2/1\n") << "the tuning in use stays";

    f.editor->editMenuResult(12, tracks);
    EXPECT_EQ(f.editor->displayText(), "TUNING\nSTANDARD");
    // The standard tuning is held as an empty scale text.
    EXPECT_TRUE(f.processor->tuningFiles().first.empty());
    EXPECT_TRUE(findItem(f.editor->buildEditMenu(tracks), 12).ticked);
    // One notice for the load and one for going back. The two refusals in between added none, as
    // they changed nothing.
    EXPECT_EQ(notices.stateChanges, 2);
    f.processor->removeListener(&notices);
}

// A scale file in Latin-1, as many downloaded ones are: loaded or refused, the display quotes it in
// the characters it was written with, and the instance keeps it as UTF-8.
TEST(EditorTuning, ALatin1ScaleIsShownInItsOwnCharacters)
{
    EditorFixture f;
    const juce::TemporaryFile folder;
    ASSERT_TRUE(folder.getFile().createDirectory());
    const auto scale = folder.getFile().getChildFile("gamme.scl");
    const auto refused = folder.getFile().getChildFile("refusee.scl");
    // Written as byte escapes so that the source file's own encoding plays no part. A hex escape
    // swallows any hex digits after it; here a space, "g", "j" or a line end follows, which stops
    // it.
    const char accepted[] = "Gamme \xe0 cinq notes \xe9gales\n 5\n!\n 240.0\n 480.0\n 720.0\n 960.0\n 2/1\n";
    const char broken[] = "Gamme\n 1\n d\xe9j\xe0\n";
    // Raw bytes are written, because writing text would encode it as UTF-8 and lose the case being
    // tested. The size leaves out the literal's closing zero byte.
    ASSERT_TRUE(scale.replaceWithData(accepted, sizeof accepted - 1));
    ASSERT_TRUE(refused.replaceWithData(broken, sizeof broken - 1));

    EXPECT_TRUE(f.editor->loadTuningFiles({ scale }));
    EXPECT_EQ(f.editor->displayText(), juce::String(juce::CharPointer_UTF8("TUNING\nGamme \xc3\xa0 cinq notes \xc3\xa9gales")));
    // The bytes count, not the characters: "Gamme " takes six and the converted letter two, eight
    // in all. The single byte e0 has become c3 a0.
    EXPECT_EQ(f.processor->tuningFiles().first.substr(0, 8), "Gamme \xc3\xa0");

    EXPECT_FALSE(f.editor->loadTuningFiles({ refused }));
    // The refusal quotes the line that is not a pitch, so the conversion has to happen before the
    // file is judged.
    EXPECT_TRUE(f.editor->displayText().contains(juce::String(juce::CharPointer_UTF8("\"d\xc3\xa9j\xc3\xa0\""))))
        << f.editor->displayText();
}

// "Sync LFO rate to tempo" / "Sync delay time to tempo": ticked while on. Switched on, the knob starts
// on the note value nearest to what it played and the display names it; turned, it steps through the
// note values, resting on each one's own position, and leaves its parameter alone (the host may move
// that meanwhile); switched off, the knob is back on its parameter's Hz or seconds.
namespace
{
// One knob that can follow the tempo, with the menu item that switches it and the note value
// expected when its own value is converted.
struct SyncedKnobCase
{
    const char* name;
    int menuId;
    const char* parameterId;
    float ownValue;       // Hz or seconds
    const char* startsOn; // nearest at 120 bpm
    const char* label;
    bool fasterClockwise; // a rate: the longest value at the left end, as the knob turns faster clockwise
};

class EditorTempoSync : public ::testing::TestWithParam<SyncedKnobCase>
{
};
} // namespace

TEST_P(EditorTempoSync, TheMenuSwitchesItAndTheKnobStepsThroughTheNoteValues)
{
    const auto& c = GetParam();
    EditorFixture f;
    HostNotices notices;
    f.processor->addListener(&notices);
    set(*f.processor, c.parameterId, c.ownValue);
    auto* parameter = f.processor->parameters.getParameter(c.parameterId);
    // Read back from the parameter instead of taken from the row, so that the exact comparison
    // further down is not upset by rounding in the parameter's range.
    const float ownValue = parameter->convertFrom0to1(parameter->getValue());
    auto& sync = *f.editor->tempoSyncFor(c.parameterId);
    auto& slider = *f.knob(c.parameterId).slider;
    const auto tracks = f.editor->motionTracks();
    const auto item = findItem(f.editor->buildEditMenu(tracks), c.menuId);
    ASSERT_TRUE(item.found);
    EXPECT_FALSE(item.ticked);

    f.editor->editMenuResult(c.menuId, tracks);
    // The names are C strings, so they are compared by content; EXPECT_EQ would compare the
    // pointers.
    EXPECT_STREQ(zendl::noteValueName(sync.load()), c.startsOn);
    EXPECT_EQ(f.editor->displayText(), juce::String(c.label) + "\n" + c.startsOn);
    EXPECT_TRUE(findItem(f.editor->buildEditMenu(tracks), c.menuId).ticked);
    // The two items are 13 and 14, so 27 minus one gives the other.
    EXPECT_FALSE(findItem(f.editor->buildEditMenu(tracks), 27 - c.menuId).ticked) << "the other knob stays free";
    EXPECT_EQ(notices.stateChanges, 1);

    // Turned a little past the tenth value's position, it rests on that value.
    const double step = 1.0 / (zendl::noteValueCount - 1), tenth = c.fasterClockwise ? 1.0 - 9.0 * step : 9.0 * step;
    // The tenth value has index 9, nine steps from the left end for a delay and nine from the
    // right for a rate. A tenth of a step beyond it is still nearest to it, so the knob settles
    // back there.
    slider.setValue(slider.proportionOfLengthToValue(tenth + 0.1 * step), juce::sendNotificationSync);
    EXPECT_STREQ(zendl::noteValueName(sync.load()), "1/8.");
    EXPECT_EQ(f.editor->displayText(), juce::String(c.label) + "\n1/8.");
    EXPECT_NEAR(slider.valueToProportionOfLength(slider.getValue()), tenth, 1e-6);
    EXPECT_EQ(slider.getTextFromValue(slider.getValue()), "1/8.") << "what a screen reader hears";
    EXPECT_EQ(parameter->convertFrom0to1(parameter->getValue()), ownValue) << "the parameter keeps its own value";
    // The turn counts as one change, even though the knob was also moved back onto the value's own
    // position.
    EXPECT_EQ(notices.stateChanges, 2);

    // Clockwise the way the knob turns unsynced: a delay longer, a rate faster.
    const char* const shortest = "1/32t";
    const char* const longest = "4/1.";
    // The slider limits what it is given to its range, so 0 and a huge number reach the two ends
    // whatever that range is.
    slider.setValue(0.0, juce::sendNotificationSync);
    EXPECT_STREQ(zendl::noteValueName(sync.load()), c.fasterClockwise ? longest : shortest) << "the left end";
    slider.setValue(1.0e9, juce::sendNotificationSync);
    EXPECT_STREQ(zendl::noteValueName(sync.load()), c.fasterClockwise ? shortest : longest) << "the right end";

    const double shown = slider.getValue();
    parameter->setValueNotifyingHost(0.9f); // the host automates the parameter
    f.editor->refresh();
    EXPECT_EQ(slider.getValue(), shown) << "the knob stays on its note value";

    f.editor->editMenuResult(c.menuId, tracks);
    EXPECT_EQ(sync.load(), zendl::syncOff);
    EXPECT_EQ(f.editor->displayText(), juce::String(c.label) + "\nSYNC OFF");
    EXPECT_FALSE(findItem(f.editor->buildEditMenu(tracks), c.menuId).ticked);
    // The knob takes up the 0.9 that the host set while it was synced, not the value it had when
    // sync was switched on.
    EXPECT_NEAR(slider.valueToProportionOfLength(slider.getValue()), 0.9, 1e-6) << "back on the parameter";
    slider.setValue(slider.proportionOfLengthToValue(0.2), juce::sendNotificationSync);
    EXPECT_NEAR(parameter->getValue(), 0.2f, 1e-6f) << "the knob moves the parameter again";
    EXPECT_EQ(sync.load(), zendl::syncOff);
    f.processor->removeListener(&notices);
}

// At 120 bpm a quarter note lasts 0.5 s. An LFO at 4 Hz has a period of 0.25 s, exactly 1/8. A
// delay of 0.3 s lies 0.033 s from 1/4t (0.333 s) and 0.05 s from 1/8 (0.25 s), so it starts on
// 1/4t.
INSTANTIATE_TEST_SUITE_P(
    Knobs, EditorTempoSync,
    ::testing::Values(SyncedKnobCase{ "LfoRate", 13, "lfoRate", 4.0f, "1/8", "LFO RATE", true },
                      SyncedKnobCase{ "DelayTime", 14, "delayTime", 0.3f, "1/4t", "DELAY TIME", false }),
    [](const auto& info) { return std::string(info.param.name); });

// A sound loaded or INIT PATCH with the window open: the knobs follow its sync at the next refresh.
TEST(EditorTempoSync, AKnobFollowsTheSyncOfASoundLoadedMeanwhile)
{
    EditorFixture f;
    // A second processor supplies the patch, so the sync can reach the open window through the
    // patch data alone.
    auto source = makeProcessor();
    source->performance.lfoSync = zendl::parseNoteValue("1/2");
    juce::MemoryBlock patch;
    source->getPatchData(patch);

    auto& slider = *f.knob("lfoRate").slider;
    ASSERT_TRUE(f.processor->loadPatchData(patch.getData(), (int) patch.getSize(), true));
    f.editor->refresh();
    EXPECT_EQ(slider.getTextFromValue(slider.getValue()), "1/2");
    EXPECT_EQ(f.editor->knobValueText(f.knob("lfoRate")), "LFO RATE\n1/2");
    const auto delaySeconds = f.processor->parameters.getParameter("delayTime")->getCurrentValueAsText();
    // The expected seconds come from the parameter's own text, so the check holds whatever delay
    // time the patch brings.
    EXPECT_EQ(f.editor->knobValueText(f.knob("delayTime")), "DELAY TIME\n" + delaySeconds) << "not synced";

    f.processor->initPatch();
    f.editor->refresh();
    auto* rate = f.processor->parameters.getParameter("lfoRate");
    // INIT PATCH ends the sync as well, so the knob is back on the parameter's Hz.
    EXPECT_NEAR(slider.getValue(), rate->convertFrom0to1(rate->getValue()), 1e-6);
    EXPECT_EQ(f.editor->knobValueText(f.knob("lfoRate")), "LFO RATE\n1.00");

    // A window opened on a synced instance shows the note value from the start.
    f.processor->performance.delaySync = zendl::parseNoteValue("1/16");
    f.reopen();
    // Reopening destroyed the old editor, and the slider reference taken above with it, so the
    // knob is looked up again. No refresh is called: the new window must show the note value once
    // built.
    auto& delay = *f.knob("delayTime").slider;
    EXPECT_EQ(delay.getTextFromValue(delay.getValue()), "1/16");
}
TEST(EditorExpression, TheMenuSwitchesPerNoteExpressionAndTellsTheHost)
{
    EditorFixture f;
    HostNotices notices;
    f.processor->addListener(&notices);
    const auto tracks = f.editor->motionTracks();
    EXPECT_FALSE(findItem(f.editor->buildEditMenu(tracks), 15).ticked);

    f.editor->editMenuResult(15, tracks);
    EXPECT_EQ(f.editor->displayText(), "MPE\nON");
    // Switching on from the menu asks for the largest zone.
    EXPECT_EQ(f.processor->performance.expressionZone.load(), zendl::NoteExpression::maxMembers);
    EXPECT_TRUE(findItem(f.editor->buildEditMenu(tracks), 15).ticked);

    // The sign tells the zones apart, so the tick must depend on the value being other than 0, not
    // on its being positive. Choosing the item from here switches off instead of replacing the
    // zone.
    f.processor->performance.expressionZone.store(-6); // a controller's upper zone shows as on too
    EXPECT_TRUE(findItem(f.editor->buildEditMenu(tracks), 15).ticked);
    f.editor->editMenuResult(15, tracks);
    EXPECT_EQ(f.editor->displayText(), "MPE\nOFF");
    EXPECT_EQ(f.processor->performance.expressionZone.load(), 0);
    // One notice for each of the two choices; the value stored directly in between sent none.
    EXPECT_EQ(notices.stateChanges, 2);
    f.processor->removeListener(&notices);
}
