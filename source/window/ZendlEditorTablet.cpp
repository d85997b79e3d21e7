// The tablet arrangement: what the set-up adds to the editor, where the layout puts every control
// and the 20 Hz refresh of the step and voice-mode buttons.

#include "TabletLayout.h"
#include "ZendlEditor.h"

namespace
{
// Stores where the visible face lies inside the component, in fractions of its size and not in
// pixels, for the drawing code to read back.
void setFace(juce::Component& control, juce::Rectangle<float> face)
{
    auto& properties = control.getProperties();
    properties.set("faceX", face.getX());
    properties.set("faceY", face.getY());
    properties.set("faceW", face.getWidth());
    properties.set("faceH", face.getHeight());
}

// The component's bounds come from the touch area, which is larger than the face that is drawn, so
// a finger may land a little beside it. Making the control visible undoes the hiding at the start
// of layoutTablet.
void placeControl(juce::Component& control, juce::Rectangle<float> face, juce::Rectangle<float> touchArea, double sx,
                  double sy)
{
    const auto placement = zendl::tablet::place(touchArea, face, sx, sy);
    control.setBounds(placement.bounds);
    setFace(control, placement.faceFractions);
    control.setVisible(true);
}

// MIDI note names with sharps, middle C (60) being "C3".
juce::String noteName(int note)
{
    return juce::MidiMessage::getMidiNoteName(note, true, true, 3);
}
} // namespace

// Unpacks up to four notes from a step, one every 14 bits, each in the low 8 bits of its slot. A
// field holds the note plus 1, so that 0 can mean an empty slot: 61 is note 60, C3. A rest gives
// an empty text, which refreshTablet relies on.
juce::String stepNotesText(std::uint64_t word)
{
    juce::StringArray names;
    for (int slot = 0; slot < 4; ++slot)
    {
        const int field = (int) ((word >> (14 * slot)) & 0xff);
        if (field != 0)
            names.add(noteName(field - 1));
    }
    return names.joinIntoString(" ");
}

// The order matters: everything is added to the surface before the loop that tags its children,
// and the first refresh comes last, when all the controls exist.
void ZendlEditor::setupTablet()
{
    addKnob("delayMix", "DELAY MIX");

    for (int i = 0; i < 16; ++i)
    {
        auto& button = stepButtons[(size_t) i];
        button.setName("Sequence step " + juce::String(i + 1));
        button.setButtonText(juce::String(i + 1));
        surface.addAndMakeVisible(button);
        button.onClick = [this, i]
        {
            // Only a request: the step lights up when refreshTablet finds that the sequencer's own
            // position has moved there.
            processor.performance.sequencer.selectStepRequest.store(i);
            stepEditMode = true;
            displayValue("STEP " + juce::String(i + 1) + "\nREC TO ENTER NOTES");
        };
    }

    for (auto* button : { &tieButton, &clearButton, &initButton, &loadButton, &holdButton })
        surface.addAndMakeVisible(*button);
    holdButton.setName("HOLD");
    holdButton.setTooltip("Hold notes after releasing keys; switch off to release them");
    holdButton.onClick = [this]
    {
        const bool on = !processor.performance.hold.load();
        processor.performance.hold.store(on);
        // Set here so that the button answers at once; refreshTablet keeps it in step when hold
        // changes elsewhere.
        holdButton.setToggleState(on, juce::dontSendNotification);
        displayValue(on ? "HOLD ON" : "HOLD OFF");
    };
    tieButton.onClick = [this]
    {
        processor.performance.sequencer.tieRequested.store(true);
        displayValue("TIE\nSELECTED STEP");
    };
    clearButton.onClick = [this] { clearSequence(); };
    initButton.onClick = [this]
    {
        processor.initPatch();
        displayValue("INIT PATCH");
    };
    loadButton.onClick = [this] { loadPatch(); };

    editButton.getProperties().set("displayControl", true);
    editButton.setTooltip("Patch display / Gate, Motion and Panic menu");

    // Reaches only what is a child by now, so a control added later would miss the tag. Refusing
    // the focus leaves it with the editor, whose keyPressed feeds the keyboard; a click on a knob
    // would otherwise take it away.
    for (auto* child : surface.getChildren())
    {
        child->getProperties().set("tablet", true);
        child->setWantsKeyboardFocus(false);
        child->setMouseClickGrabsKeyboardFocus(false);
    }
    keyboard.colourChanged(); // now drawn as a panel keyboard, which is opaque

    lever.setSliderStyle(juce::Slider::LinearHorizontal);
    lever.setMouseDragSensitivity(180);

    setResizable(true, false);
    setResizeLimits(640, 480, 4096, 4096);

    viewport = std::make_unique<juce::Viewport>();
    addAndMakeVisible(*viewport);
    // The false keeps the viewport from deleting the surface, which belongs to the editor.
    viewport->setViewedComponent(&surface, false);
    viewport->setScrollBarThickness(8);

    refreshTablet();
}

