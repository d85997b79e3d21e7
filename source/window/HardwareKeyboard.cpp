#include "window/HardwareKeyboard.h"

#include "window/ControlAccessibility.h"
#include "look/TabletDrawing.h"

namespace
{
constexpr int lowestKeyAtOctaveZero = 48;
constexpr int keySpan = 36;
// JUCE names middle C (60) "C3" with this octave number, as the display does.
constexpr int middleCOctave = 3;
} // namespace

HardwareKeyboard::HardwareKeyboard(juce::MidiKeyboardState& keyboardState) :
    juce::MidiKeyboardComponent(keyboardState, juce::KeyboardComponentBase::horizontalKeyboard), keyState(keyboardState)
{
    setAvailableRange(lowestKeyAtOctaveZero, lowestKeyAtOctaveZero + keySpan);
    setLowestVisibleKey(lowestKeyAtOctaveZero);
    setBlackNoteWidthProportion(0.56f);
    setBlackNoteLengthProportion(0.64f);
    setScrollButtonsVisible(false);
    setColour(whiteNoteColourId, juce::Colours::transparentBlack);
    setColour(keySeparatorLineColourId, juce::Colours::transparentBlack);
    setColour(shadowColourId, juce::Colours::transparentBlack);
    setName("Playable keyboard");
    setTitle("Playable keyboard");
    // showPlayedNotes does this timer's work on the window's refresh. JUCE keeps the timer a private
    // base of its keyboard; a C-style cast is the one way to reach an inaccessible base.
    ((juce::Timer*) this)->stopTimer();
}

HardwareKeyboard::~HardwareKeyboard() = default;

void HardwareKeyboard::setOctave(int octave)
{
    const auto base = lowestKeyAtOctaveZero + 12 * octave;
    // JUCE's computer-keyboard mapping plays 12 × base octave + offset, so octave + 4 starts the
    // mapped keys on the lowest visible note.
    if (getRangeStart() == base)
    {
        setKeyPressBaseOctave(octave + 4);
        return;
    }

    // Changing the channel is how JUCE lets go of every note this keyboard holds; then back again.
    const auto channel = getMidiChannel();
    setMidiChannel(channel == 1 ? 2 : 1);
    setMidiChannel(channel);
    setKeyPressBaseOctave(octave + 4);
    setAvailableRange(base, base + keySpan);
    setLowestVisibleKey(base);
}

void HardwareKeyboard::setHeldNotes(const std::array<bool, 128>& notes)
{
    if (notes == heldNotes)
        return;
    heldNotes = notes;
    repaint();
}

void HardwareKeyboard::showPlayedNotes()
{
    for (int note = getRangeStart(); note <= getRangeEnd(); ++note)
    {
        // Every channel, as the keyboard draws them (it is never told to show fewer).
        const bool on = keyState.isNoteOnForChannels(0xffff, note);
        if (on != playedShown[(size_t) note])
        {
            playedShown[(size_t) note] = on;
            repaint(getRectangleForKey(note).getSmallestIntegerContainer());
        }
    }
}

bool HardwareKeyboard::shownDown(int midiNoteNumber, bool isDown) const
{
    return isDown || heldNotes[(size_t) juce::jlimit(0, 127, midiNoteNumber)];
}

bool HardwareKeyboard::isTablet() const
{
    return (bool) getProperties().getWithDefault("tablet", false);
}

void HardwareKeyboard::drawKey(juce::Graphics& g, juce::Rectangle<float> area, bool down, bool /*over*/, bool black)
{
    if (isTablet())
        zendl::tablet::key(g, area, black, down);
}

void HardwareKeyboard::paint(juce::Graphics& g)
{
    // The gaps between the inset keys show black, like the slots between hardware keys.
    if (isTablet())
        g.fillAll(juce::Colours::black);
    juce::KeyboardComponentBase::paint(g);
}

void HardwareKeyboard::colourChanged()
{
    // JUCE's keyboard is opaque only with opaque white keys; on the panel the black fill behind the
    // keys covers it all, so what lies behind the keyboard is never painted for a key's repaint.
    juce::MidiKeyboardComponent::colourChanged();
    if (isTablet())
        setOpaque(true);
}

void HardwareKeyboard::drawWhiteNote(int midiNoteNumber, juce::Graphics& g, juce::Rectangle<float> area, bool isDown,
                                     bool isOver, juce::Colour lineColour, juce::Colour textColour)
{
    if (isTablet())
        drawKey(g, area, shownDown(midiNoteNumber, isDown), isOver, false);
    else
        juce::MidiKeyboardComponent::drawWhiteNote(midiNoteNumber, g, area, shownDown(midiNoteNumber, isDown), isOver,
                                                   lineColour, textColour);
}

void HardwareKeyboard::drawBlackNote(int midiNoteNumber, juce::Graphics& g, juce::Rectangle<float> area, bool isDown,
                                     bool isOver, juce::Colour noteFillColour)
{
    if (isTablet())
        drawKey(g, area, shownDown(midiNoteNumber, isDown), isOver, true);
    else
        juce::MidiKeyboardComponent::drawBlackNote(midiNoteNumber, g, area, shownDown(midiNoteNumber, isDown), isOver,
                                                   noteFillColour);
}

juce::String HardwareKeyboard::keysDownText()
{
    juce::StringArray names;
    for (auto note = getRangeStart(); note <= getRangeEnd(); ++note)
        if (shownDown(note, keyState.isNoteOnForChannels(getMidiChannelsToDisplay(), note)))
            names.add(juce::MidiMessage::getMidiNoteName(note, true, true, middleCOctave));
    return names.joinIntoString(" ");
}

std::unique_ptr<juce::AccessibilityHandler> HardwareKeyboard::createAccessibilityHandler()
{
    return std::make_unique<zendl::ControlAccessibility>(
        *this, juce::AccessibilityRole::group, juce::AccessibilityActions(),
        [this]
        {
            const auto range = juce::MidiMessage::getMidiNoteName(getRangeStart(), true, true, middleCOctave) + " to " +
                               juce::MidiMessage::getMidiNoteName(getRangeEnd(), true, true, middleCOctave);
            const auto down = keysDownText();
            return range + (down.isEmpty() ? juce::String("; no keys down") : "; down: " + down);
        });
}
