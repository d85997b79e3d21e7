/*
 * Builds the window's controls on one surface and connects them to the processor. Knobs, switches
 * and the keyboard octave go through parameter attachments, while play, record, motion erase and
 * pitch bend are loaded and stored directly in `processor.performance`. User actions report
 * through displayValue(), which replaces one shared status text. Closing the window and opening
 * the preset library both end a REC press, leave motion erase, release held notes and centre the
 * bend, because the processor would otherwise keep that state.
 */
#include "ZendlEditor.h"

juce::String voiceModeName(int button)
{
    // Choice 0 is the legacy poly/arp setting, which has no button of its own.
    const auto choices = juce::StringArray::fromTokens(
        juce::CharPointer_UTF8(zendl::controls[zendl::index::voiceMode].choices), "|", "");
    // Button 0 therefore takes choices[1]. StringArray returns an empty string for an index past
    // the end.
    return choices[button + 1].toUpperCase();
}

ZendlEditor::ZendlEditor(ZendlProcessor& owner)
    : juce::AudioProcessorEditor(owner), processor(owner), keyboard(owner.keyboardState),
      lever(juce::Slider::LinearHorizontal, juce::Slider::NoTextBox)
{
    setLookAndFeel(&look);
    surface.paintFunction = [this](juce::Graphics& g) { paintPanel(g); };
    // The canvas covers the surface edge to edge, so nothing behind it is painted for a repaint.
    surface.setOpaque(true);
    addAndMakeVisible(surface);

    // Later children lie in front of earlier ones, so where two controls overlap, the one added
    // later gets the press.
    addKnob("gain", "MASTER");
    addKnob("bpm", "TEMPO");
    addSwitch("octave1", 4);
    addSwitch("wave1", 3);
    addSwitch("octave2", 4);
    addSwitch("wave2", 3);
    addKnob("shape1", "VCO 1 SHAPE");
    addKnob("shape2", "VCO 2 SHAPE");
    addKnob("tune2", "VCO 2 PITCH");
    addKnob("level1", "VCO 1 LEVEL");
    addKnob("level2", "VCO 2 LEVEL");
    addKnob("noise", "NOISE LEVEL");
    addKnob("cutoff", "CUTOFF");
    addKnob("resonance", "RESONANCE");
    addKnob("egAmount", "FILTER EG INT");
    addSwitch("poles", 2);
    addSwitch("keyTrack", 3);
    const juce::String amp("AMP EG "), eg("EG ");
    for (const auto& [ampId, egId, stage] : { std::tuple{ "attack", "egAttack", "ATTACK" },
                                             std::tuple{ "decay", "egDecay", "DECAY" },
                                             std::tuple{ "sustain", "egSustain", "SUSTAIN" },
                                             std::tuple{ "release", "egRelease", "RELEASE" } })
    {
        // The joined label lives only until the end of this statement, which is enough because
        // addKnob() copies it into a juce::String.
        addKnob(ampId, (amp + stage).toRawUTF8());
        addKnob(egId, (eg + stage).toRawUTF8());
    }
    addKnob("lfoRate", "LFO RATE");
    addKnob("lfoDepth", "LFO INT");
    addKnob("delayTime", "DELAY TIME");
    addKnob("delayFeedback", "DELAY FEEDBACK");
    addKnob("gate", "SEQ / ARP GATE");
    addKnob("voiceDepth", "VOICE MODE DEPTH");

    for (auto* button : { &editButton, &writeButton })
        surface.addAndMakeVisible(*button);
    writeButton.setTooltip("Save patch");
    editButton.onClick = [this] { showEditMenu(); };
    writeButton.onClick = [this] { showPresetLibrary(true); };

    for (int i = 0; i < 8; ++i)
    {
        auto& button = modeButtons[(size_t) i];
        const auto name = voiceModeName(i);
        button.setButtonText(name);
        button.setName(name);
        // The eight buttons share one parameter; the index captured in onClick is what tells them
        // apart.
        button.getProperties().set("parameterId", "voiceMode");
        surface.addAndMakeVisible(button);
        button.setTooltip(name + ": use VOICE MODE DEPTH to adjust this mode");
        button.onClick = [this, i] { clickVoiceMode(i); };
    }

    addKnob("tune1", "VCO 1 PITCH");
    addKnob("crossMod", "CROSS MOD DEPTH");
    addKnob("pitchEg", "PITCH EG INT");
    for (const auto* id : { "sync", "ring" })
        addSwitch(id, 2);
    for (const auto* id : { "filterVelocity", "lfoWave", "lfoEgMod", "lfoTarget" })
        addSwitch(id, 3);
    addKnob("delayHighPass", "DELAY HI PASS");
    addSwitch("delayRouting", 3);

    surface.addAndMakeVisible(playButton);
    surface.addAndMakeVisible(recButton);
    playButton.setTooltip("Play / stop the 16-step sequence");
    recButton.setTooltip("Click REC to record. Hold REC for 0.5 s, release, then click controls to clear Motion. "
                         "Click REC or press Esc to exit. On a touchscreen keep REC held.");
    playButton.onClick = [this]
    {
        const bool playing = !processor.performance.sequencer.playing.load();
        processor.performance.sequencer.playing.store(playing);
        if (playing)
            displayValue("SEQUENCE\nPLAY");
        else
        {
            // Stopping also ends recording, so the next play does not record unless REC is pressed
            // again.
            processor.performance.sequencer.recording.store(false);
            displayValue("SEQUENCE\nSTOP");
        }
    };
    recButton.onClick = [this] { clickRec(); };
    recButton.onLongPress = [this](bool reached) { longPressRec(reached); };

    octaveButton.getProperties().set("keyboardOctave", true);
    octaveButton.setTooltip("Keyboard octave: click left to go down, right to go up; Shift-click goes down");
    surface.addAndMakeVisible(octaveButton);
    octaveAttachment = std::make_unique<juce::ParameterAttachment>(
        *processor.parameters.getParameter("keyboardOctave"), [this](float value) { showOctave(value); }, nullptr);
    octaveButton.onClick = [this] { clickOctave(); };
    // Calls showOctave() now, so the keyboard and the button texts start from the stored setting.
    octaveAttachment->sendInitialUpdate();

    lever.setName("PITCH LEVER");
    lever.setRange(-1.0, 1.0, 0.0);
    lever.setValue(0.0, juce::dontSendNotification);
    lever.setTooltip("Pitch bend +/-2 semitones - drag left/right; release returns to centre");
    // A wheel move has no mouse release to spring back from, so it would leave the bend off
    // centre.
    lever.setScrollWheelEnabled(false);
    lever.setDoubleClickReturnValue(true, 0.0);
    // This also runs for the spring back, which is how the processor receives the 0. A value of
    // -0.5 is stored as it is and displayed as -1.00.
    lever.onValueChange = [this]
    {
        const auto value = (float) lever.getValue();
        processor.performance.pitchLever.store(value);
        displayValue("PITCH BEND\n" + juce::String(value * 2.0f, 2));
    };
    surface.addAndMakeVisible(lever);
    surface.addAndMakeVisible(keyboard);

    setWantsKeyboardFocus(true);
    // Keyboard focus stays with the editor, so key presses still reach it after a control is
    // clicked. The loop covers just the children already on the surface, so it has to follow their
    // adding.
    for (auto* child : surface.getChildren())
    {
        child->setWantsKeyboardFocus(false);
        child->setMouseClickGrabsKeyboardFocus(false);
    }

    setupTablet();
    showTempoSync();
    // setSize() calls resized() at once, which lays out the controls, so they must exist by now.
    setSize(1080, 810);

    pointerWatch.moved = [this] { pointerMoved(); };
    // The second argument includes events from nested children, so moves over a knob are seen too.
    addMouseListener(&pointerWatch, true);
}

