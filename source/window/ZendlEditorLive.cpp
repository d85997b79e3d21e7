// The editor between clicks: value texts, the 20 Hz mirror of the processor, motion erasing, Shift,
// key presses and focus loss.

#include "ZendlEditor.h"

#include <cmath>

namespace
{
const char* const patternNames[] = { "UP", "DOWN", "UP/DOWN", "RANDOM" };

int indexOf(const juce::String& parameterId)
{
    int found = -1;
    for (int i = 0; i < zendl::numControls; ++i)
        if (parameterId == zendl::controls[(size_t) i].id)
            found = i;
    return found;
}

int roundHalfAway(double x)
{
    return (int) std::round(x);
}
} // namespace

float ZendlEditor::shownValue(int index) const
{
    const bool played = processor.sequencer.playing.load()
                        && processor.rawValues[zendl::index::motionEnabled]->load() > 0.5f;
    return played ? processor.effectiveValues[(size_t) index].load() : processor.rawValues[(size_t) index]->load();
}

int ZendlEditor::litModeButton() const
{
    const int mode = (int) shownValue(zendl::index::voiceMode);
    if (mode > 0)
        return juce::jlimit(0, 7, mode - 1);
    return shownValue(zendl::index::arp) > 0.5f ? 6 : 0;
}

bool ZendlEditor::hasMotion(int parameter) const
{
    if (parameter < 0 || parameter >= zendl::numControls)
        return false;
    for (const auto& track : processor.motion.tracks)
        if (track.parameter.load() == parameter)
            return true;
    return false;
}

juce::String ZendlEditor::knobValueText(const Knob& knob) const
{
    const juce::String id = knob.slider->getProperties()["parameterId"].toString();
    auto* parameter = processor.parameters.getParameter(id);
    const float v = parameter->convertFrom0to1(parameter->getValue());
    const auto& row = zendl::controls[(size_t) indexOf(id)];

    juce::String value;
    if (row.isChoice())
        value = parameter->getText(parameter->getValue(), 12);
    else if (zendl::isSeconds(row))
        value = parameter->getCurrentValueAsText(); // the host's text, so both read alike
    else if (row.maximum <= 100.0f)
        value = juce::String(v, 2);
    else
        value = juce::String(v);

    if (id != "voiceDepth")
        return knob.slider->getName() + "\n" + value;

    const int mode = (int) shownValue(zendl::index::voiceMode);
    juce::String line;
    switch (mode)
    {
        case 0:
            if (shownValue(zendl::index::arp) > 0.5f)
            {
                line = "SELECT ARP FIRST";
                break;
            }
            [[fallthrough]];
        case 1:
            line = "INVERSION " + juce::String(roundHalfAway(v * 8.0));
            break;
        case 2:
        case 3:
            line = juce::String(v * 50.0f, 1) + " CENTS";
            break;
        case 4:
            line = "SUB " + juce::String(v * 100.0f) + "%";
            break;
        case 5:
            // The engine's own table and row, so the name is that of the chord that plays.
            line = zendl::Engine::chords[(size_t) zendl::Engine::chordRow(v)].name;
            break;
        case 6:
            line = juce::String((1.0f + 47.0f * v) / 192.0f, 3) + " NOTE";
            break;
        case 7:
            line = patternNames[std::min((int) (v * 4.0f), 3)];
            break;
        default:
            line = "DUCK " + juce::String(v * 100.0f) + "%";
            break;
    }
    auto* modeParameter = processor.parameters.getParameter("voiceMode");
    return modeParameter->getText(modeParameter->getValue(), 16) + "\n" + line;
}

