/*
 * Feeds synthetic mouse events straight into the window's on-screen controls and checks the effect
 * on parameters, MIDI keyboard state, callbacks and accessibility text. Small helpers build a
 * control with bounds and visibility set, then press, drag and release it by calling its mouse
 * handlers directly, and timers are advanced by calling their callback, so no test waits for real
 * time. The switch, record key, knob and octave tests are table-driven: a case struct holds the
 * input and the expected result, and its name becomes the test's suffix. Where a control works on
 * a parameter or shared state, that state comes from a processor made fresh in the test.
 */
#include "WindowTestSupport.h"

#include "ProcessorFixture.h"
#include "window/HardwareKeyboard.h"
#include "window/HardwareSwitch.h"
#include "window/MotionSlider.h"
#include "window/PitchLever.h"
#include "window/RecordButton.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
// Calls the handler directly, so a point outside the bounds is delivered as well. The click count
// travels in the event; 2 marks the second press of a double-click.
void press(juce::Component& component, juce::Point<float> at, int clicks = 1)
{
    component.mouseDown(mouseAt(component, at, clicks));
}

void release(juce::Component& component, juce::Point<float> at, int clicks = 1)
{
    component.mouseUp(mouseAt(component, at, clicks));
}

// Bounds have to be set beforehand, because the point is the centre of the local bounds: a 40 by
// 100 control is clicked at (20, 50).
void click(juce::Component& component)
{
    const auto centre = component.getLocalBounds().getCentre().toFloat();
    press(component, centre);
    release(component, centre);
}

struct GestureCounter final : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged(int, float) override {}
    // The conditional yields the counter itself rather than a copy, so each call increments
    // exactly one of the two.
    void parameterGestureChanged(int, bool starting) override { ++(starting ? begins : ends); }
    int begins = 0;
    int ends = 0;
};

// Shift held for the lifetime of the object, as JUCE records it before delivering a click.
struct ShiftHeld
{
    // The flags are saved even when nothing is held, which lets the destructor restore them
    // unconditionally.
    explicit ShiftHeld(bool held) : saved(juce::ModifierKeys::currentModifiers)
    {
        if (held)
            juce::ModifierKeys::currentModifiers = saved.withFlags(juce::ModifierKeys::shiftModifier);
    }
    // The modifiers are global to the process, so a Shift left set here would reverse the clicks
    // of later tests.
    ~ShiftHeld() { juce::ModifierKeys::currentModifiers = saved; }
    juce::ModifierKeys saved;
};

// The callback keeps a reference to the vector, so the vector must still exist whenever the switch
// reports a value.
std::unique_ptr<HardwareSwitch> makeSwitch(ZendlProcessor& processor, const char* id, int positions,
                                           std::vector<juce::String>& texts)
{
    auto control = std::make_unique<HardwareSwitch>(processor, id, positions,
                                                    [&texts](const juce::String& text) { texts.push_back(text); });
    control->setBounds(0, 0, 40, 100);
    // A juce::Button enters its down state only while it is visible, so a hidden control would not
    // behave as a pressed one.
    control->setVisible(true);
    return control;
}
} // namespace

// Two ways to ask for the reverse direction: the modifier key held during the click, or the
// control's own "shifted" property.
enum class Shift
{
    none,
    key,
    property
};

struct SwitchCase
{
    // GoogleTest appends this to the test name, so it must be unique within the suite and hold
    // only letters, digits and underscores.
    const char* name;
    const char* id;
    int positions;
    // Normalised, like the expected value: position k of n lies at k / (n - 1), so four positions
    // sit at 0, 1/3, 2/3 and 1.
    float start;
    Shift shift;
    float expected;
    const char* text; // UTF-8
};

class SwitchStepping : public ::testing::TestWithParam<SwitchCase>
{
};