ZendlEditor::~ZendlEditor()
{
    // Must run while the controls are alive: ending a hold calls back into longPressRec().
    cancelRecPress();
    // Cancelling the press is not enough: a hold made with the mouse leaves erase mode on after
    // its release.
    processor.performance.motionEraseMode.store(false);
    // JUCE's keyboard releases the notes held by mouse or computer keys when it loses focus.
    keyboard.focusLost(juce::Component::focusChangedDirectly);
    processor.performance.pitchLever.store(0.0f);
    processor.handOver.windowStoppedServing();
    removeMouseListener(&pointerWatch);
    // The look is a member of this editor, so it has to be detached before it is destroyed.
    setLookAndFeel(nullptr);
}

//==============================================================================
void ZendlEditor::addKnob(const char* parameterId, const char* label)
{
    Knob knob;
    knob.slider = std::make_unique<MotionSlider>(juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    auto& slider = *knob.slider;
    const juce::String id(parameterId);
    const juce::String name = label != nullptr ? juce::String(label) : id;
    slider.interceptPress = [this, id] { return eraseMotionTouch(id); };
    slider.setName(name);
    slider.setTooltip(name + " - drag to adjust; double-click resets");
    slider.getProperties().set("parameterId", id);
    surface.addAndMakeVisible(slider);
    // A drag of 180 pixels covers the full range.
    slider.setMouseDragSensitivity(180);
    slider.setScrollWheelEnabled(false);
    // The attachment gives the slider its range, its current value and the default that a
    // double-click restores.
    knob.attachment =
        std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment>(processor.parameters, id, slider);
    parameterControls.push_back({ &slider, zendl::findControl(parameterId) });
    // The move hands over the unique_ptr and not the slider itself, so the pointer stored above
    // stays valid.
    knobs.push_back(std::move(knob));
    // Set last, so the attachment's first value is not announced as a change.
    const auto index = knobs.size() - 1;
    // The lambda keeps an index because later push_back calls may move the Knob objects, which
    // would leave a reference dangling.
    slider.onValueChange = [this, index]
    {
        takeSyncedKnob(knobs[index]);
        displayValue(knobValueText(knobs[index]));
    };
}

void ZendlEditor::addSwitch(const char* parameterId, int positions)
{
    auto control = std::make_unique<HardwareSwitch>(processor, parameterId, positions,
                                                    [this](const juce::String& text) { displayValue(text); });
    const juce::String id(parameterId);
    control->interceptPress = [this, id] { return eraseMotionTouch(id); };
    control->getProperties().set("parameterId", id);
    // Both oscillators' switches carry the same parameter names; a screen reader must tell them apart.
    if (id.endsWith("1") || id.endsWith("2"))
        control->setTitle("VCO " + id.getLastCharacters(1) + " " + control->getTitle());
    surface.addAndMakeVisible(*control);
    // The raw pointer is taken before the move below empties `control`.
    parameterControls.push_back({ control.get(), zendl::findControl(parameterId) });
    switches.push_back(std::move(control));
}

void ZendlEditor::displayValue(const juce::String& text)
{
    statusText = text;
    // Each new text restarts the time, so a knob being dragged keeps its latest value on display.
    statusUntil = now() + 3000.0;
    repaintCanvasState();
}

void ZendlEditor::clearSequence()
{
    // Only raises a request; no sequence data is changed here.
    processor.performance.clearSequenceRequested.store(true);
    stepEditMode = false;
    displayValue("SEQUENCE\nCLEARED");
}

void ZendlEditor::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xff111214));
}

