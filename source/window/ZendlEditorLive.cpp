// The editor between clicks: value texts, the 20 Hz mirror of the processor, motion erasing, Shift,
// key presses and focus loss.

#include "ZendlEditor.h"

#include "HeldWindowEvents.h"
#include "plugin/ParameterLayout.h"

#include <cmath>

namespace
{
// Indexed by the quarter of the voiceDepth range that knobValueText computes, so the order here is
// the order along the knob.
const char* const patternNames[] = { "UP", "DOWN", "UP/DOWN", "RANDOM" };

// Scans the whole table and returns the index of the matching control, or -1 for an unknown id.
// hasMotion accepts the -1; knobValueText indexes the table with the result directly, so a knob's
// parameterId must be one of the table's ids.
int indexOf(const juce::String& parameterId)
{
    int found = -1;
    for (int i = 0; i < zendl::numControls; ++i)
        if (parameterId == zendl::controls[(size_t) i].id)
            found = i;
    return found;
}

// std::round takes halves away from zero whatever the current rounding mode: 2.5 becomes 3, where
// rounding to even would give 2.
int roundHalfAway(double x)
{
    return (int) std::round(x);
}
} // namespace

// Gives the value in plain units, as the parameter has it, not as a 0 to 1 position. The motion's
// value counts only while the sequencer plays and motion playback is on; otherwise the parameter's
// own value is shown.
float ZendlEditor::shownValue(int index) const
{
    const bool played = processor.performance.sequencer.playing.load()
                        && processor.rawValues[zendl::index::motionEnabled]->load() > 0.5f;
    return played ? processor.performance.effectiveValues[(size_t) index].load() : processor.rawValues[(size_t) index]->load();
}

// Mode 1 lights button 0, mode 2 button 1 and so on up to button 7. Mode 0 has no button of its
// own: it lights button 6, the same as mode 7, while the arpeggio is on, and button 0 otherwise.
int ZendlEditor::litModeButton() const
{
    const int mode = (int) shownValue(zendl::index::voiceMode);
    if (mode > 0)
        return juce::jlimit(0, 7, mode - 1);
    return shownValue(zendl::index::arp) > 0.5f ? 6 : 0;
}

bool ZendlEditor::hasMotion(int parameter) const
{
    // Callers may pass the -1 of indexOf. Without this test it could match a track that holds a
    // negative number because it has no parameter.
    if (parameter < 0 || parameter >= zendl::numControls)
        return false;
    for (const auto& track : processor.performance.motion.tracks)
        if (track.parameter.load() == parameter)
            return true;
    return false;
}