TEST_P(SwitchStepping, ClickStepsOnePositionAsOneGestureAndReportsTheValue)
{
    const auto& c = GetParam();
    auto processor = makeProcessor();
    std::vector<juce::String> texts;
    auto control = makeSwitch(*processor, c.id, c.positions, texts);
    auto* parameter = processor->parameters.getParameter(c.id);
    // Set after the switch exists but before the listener is attached. The text list must end with
    // exactly one entry, so a report caused by this change would fail the test.
    parameter->setValueNotifyingHost(c.start);
    // Written in every case, so the property is explicitly false when the reverse direction comes
    // from the key or is not wanted.
    control->getProperties().set("shifted", c.shift == Shift::property);

    GestureCounter gestures;
    parameter->addListener(&gestures);
    {
        const ShiftHeld shift(c.shift == Shift::key);
        click(*control);
    }
    // The counter is destroyed before the processor, so it has to be unregistered first or the
    // parameter would keep a dangling listener.
    parameter->removeListener(&gestures);

    EXPECT_NEAR(parameter->getValue(), c.expected, 1e-6f);
    EXPECT_EQ(gestures.begins, 1);
    EXPECT_EQ(gestures.ends, 1);
    const auto expectedText = juce::String::fromUTF8(c.text);
    // Stops the test here when nothing was reported, since the next line reads the first element.
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], expectedText);
    // The switch shows the new value as its text and name, as the host's own changes do.
    EXPECT_EQ(control->getButtonText(), expectedText);
    EXPECT_EQ(control->getName(), expectedText);
}