void ZendlEditor::resized()
{
    // The browser is created on first use, so it is null during the constructor's setSize().
    if (browser != nullptr)
        browser->setBounds(getLocalBounds());
    layoutTablet();
}

//==============================================================================
void ZendlEditor::clickVoiceMode(int index)
{
    // A click claimed by the motion eraser must not change the mode as well.
    if (eraseMotionTouch("voiceMode"))
        return;
    auto* parameter = processor.parameters.getParameter("voiceMode");
    parameter->beginChangeGesture();
    // Choice 0 has no button, so button 0 writes 1. The gesture calls around this line let the
    // host treat the click as one complete edit.
    parameter->setValueNotifyingHost(parameter->convertTo0to1((float) (index + 1)));
    parameter->endChangeGesture();
    displayValue(modeButtons[(size_t) index].getName());
}

void ZendlEditor::clickRec()
{
    // In erase mode a click only leaves that mode; recording stays as it was.
    if (processor.performance.motionEraseMode.load())
    {
        setMotionEraseMode(false);
        return;
    }
    const bool recording = !processor.performance.sequencer.recording.load();
    processor.performance.sequencer.recording.store(recording);
    if (recording)
    {
        const bool playing = processor.performance.sequencer.playing.load();
        // Step editing starts only from a stopped sequence. While it plays, `stepEditMode` is left
        // unchanged.
        if (!playing)
            stepEditMode = true;
        displayValue(playing ? "REALTIME REC" : "STEP REC");
    }
    else
        displayValue("REC OFF");
}