// Works in the units of a fixed canvas and scales them to pixels, so positions below are canvas
// units. It can run again at any size, as each pass places everything anew.
void ZendlEditor::layoutTablet()
{
    using namespace zendl::tablet;
    // A layout that comes before setupTablet has made the viewport simply goes without it.
    if (viewport != nullptr)
        viewport->setBounds(getLocalBounds());

    // The surface never gets smaller than its minimum; in a smaller window it keeps that size and
    // the viewport scrolls.
    const int width = std::max(getWidth(), smallestSurfaceWidth);
    const int height = std::max(getHeight(), smallestSurfaceHeight);
    surface.setTransform({});
    surface.setBounds(0, 0, width, height);
    const double sx = width / canvasWidth, sy = height / canvasHeight;

    // Everything is hidden first and placeControl shows what has a spot, so a knob or switch that
    // the layout does not list stays out of sight.
    for (auto& knob : knobs)
        knob.slider->setVisible(false);
    for (auto& control : switches)
        control->setVisible(false);

    auto placeKnob = [&](const KnobSpot& spot)
    {
        for (auto& knob : knobs)
            if (knob.slider->getProperties()["parameterId"].toString() == spot.parameterId)
            {
                const auto face = knobFace(spot);
                placeControl(*knob.slider, face, face.expanded(7.0f), sx, sy);
                return;
            }
    };
    for (const auto& spot : knobSpots)
    {
        placeKnob(spot);
        // The hold button has no spot of its own in the table and is placed along with the tempo
        // knob; without a bpm entry it would get no position.
        if (juce::String(spot.parameterId) == "bpm")
            placeControl(holdButton, { 36, 432, 58, 58 }, { 29, 425, 72, 72 }, sx, sy);
    }

    for (const auto& spot : switchSpots)
        for (auto& control : switches)
            if (control->getProperties()["parameterId"].toString() == spot.parameterId)
                placeControl(*control, { spot.x, spot.y, spot.w, spot.h }, switchTouchArea(spot), sx, sy);

    placeControl(initButton, { 1139, 38, 58, 35 }, { 1136, 26, 64, 59 }, sx, sy);
    placeControl(loadButton, { 1236, 38, 58, 35 }, { 1233, 26, 64, 59 }, sx, sy);
    placeControl(writeButton, { 1332, 38, 59, 35 }, { 1329, 26, 65, 59 }, sx, sy);

    // Kept for later, since updateShift repaints just this area. The button over it reaches 6 to 7
    // units further on every side, to be easier to hit.
    displayBounds = toPixels({ 624, 31, 201, 35 }, sx, sy);
    editButton.setBounds(toPixels({ 617, 25, 215, 48 }, sx, sy));
    editButton.setVisible(true);

    for (int i = 0; i < 8; ++i)
    {
        // The buttons are 81.7 units apart and their touch areas 76 wide, so neighbours never
        // overlap. The last one starts at 41 + 81.7 * 7 = 612.9.
        const float m = 41.0f + 81.7f * (float) i;
        placeControl(modeButtons[(size_t) i], { m, 569, 70, 47 }, { m - 3, 563, 76, 59 }, sx, sy);
    }
    placeControl(playButton, { 1121, 576, 63, 43 }, { 1119, 567, 67, 61 }, sx, sy);
    placeControl(recButton, { 1197, 576, 63, 43 }, { 1195, 567, 67, 61 }, sx, sy);
    placeControl(tieButton, { 1273, 576, 63, 43 }, { 1271, 567, 67, 61 }, sx, sy);
    placeControl(clearButton, { 1350, 576, 63, 43 }, { 1348, 567, 67, 61 }, sx, sy);
    placeControl(octaveButton, { 963, 591, 112, 37 }, { 961, 579, 116, 61 }, sx, sy);

    lever.setBounds(toPixels({ 742, 566, 184, 60 }, sx, sy));
    // The lever's bounds are its touch area: of 60 units in height the face takes 45.6, starting
    // 7.2 from the top.
    setFace(lever, { 0.0f, 0.12f, 1.0f, 0.76f });

    for (int i = 0; i < 16; ++i)
    {
        const float s = 38.0f + 86.5f * (float) i;
        placeControl(stepButtons[(size_t) i], { s, 701, 73, 60 }, { s - 2, 698, 77, 66 }, sx, sy);
    }

    keyboard.setBounds(toPixels({ 21, 802, 1407, 259 }, sx, sy));
    // Makes 22 white keys fill the width exactly: at 1407 pixels each is about 64 wide.
    keyboard.setKeyWidth((float) keyboard.getWidth() / 22.0f);

    surface.repaint();
}