//==============================================================================
void ZendlEditor::timerCallback()
{
    const auto erased = processor.motionErased.exchange(0);
    for (int p = 0; p < zendl::numControls; ++p)
        if (((erased >> p) & 1u) != 0)
            displayValue(juce::String(zendl::controls[(size_t) p].id).toUpperCase() + "\nMOTION CLEARED");

    refreshMotionEraseHighlights();

    std::array<bool, 128> held{};
    for (size_t n = 0; n < held.size(); ++n)
        held[n] = processor.latchedNotes[n].load();
    keyboard.setHeldNotes(held);

    updateShift(hasKeyboardFocus(true) && juce::ModifierKeys::getCurrentModifiersRealtime().isShiftDown());

    const bool playing = processor.sequencer.playing.load();
    const bool motionPlays = playing && processor.rawValues[zendl::index::motionEnabled]->load() > 0.5f;
    auto showMotion = [&](juce::Component& control)
    {
        const int p = indexOf(control.getProperties()["parameterId"].toString());
        auto& tags = control.getProperties();
        const auto before = tags["motionPosition"];
        if (motionPlays && hasMotion(p))
            tags.set("motionPosition", processor.parameterObjects[(size_t) p]->convertTo0to1(
                                                 processor.effectiveValues[(size_t) p].load()));
        else
            tags.remove("motionPosition");
        // Only a control whose drawn position moved is painted again: twenty full repaints a second
        // would cost a fair share of a core for an idle window.
        if (tags["motionPosition"] != before)
            control.repaint();
    };
    for (auto& knob : knobs)
        showMotion(*knob.slider);
    for (auto& control : switches)
        showMotion(*control);

    const bool recording = processor.sequencer.recording.load();
    const bool erasing = processor.motionEraseMode.load();
    playButton.setToggleState(playing, juce::dontSendNotification);
    recButton.setToggleState(recording || erasing, juce::dontSendNotification);
    playButton.setButtonText(playing ? "SEQUENCER STOP" : "SEQUENCER PLAY");
    recButton.setButtonText(erasing ? "CLEAR MOTION" : recording ? "SEQUENCER REC ON" : "SEQUENCER REC");

    refreshTablet();
}

//==============================================================================
void ZendlEditor::setMotionEraseMode(bool on)
{
    processor.motionEraseMode.store(on);
    if (on)
    {
        motionEraseByTouch = recButton.touch;
        displayValue(motionEraseByTouch ? "CLEAR MOTION\nTOUCH CONTROL" : "CLEAR MOTION\nCLICK CONTROL");
    }
    else if (statusText.startsWith("CLEAR MOTION\n"))
        displayValue("CLEAR MOTION\nEXIT");
    refreshMotionEraseHighlights();
}

bool ZendlEditor::eraseMotionTouch(const juce::String& parameterId)
{
    if (!processor.motionEraseMode.load())
        return false;
    const int p = indexOf(parameterId);
    if (hasMotion(p))
        processor.motionEraseRequest.fetch_or(std::uint64_t{ 1 } << p);
    else
        displayValue("NO MOTION\n" + parameterId.toUpperCase());
    return true;
}

void ZendlEditor::refreshMotionEraseHighlights()
{
    const bool erasing = processor.motionEraseMode.load();
    auto mark = [&](juce::Component& control)
    {
        const bool available = erasing && hasMotion(indexOf(control.getProperties()["parameterId"].toString()));
        if (control.getProperties()["motionEraseAvailable"] != juce::var(available))
        {
            control.getProperties().set("motionEraseAvailable", available);
            control.repaint();
        }
    };
    for (auto& knob : knobs)
        mark(*knob.slider);
    for (auto& control : switches)
        mark(*control);
    for (auto& button : modeButtons)
        mark(button);
}

//==============================================================================
void ZendlEditor::updateShift(bool keyDown)
{
    if (keyDown == shiftActive)
        return;
    shiftActive = keyDown;
    for (auto& control : switches)
        control->getProperties().set("shifted", keyDown);
    surface.repaint(displayBounds);
}

void ZendlEditor::modifierKeysChanged(const juce::ModifierKeys& modifiers)
{
    updateShift(modifiers.isShiftDown());
}

bool ZendlEditor::keyPressed(const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey && processor.motionEraseMode.load())
    {
        cancelRecPress();
        setMotionEraseMode(false);
        return true;
    }
    if (browser != nullptr && browser->isVisible())
        return false;
    return keyboard.keyPressed(key);
}

bool ZendlEditor::keyStateChanged(bool isKeyDown)
{
    if (browser != nullptr && browser->isVisible())
        return false;
    const bool shiftBefore = shiftActive;
    updateShift(juce::ModifierKeys::getCurrentModifiers().isShiftDown());
    const bool used = keyboard.keyStateChanged(isKeyDown);
    return used || shiftActive != shiftBefore;
}

void ZendlEditor::focusLost(FocusChangeType)
{
    cancelRecPress();
    if (processor.motionEraseMode.load())
        setMotionEraseMode(false);
    keyboard.focusLost(juce::Component::focusChangedDirectly);
    updateShift(false);
    lever.setValue(0.0, juce::sendNotificationSync);
}