void ZendlEditor::longPressRec(bool reached)
{
    // With a mouse the hold toggles erase mode, which lasts after the release so the pointer is
    // free to click controls. With touch it lasts while REC is held, and the release ends it.
    if (reached)
        setMotionEraseMode(recButton.touch ? true : !processor.performance.motionEraseMode.load());
    else if (recButton.touch)
        setMotionEraseMode(false);
}

void ZendlEditor::cancelRecPress()
{
    recButton.cancelPress();
}

void ZendlEditor::clickOctave()
{
    int direction = 1;
    // Shift takes precedence over the side that was clicked, so it goes down even on the right
    // half.
    if (shiftActive || juce::ModifierKeys::getCurrentModifiers().isShiftDown())
        direction = -1;
    else if (octaveButton.getMouseXYRelative().x < octaveButton.getWidth() / 2)
        direction = -1;
    auto* parameter = processor.parameters.getParameter("keyboardOctave");
    const int current = juce::roundToInt(parameter->convertFrom0to1(parameter->getValue()));
    // The choice stops at the ends instead of wrapping: at 4, a click on the right stays at 4 and
    // displays 2.
    const int choice = juce::jlimit(0, 4, current + direction);
    // The keyboard is not updated here: the parameter change reaches showOctave() through the
    // attachment, as a change from the host does.
    octaveAttachment->setValueAsCompleteGesture((float) choice);
    displayValue("KEYBOARD OCTAVE\n" + juce::String(choice - 2));
}

void ZendlEditor::showOctave(float value)
{
    const int choice = juce::roundToInt(value);
    // Choices 0 to 4 become octaves -2 to +2, so choice 2 is the unshifted keyboard.
    shownOctave = choice - 2;
    keyboard.setOctave(shownOctave);
    octaveButton.getProperties().set("octavePosition", choice);
    const auto text = "KEYBOARD OCTAVE " + juce::String(shownOctave);
    octaveButton.setName(text);
    octaveButton.setButtonText(text);
    octaveButton.repaint();
}

//==============================================================================
void ZendlEditor::showPresetLibrary(bool save)
{
    cancelRecPress();
    processor.performance.motionEraseMode.store(false);
    keyboard.focusLost(juce::Component::focusChangedDirectly);
    // Stored directly as well, because a lever already at 0 sends no notification from the
    // setValue() below.
    processor.performance.pitchLever.store(0.0f);
    lever.setValue(0.0, juce::sendNotificationSync);

    if (browser == nullptr)
    {
        browser = std::make_unique<PresetBrowser>(processor, PresetLibrary::defaultFile());
        // Added to the editor and not to the surface, so it can cover the panel and is not part of
        // the focus loop in the constructor. It starts hidden.
        addChildComponent(*browser);
        browser->onPresetChanged = [this](const juce::String& name)
        {
            processor.setPatchName(name);
            displayValue(name);
            surface.repaint();
        };
        // Returns the keyboard focus to the editor, so its keys work again after the browser
        // closes.
        browser->onClose = [this] { grabKeyboardFocus(); };
    }
    // A browser created just now has missed the earlier resized() calls, so its bounds are set
    // here.
    browser->setBounds(getLocalBounds());
    browser->open(save);
}