void ZendlEditor::refreshTablet()
{
    holdButton.setToggleState(processor.performance.hold.load(), juce::dontSendNotification);

    const int lit = litModeButton();
    if (lit != shownModeButton)
    {
        shownModeButton = lit;
        for (int i = 0; i < 8; ++i)
            modeButtons[(size_t) i].setToggleState(i == lit, juce::dontSendNotification);
    }

    const auto& sequencer = processor.performance.sequencer;
    // The lit step is the one sounding while the sequencer plays and the one to be recorded next
    // while it stands.
    const int selected = sequencer.playing.load() ? sequencer.playStep.load() : sequencer.recordStep.load();
    for (int i = 0; i < 16; ++i)
    {
        auto& button = stepButtons[(size_t) i];
        button.setToggleState(i == selected, juce::dontSendNotification);

        // A step's light and tooltip follow its notes, which change only when a step is recorded.
        const auto word = sequencer.steps[(size_t) i].load();
        // On the first pass nothing has been shown yet, so no step may be skipped: an empty step
        // could equal the stored word and would never get its tooltip.
        if (stepWordsShown && word == shownStepWords[(size_t) i])
            continue;
        shownStepWords[(size_t) i] = word;
        const auto notes = stepNotesText(word);
        // The tie is the top bit of the word, well clear of the note fields, which end at bit 49.
        const bool tied = (word >> 63) != 0;
        if (button.getProperties()["stepFilled"] != juce::var(notes.isNotEmpty()))
        {
            button.getProperties().set("stepFilled", notes.isNotEmpty());
            button.repaint();
        }
        const auto tip = "Step " + juce::String(i + 1) + ": " + (notes.isEmpty() ? juce::String("rest") : notes)
                         + (tied ? " / TIE" : "") + ". Select, then REC to enter notes.";
        if (button.getTooltip() != tip)
            button.setTooltip(tip);
    }
    // Set only after the loop, so that the first pass covers all sixteen steps.
    stepWordsShown = true;
    repaintCanvasState();
}