// Builds the two lines of the display, a heading and a value. A note value from tempo sync comes
// first, then the plain value; voiceDepth is worked out last because its meaning depends on the
// voice mode.
juce::String ZendlEditor::knobValueText(const Knob& knob) const
{
    const juce::String id = knob.slider->getProperties()["parameterId"].toString();
    // While the control is synced to the tempo its own setting is not what counts, so the name of
    // the note value takes its place.
    if (const auto* sync = tempoSyncFor(id); sync != nullptr && zendl::isNoteValue(sync->load()))
        return knob.slider->getName() + "\n" + zendl::noteValueName(sync->load());
    // Read from the parameter and not through shownValue, so the text follows the knob's setting
    // even while motion plays another value.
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

    // For every other knob the text is complete here. The depth knob drops its own name and gets
    // the voice mode as its heading.
    if (id != "voiceDepth")
        return knob.slider->getName() + "\n" + value;

    // The mode comes through shownValue, so under motion the depth is explained for the mode that
    // is playing.
    const int mode = (int) shownValue(zendl::index::voiceMode);
    juce::String line;
    switch (mode)
    {
        case 0:
            // Mode 0 with the arpeggio on has no depth to show, so a hint stands in for the value.
            // With it off, mode 0 reads like mode 1.
            if (shownValue(zendl::index::arp) > 0.5f)
            {
                line = "SELECT ARP FIRST";
                break;
            }
            [[fallthrough]];
        case 1:
            // The 0 to 1 depth covers inversions 0 to 8: a depth of 0.3 gives 2.4 and shows 2, a
            // depth of 0.3125 gives 2.5 and shows 3.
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
            // Runs from 1/192 to 48/192 of a note: depth 0 shows 0.005 and depth 1 shows 0.250.
            line = juce::String((1.0f + 47.0f * v) / 192.0f, 3) + " NOTE";
            break;
        case 7:
            // Four equal quarters: 0.6 gives 2.4, so index 2, UP/DOWN. At exactly 1.0 the product
            // is 4, one past the end, and the minimum brings it back to 3.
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
bool refreshDue(double nowMs, double& nextMs, double intervalMs)
{
    // A refresh a hair early (display timing, rounding) still counts, else a 60 Hz display would
    // alternate between every third and every fourth frame.
    constexpr double earlyMs = 1.0;
    // The due time normally lies no more than about one interval ahead, so a longer wait means the
    // clock jumped back. Without this test the refresh would stop until the clock had caught up
    // again.
    const bool clockWentBack = nowMs < nextMs - intervalMs;
    if (nowMs < nextMs - earlyMs && !clockWentBack)
        return false;
    // On schedule, the next one is due an interval after this one was; after a stall or a clock that
    // jumped, an interval from now, with no burst to catch up.
    nextMs = !clockWentBack && nowMs - nextMs < intervalMs ? nextMs + intervalMs : nowMs + intervalMs;
    return true;
}

// The display refreshes 60 times a second or more; the mirror runs on every third (or so) of them,
// 20 times a second on average whatever the display's rate.
void ZendlEditor::onDisplayRefresh()
{
    // Read once, so both schedules below are judged against the same instant. Each keeps its own
    // due time, which refreshDue moves on through the reference.
    const double t = now();
    if (refreshDue(t, nextControllerServiceMs, controllerServiceMs))
        processor.handOver.serviceControllersForWindow(t);
    if (refreshDue(t, nextRefreshMs, refreshMs))
        refresh();
    // Last: the events handed on may do anything a click does.
    zendl::dispatchHeldWindowEvents();
}

void ZendlEditor::pointerMoved()
{
    pointerMovedMs = now();
    // The tooltip window exists only while the pointer is in use: made here on a movement, with a
    // delay of 650 ms before a tip appears, and dropped again by releaseIdleTooltips.
    if (tooltips == nullptr)
        tooltips = std::make_unique<juce::TooltipWindow>(this, 650);
}

void ZendlEditor::releaseIdleTooltips()
{
    // A tip that is on screen is left alone however long the pointer rests; the window goes only
    // when it is hidden and the rest time is over. The next pointerMoved makes a new one.
    if (tooltips != nullptr && !tooltips->isVisible() && now() - pointerMovedMs >= tooltipRestMs)
        tooltips.reset();
}

// Twenty times a second, with or without anything to show: a tick writes a control, a text or a light
// only where the processor's state differs from what is shown, so an idle window repaints nothing.
void ZendlEditor::refresh()
{
    releaseIdleTooltips();

    // Taking and clearing the bits in one atomic step means that a bit set by another thread
    // meanwhile is either seen now or kept for the next tick, and each erasure is reported once.
    // Bit p stands for control p.
    const auto erased = processor.performance.motionErased.exchange(0);
    for (int p = 0; p < zendl::numControls; ++p)
        if (((erased >> p) & 1u) != 0)
            displayValue(juce::String(zendl::controls[(size_t) p].id).toUpperCase() + "\nMOTION CLEARED");

    refreshMotionEraseHighlights();

    // The serial number is compared, not the text, so the same news twice in a row is shown twice.
    // It is stored even if the text turns out empty, or the next tick would look at it again.
    if (processor.learning.news().serial != shownControllerNews)
    {
        shownControllerNews = processor.learning.news().serial;
        const auto text = controllerNewsText(processor.learning.news());
        if (text.isNotEmpty())
            displayValue(text);
    }

    std::array<bool, 128> held{};
    for (size_t n = 0; n < held.size(); ++n)
        held[n] = processor.performance.latchedNotes[n].load();
    keyboard.setHeldNotes(held);
    keyboard.showPlayedNotes();

    // The realtime query asks the system for the key's state, so a Shift released without an event
    // reaching the editor is put right within a tick. The focus test keeps a Shift meant for
    // another window from counting here.
    updateShift(hasKeyboardFocus(true) && juce::ModifierKeys::getCurrentModifiersRealtime().isShiftDown());

    const bool playing = processor.performance.sequencer.playing.load();
    showMotionPositions(playing && processor.rawValues[zendl::index::motionEnabled]->load() > 0.5f);

    const bool recording = processor.performance.sequencer.recording.load();
    const bool erasing = processor.performance.motionEraseMode.load();
    // Packs the three states into one number so that a single comparison finds a change: playing
    // while recording is 1 + 2 = 3, and erasing adds 4.
    const int transport = (playing ? 1 : 0) | (recording ? 2 : 0) | (erasing ? 4 : 0);
    if (transport != shownTransport)
    {
        shownTransport = transport;
        playButton.setToggleState(playing, juce::dontSendNotification);
        // The record button stands for two states and is lit for both; in its text, erasing wins
        // over recording.
        recButton.setToggleState(recording || erasing, juce::dontSendNotification);
        playButton.setButtonText(playing ? "SEQUENCER STOP" : "SEQUENCER PLAY");
        recButton.setButtonText(erasing ? "CLEAR MOTION" : recording ? "SEQUENCER REC ON" : "SEQUENCER REC");
    }

    showTempoSync();
    refreshTablet();
}

void ZendlEditor::showMotionPositions(bool motionPlays)
{
    // Nothing to show and nothing shown: the common case costs no property lookups at all.
    if (!motionPlays && !motionPositionsShown)
        return;

    static const juce::Identifier motionPosition("motionPosition");
    bool anyShown = false;
    for (const auto& [control, p] : parameterControls)
    {
        auto& tags = control->getProperties();
        // Null when the control carries no mark. The property's absence, not a special value,
        // means that there is no position to draw.
        const auto* before = tags.getVarPointer(motionPosition);
        if (motionPlays && hasMotion(p))
        {
            // Stored as the 0 to 1 position along the control, since effectiveValues holds plain
            // units.
            const juce::var position(
                processor.parameterObjects[(size_t) p]->convertTo0to1(processor.performance.effectiveValues[(size_t) p].load()));
            anyShown = true;
            // Only a control whose drawn position moved is painted again.
            if (before != nullptr && *before == position)
                continue;
            tags.set(motionPosition, position);
        }
        else if (before != nullptr)
            tags.remove(motionPosition);
        else
            continue;
        control->repaint();
    }
    // When motion stops, one more pass gets through the test at the top, removes the marks and
    // leaves this false. From then on the early return applies.
    motionPositionsShown = anyShown;
}

//==============================================================================
void ZendlEditor::setMotionEraseMode(bool on)
{
    processor.performance.motionEraseMode.store(on);
    if (on)
    {
        // Remembers whether the record button was pressed by touch, which decides between the two
        // prompts.
        motionEraseByTouch = recButton.touch;
        displayValue(motionEraseByTouch ? "CLEAR MOTION\nTOUCH CONTROL" : "CLEAR MOTION\nCLICK CONTROL");
    }
    else if (statusText.startsWith("CLEAR MOTION\n"))
        displayValue("CLEAR MOTION\nEXIT");
    // Done at once, so the marks appear or vanish with the mode and not up to a tick later.
    refreshMotionEraseHighlights();
}

// Returns whether erase mode took the touch. It is true even when the control has no motion, so
// that a touch in this mode does not go on to act as an ordinary one.
bool ZendlEditor::eraseMotionTouch(const juce::String& parameterId)
{
    if (!processor.performance.motionEraseMode.load())
        return false;
    const int p = indexOf(parameterId);
    // Each parameter is one bit of a 64-bit word, so indices must stay below 64. hasMotion is
    // false for -1, which keeps the shift in range, and fetch_or adds to requests that are still
    // waiting.
    if (hasMotion(p))
        processor.performance.motionEraseRequest.fetch_or(std::uint64_t{ 1 } << p);
    else
        displayValue("NO MOTION\n" + parameterId.toUpperCase());
    return true;
}

void ZendlEditor::refreshMotionEraseHighlights()
{
    const bool erasing = processor.performance.motionEraseMode.load();
    if (!erasing && !eraseHighlightsShown)
        return;

    static const juce::Identifier motionEraseAvailable("motionEraseAvailable");
    bool anyShown = false;
    // Writes and repaints only on a change; a control that never had the property counts as
    // unmarked. When the mode ends, every control still marked is therefore cleared in one pass.
    auto mark = [&](juce::Component& control, int parameter)
    {
        const bool available = erasing && hasMotion(parameter);
        anyShown = anyShown || available;
        if ((bool) control.getProperties().getWithDefault(motionEraseAvailable, false) != available)
        {
            control.getProperties().set(motionEraseAvailable, available);
            control.repaint();
        }
    };
    for (const auto& [control, p] : parameterControls)
        mark(*control, p);
    // The eight mode buttons share one parameter, so they are marked together or not at all.
    for (auto& button : modeButtons)
        mark(button, zendl::index::voiceMode);
    eraseHighlightsShown = anyShown;
}

//==============================================================================
void ZendlEditor::updateShift(bool keyDown)
{
    // Ticks, key events and focus loss all report the Shift state here, mostly unchanged, and only
    // a real change may cost a repaint.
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
    // Tested before the browser, so Escape leaves erase mode even while the browser is open.
    if (key == juce::KeyPress::escapeKey && processor.performance.motionEraseMode.load())
    {
        cancelRecPress();
        setMotionEraseMode(false);
        return true;
    }
    // Reported as not used, so typing in the browser plays no notes.
    if (browser != nullptr && browser->isVisible())
        return false;
    return keyboard.keyPressed(key);
}

bool ZendlEditor::keyStateChanged(bool isKeyDown)
{
    if (browser != nullptr && browser->isVisible())
        return false;
    // A change of Shift counts as a used key event too. The keyboard is asked in either case,
    // before the result is combined, so that it cannot miss a key going up.
    const bool shiftBefore = shiftActive;
    updateShift(juce::ModifierKeys::getCurrentModifiers().isShiftDown());
    const bool used = keyboard.keyStateChanged(isKeyDown);
    return used || shiftActive != shiftBefore;
}

void ZendlEditor::focusLost(FocusChangeType)
{
    cancelRecPress();
    if (processor.performance.motionEraseMode.load())
        setMotionEraseMode(false);
    // The keyboard gets its key events by way of this editor, so it has to be told of the loss as
    // well: a key released after this point is no longer reported here.
    keyboard.focusLost(juce::Component::focusChangedDirectly);
    updateShift(false);
    // Brings the lever back to its centre as if it had been let go. The synchronous notification
    // means its listeners have heard of it before this returns.
    lever.setValue(0.0, juce::sendNotificationSync);
}