// With four positions, 1.0 is index 3: a step on wraps to index 0, and a step back gives index 2,
// or 2/3. A step back from index 0 wraps to index 3, or 1.0. With two positions, both directions
// toggle. For the continuous parameter at 0.3, the step starts from index 1 of 3, so it lands on
// 1.0 going on and 0.0 going back.
INSTANTIATE_TEST_SUITE_P(
    HardwareSwitch, SwitchStepping,
    ::testing::Values(SwitchCase{ "fourPositionsWrapToFirst", "octave1", 4, 1.0f, Shift::none, 0.0f,
                                  "Octave: 16\xe2\x80\xb2" },
                      SwitchCase{ "fourPositionsShiftClickGoesBack", "octave1", 4, 1.0f, Shift::key, 2.0f / 3.0f,
                                  "Octave: 4\xe2\x80\xb2" },
                      SwitchCase{ "shiftFunctionsWrapFirstToLast", "octave1", 4, 0.0f, Shift::property, 1.0f,
                                  "Octave: 2\xe2\x80\xb2" },
                      SwitchCase{ "threePositionsStepOn", "wave1", 3, 0.0f, Shift::none, 0.5f, "Wave: Triangle" },
                      SwitchCase{ "twoPositionsToggleOn", "poles", 2, 0.0f, Shift::none, 1.0f, "Slope: 4-pole" },
                      SwitchCase{ "twoPositionsShiftToggleOff", "poles", 2, 1.0f, Shift::key, 0.0f, "Slope: 2-pole" },
                      // A continuous parameter set by the host between positions counts as the nearest one:
                      // 0.3 of 0..2 rounds to 1.
                      SwitchCase{ "continuousBetweenPositionsStepsOn", "keyTrack", 3, 0.3f, Shift::none, 1.0f,
                                  "Key track: 1.0000000" },
                      SwitchCase{ "continuousBetweenPositionsStepsBack", "keyTrack", 3, 0.3f, Shift::key, 0.0f,
                                  "Key track: 0.0000000" }),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(HardwareSwitch, SwallowedPressNeverClicks)
{
    auto processor = makeProcessor();
    std::vector<juce::String> texts;
    auto control = makeSwitch(*processor, "wave1", 3, texts);
    auto* parameter = processor->parameters.getParameter("wave1");
    bool eraserWantsIt = true;
    // The flag is captured by reference, so changing it later alters the answer without installing
    // a new callback.
    control->interceptPress = [&] { return eraserWantsIt; };

    const auto centre = control->getLocalBounds().getCentre().toFloat();
    press(*control, centre);
    // The mark lasts from the refused press until its release, so the drag and release in between
    // belong to the same refused press.
    EXPECT_TRUE(control->pressIntercepted);
    EXPECT_NE(control->getState(), juce::Button::buttonDown);
    // A drag within the bounds would normally keep a button down; here it must not revive the
    // refused press.
    control->mouseDrag(mouseAt(*control, centre + juce::Point<float>(0.0f, 5.0f)));
    release(*control, centre);
    EXPECT_FALSE(control->pressIntercepted);
    EXPECT_EQ(control->getState(), juce::Button::buttonNormal);
    // The step asks too, so a click that arrives another way (a screen reader's press) is refused.
    control->onClick();
    // Relies on the parameter starting at its first position. The comparison is exact because
    // nothing may have written to it.
    EXPECT_EQ(parameter->getValue(), 0.0f);
    EXPECT_TRUE(texts.empty());

    // The same control works again once the press is no longer claimed: one step of three
    // positions goes from 0 to 0.5.
    eraserWantsIt = false;
    click(*control);
    EXPECT_NEAR(parameter->getValue(), 0.5f, 1e-6f);
}

struct RecCase
{
    const char* name;
    // Whether the timer's tick is delivered before the release.
    bool held;
    bool releasedInside;
    int clicks;
    // The reports expected in order: true when the hold starts, false when it ends.
    std::vector<bool> longPresses;
};

// A REC key that counts its clicks and records the holds it reports.
struct RecordKeyRig
{
    RecordButton rec{ "SEQUENCER REC" };
    int clicks = 0;
    std::vector<bool> longPresses;

    RecordKeyRig()
    {
        rec.setBounds(0, 0, 80, 50);
        rec.setVisible(true);
        // Both callbacks capture this, so a rig has to stay where it was built; a copy or move
        // would leave them pointing at the old object.
        rec.onClick = [this] { ++clicks; };
        rec.onLongPress = [this](bool started) { longPresses.push_back(started); };
    }
};

class RecordKey : public ::testing::TestWithParam<RecCase>
{
};

// Each case presses, optionally lets the half second pass, drags out of the key and releases
// inside or outside. Afterwards the key must be fully idle whichever path was taken.
TEST_P(RecordKey, ClickOrHoldTellsApartByHalfASecond)
{
    const auto& c = GetParam();
    RecordKeyRig rig;
    auto& rec = rig.rec;
    auto& clicks = rig.clicks;
    auto& longPresses = rig.longPresses;

    press(rec, { 40.0f, 25.0f });
    EXPECT_TRUE(rec.isTimerRunning());
    // The interval is in milliseconds, so 500 is the half second that separates a click from a
    // hold.
    EXPECT_EQ(rec.getTimerInterval(), 500);
    EXPECT_EQ(rec.getState(), juce::Button::buttonDown);

    if (c.held)
    {
        // The timer's tick is the half second passing; the hold is reported at that moment.
        rec.timerCallback();
        EXPECT_EQ(longPresses, std::vector<bool>{ true });
        EXPECT_TRUE(rec.longPressed);
    }

    // The key is 80 wide, so x = 200 is well outside. The short press released inside still has to
    // click, so leaving the key during the press does not forfeit the click.
    rec.mouseDrag(mouseAt(rec, { 200.0f, 25.0f }));
    // (60, 30) lies inside the 80 by 50 key and (120, 25) beyond its right edge.
    release(rec, c.releasedInside ? juce::Point<float>(60.0f, 30.0f) : juce::Point<float>(120.0f, 25.0f));
    EXPECT_EQ(clicks, c.clicks);
    EXPECT_EQ(longPresses, c.longPresses);
    EXPECT_FALSE(rec.isTimerRunning());
    EXPECT_FALSE(rec.pressed);
    EXPECT_FALSE(rec.longPressed);
    EXPECT_EQ(rec.getState(), juce::Button::buttonNormal);

    // A tick that was already due when the key came up reports nothing.
    rec.timerCallback();
    EXPECT_EQ(longPresses, c.longPresses);
}

// Covers the four combinations of held and release position. The position matters for a short
// press alone: a hold reports its start and end either way and never clicks.
INSTANTIATE_TEST_SUITE_P(
    RecordButton, RecordKey,
    ::testing::Values(RecCase{ "shortReleasedInsideClicks", false, true, 1, {} },
                      RecCase{ "shortReleasedOutsideDoesNothing", false, false, 0, {} },
                      RecCase{ "heldReportsStartAndEndWithoutClick", true, true, 0, { true, false } },
                      RecCase{ "heldReleasedOutsideEndsTheSame", true, false, 0, { true, false } }),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(RecordButton, CancelEndsAHoldLikeARelease)
{
    RecordKeyRig rig;
    auto& rec = rig.rec;
    auto& clicks = rig.clicks;
    auto& longPresses = rig.longPresses;

    press(rec, { 40.0f, 25.0f });
    // Cancelled before the tick, the press never became a hold, so there is no start to report and
    // no end either.
    rec.cancelPress();
    EXPECT_TRUE(longPresses.empty());
    EXPECT_FALSE(rec.isTimerRunning());

    press(rec, { 40.0f, 25.0f });
    rec.timerCallback();
    // Cancelled after the tick, the start has already been reported, so the cancel must deliver
    // the matching end or the receiver would believe the hold continues.
    rec.cancelPress();
    EXPECT_EQ(longPresses, (std::vector<bool>{ true, false }));
    EXPECT_FALSE(rec.pressed);
    EXPECT_EQ(rec.getState(), juce::Button::buttonNormal);

    // The release that follows a cancel neither clicks nor reports the hold again.
    release(rec, { 40.0f, 25.0f });
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(longPresses.size(), 2u);
}

struct KnobCase
{
    const char* name;
    bool intercepted;
};

class KnobPress : public ::testing::TestWithParam<KnobCase>
{
};

// The same gestures run twice, once refused and once free. The free case shows that the drag and
// double-click really would change the value, so the refused case cannot pass by accident.
TEST_P(KnobPress, SwallowedPressNeitherMovesNorResets)
{
    const auto& c = GetParam();
    auto processor = makeProcessor();
    MotionSlider knob(juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    knob.setBounds(0, 0, 100, 100);
    knob.setVisible(true);
    // The distance in pixels for the full range. In JUCE's ordinary drag mode the 40 pixel upward
    // drag below adds about 40 / 180 = 0.22, taking 0.3 to roughly 0.52, well past the 0.35
    // checked.
    knob.setMouseDragSensitivity(180);
    // Declared after the knob so that it is destroyed first and detaches while the knob still
    // exists. It also gives the slider the parameter's default as its double-click value.
    juce::AudioProcessorValueTreeState::SliderAttachment attachment(processor->parameters, "cutoff", knob);
    auto* parameter = processor->parameters.getParameter("cutoff");
    parameter->setValueNotifyingHost(0.3f);
    // Read after the parameter is set, because the attachment has by then moved the knob to match
    // 0.3.
    const auto before = knob.getValue();
    knob.interceptPress = [&] { return c.intercepted; };

    const juce::Point<float> centre(50.0f, 50.0f);
    press(knob, centre);
    knob.mouseDrag(
        mouseAt(knob, { 50.0f, 10.0f }, 1, juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier), true));
    release(knob, { 50.0f, 10.0f });
    if (c.intercepted)
    {
        EXPECT_EQ(knob.getValue(), before);
        EXPECT_NEAR(parameter->getValue(), 0.3f, 1e-6f);
    }
    else
    {
        EXPECT_GT(knob.getValue(), before);
        EXPECT_GT(parameter->getValue(), 0.35f);
    }

    // JUCE's order for a double-click: down, up, down, up, then the double-click.
    press(knob, centre, 2);
    release(knob, centre, 2);
    knob.mouseDoubleClick(mouseAt(knob, centre, 2));
    // The double-click arrives after the second release, so the refusal has to outlast that
    // release for the value to stay at 0.3. When free, the knob goes from its dragged position to
    // the default.
    const auto expected = c.intercepted ? 0.3f : parameter->getDefaultValue();
    EXPECT_NEAR(parameter->getValue(), expected, 1e-6f);
    EXPECT_FALSE(knob.pressIntercepted);
}

INSTANTIATE_TEST_SUITE_P(MotionSlider, KnobPress,
                         ::testing::Values(KnobCase{ "interceptedByTheEraser", true }, KnobCase{ "free", false }),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(PitchLever, SpringsBackToCentreOnReleaseAndFocusLoss)
{
    auto processor = makeProcessor();
    PitchLever lever(juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    lever.setRange(-1.0, 1.0);
    lever.setBounds(0, 0, 200, 50);
    lever.setVisible(true);
    // This is the test's one path from the lever to the processor, so the return to centre has to
    // notify. A silent reset would leave the processor's value bent and fail the checks below.
    lever.onValueChange = [&] { processor->performance.pitchLever = (float) lever.getValue(); };

    press(lever, { 100.0f, 25.0f });
    lever.mouseDrag(
        mouseAt(lever, { 190.0f, 25.0f }, 1, juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier), true));
    // On a 200 wide lever, x = 190 is close to the right end. The loose 0.5 limit leaves room for
    // the slider's margins while proving the lever moved before it springs back.
    ASSERT_GT(lever.getValue(), 0.5);
    EXPECT_GT(processor->performance.pitchLever.load(), 0.5f);
    release(lever, { 190.0f, 25.0f });
    EXPECT_EQ(lever.getValue(), 0.0);
    EXPECT_EQ(processor->performance.pitchLever.load(), 0.0f);

    press(lever, { 100.0f, 25.0f });
    lever.mouseDrag(
        mouseAt(lever, { 10.0f, 25.0f }, 1, juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier), true));
    ASSERT_LT(processor->performance.pitchLever.load(), -0.5f);
    // Called in mid-drag with no release, as when the window loses focus and the mouse-up never
    // reaches the lever.
    lever.focusLost(juce::Component::focusChangedDirectly);
    EXPECT_EQ(processor->performance.pitchLever.load(), 0.0f);
}

struct OctaveCase
{
    const char* name;
    int octave;
    // The expected lowest note is 48 + 12 * octave: -2 gives 24, 0 gives 48 and 2 gives 72.
    int lowest;
};

class KeyboardOctave : public ::testing::TestWithParam<OctaveCase>
{
};

TEST_P(KeyboardOctave, ShowsThreeOctavesFromItsC)
{
    const auto& c = GetParam();
    juce::MidiKeyboardState state;
    HardwareKeyboard keyboard(state);
    keyboard.setOctave(c.octave);
    EXPECT_EQ(keyboard.getRangeStart(), c.lowest);
    // The upper end is inclusive, so 36 semitones above the lowest C is the C that closes the
    // third octave.
    EXPECT_EQ(keyboard.getRangeEnd(), c.lowest + 36);
    EXPECT_EQ(keyboard.getLowestVisibleKey(), c.lowest);
}

INSTANTIATE_TEST_SUITE_P(HardwareKeyboard, KeyboardOctave,
                         ::testing::Values(OctaveCase{ "twoDown", -2, 24 }, OctaveCase{ "centre", 0, 48 },
                                           OctaveCase{ "twoUp", 2, 72 }),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

namespace
{
std::unique_ptr<HardwareKeyboard> makeKeyboard(juce::MidiKeyboardState& state)
{
    auto keyboard = std::make_unique<HardwareKeyboard>(state);
    keyboard->setBounds(0, 0, 440, 100);
    // Three octaves and the closing C have 3 * 7 + 1 = 22 white keys, and 22 * 20 fills the 440
    // width exactly.
    keyboard->setKeyWidth(20.0f);
    keyboard->setVisible(true);
    keyboard->getProperties().set("tablet", true);
    return keyboard;
}

// Low on a white key, below the black keys.
juce::Point<float> onWhiteKey(const HardwareKeyboard& keyboard, int note)
{
    // The note must be a white key. The fixed height of 90 fits the 100 high keyboard from
    // makeKeyboard.
    return { keyboard.getRectangleForKey(note).getCentreX(), 90.0f };
}
} // namespace

TEST(HardwareKeyboard, OctaveChangeReleasesANoteHeldOnScreen)
{
    auto processor = makeProcessor();
    HeadlessWindow window({ 0, 0, 440, 100 });
    auto* keyboard = makeKeyboard(processor->keyboardState).release();
    window.addAndMakeVisible(keyboard);

    press(*keyboard, onWhiteKey(*keyboard, 60));
    ASSERT_TRUE(processor->keyboardState.isNoteOn(1, 60));

    // Re-selecting the octave already shown keeps the note.
    keyboard->setOctave(0);
    EXPECT_TRUE(processor->keyboardState.isNoteOn(1, 60));

    // The new range runs from 60 to 96, so note 60 is still on screen but under a different key.
    // The note must be released all the same, or the key being held would no longer match what
    // sounds.
    keyboard->setOctave(1);
    EXPECT_FALSE(processor->keyboardState.isNoteOn(1, 60));
    EXPECT_EQ(keyboard->getMidiChannel(), 1);
}

TEST(HardwareKeyboard, LatchedNoteIsDrawnDown)
{
    juce::MidiKeyboardState state;
    auto keyboard = makeKeyboard(state);
    std::array<bool, 128> latched{};
    latched[60] = true;
    // Held notes are handed over separately from the MIDI state; the state is checked below to be
    // off, so the tint can come from this array alone.
    keyboard->setHeldNotes(latched);

    const auto image = snapshot(*keyboard);
    // Samples one pixel of a rendered image, so it works for white keys alone. An untinted key
    // fails the green limit.
    const auto tinted = [&](int note)
    {
        const auto p = onWhiteKey(*keyboard, note).toInt();
        // White keys are near white; the down tint pulls green and blue well below red.
        const auto colour = image.getPixelAt(p.x, p.y);
        return colour.getGreen() < 200 && colour.getRed() > 200;
    };
    EXPECT_FALSE(state.isNoteOn(1, 60));
    EXPECT_TRUE(tinted(60));
    EXPECT_FALSE(tinted(62));
    // The keys stop 2 pixels short of the keyboard's lower edge, where the black ground shows.
    EXPECT_EQ(image.getPixelAt((int) onWhiteKey(*keyboard, 62).x, 99), juce::Colours::black);
}

TEST(Accessibility, ControlsNameThemselvesAndTheirValue)
{
    // Each control is asked the way a screen reader asks: through JUCE's handler for a control in a
    // window.
    auto processor = makeProcessor();
    HeadlessWindow window({ 0, 0, 800, 200 });
    // The control is added to the window before the query because JUCE returns no handler for a
    // component without a native window. The handler belongs to the control, so the reference is
    // valid only while the control lives.
    const auto handlerOf = [&](juce::Component* control) -> juce::AccessibilityHandler&
    {
        window.addAndMakeVisible(control);
        auto* handler = control->getAccessibilityHandler();
        EXPECT_NE(handler, nullptr) << control->getName();
        return *handler;
    };
    const auto valueOf = [](juce::AccessibilityHandler& handler)
    {
        auto* value = handler.getValueInterface();
        // The placeholder turns a missing value interface into a readable mismatch instead of a
        // null access.
        return value != nullptr ? value->getCurrentValueAsString() : juce::String("(no value)");
    };

    std::vector<juce::String> texts;
    auto* waveSwitch = makeSwitch(*processor, "wave1", 3, texts).release();
    // 1.0 is the last of the three positions. The title stays the bare control name, while the
    // value carries the full text of the current position.
    processor->parameters.getParameter("wave1")->setValueNotifyingHost(1.0f);
    auto& switchHandler = handlerOf(waveSwitch);
    EXPECT_EQ(switchHandler.getRole(), juce::AccessibilityRole::button);
    EXPECT_EQ(switchHandler.getTitle(), "Wave");
    EXPECT_EQ(valueOf(switchHandler), "Wave: Square");
    EXPECT_EQ(switchHandler.getHelp(), "Wave - click to switch; Shift-click reverses");
    EXPECT_TRUE(switchHandler.getActions().contains(juce::AccessibilityActionType::press));

    auto* rec = new RecordButton("SEQUENCER REC");
    rec->setToggleState(true, juce::dontSendNotification);
    auto& recHandler = handlerOf(rec);
    EXPECT_EQ(recHandler.getTitle(), "SEQUENCER REC");
    EXPECT_EQ(valueOf(recHandler), "On");

    auto* keyboard = makeKeyboard(processor->keyboardState).release();
    std::array<bool, 128> latched{};
    latched[64] = true;
    keyboard->setHeldNotes(latched);
    auto& keyboardHandler = handlerOf(keyboard);
    EXPECT_EQ(keyboardHandler.getTitle(), "Playable keyboard");
    // Note 48 is named C2 here, so 84 is C5 and the latched 64 is E3. A latched note counts as
    // down although no key was pressed.
    EXPECT_EQ(valueOf(keyboardHandler), "C2 to C5; down: E3");

    // Knobs and the lever keep JUCE's slider handler; the label becomes the title.
    auto* knob = new MotionSlider(juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    knob->setName("CUTOFF");
    knob->setTextValueSuffix(" Hz");
    // The step of 1.0 makes the slider print whole numbers, hence "440 Hz" without decimals.
    knob->setRange(20.0, 20000.0, 1.0);
    knob->setValue(440.0);
    auto& knobHandler = handlerOf(knob);
    EXPECT_EQ(knobHandler.getTitle(), "CUTOFF");
    EXPECT_EQ(valueOf(knobHandler), "440 Hz");

    auto* lever = new PitchLever(juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    lever->setRange(-1.0, 1.0);
    lever->setName("PITCH LEVER");
    lever->setValue(-0.5);
    auto& leverHandler = handlerOf(lever);
    EXPECT_EQ(leverHandler.getTitle(), "PITCH LEVER");
    // The spoken value is in semitones rather than the lever's raw position: -0.5 reads as -1.00.
    EXPECT_EQ(valueOf(leverHandler), "-1.00 semitones");
}
