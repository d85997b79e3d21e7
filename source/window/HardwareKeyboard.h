#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

#include <array>
#include <memory>

// The playable keyboard: three octaves from C that follow the keyboard-octave setting, and keys shown
// down while the processor holds them latched (HOLD), not only while they are pressed here.
class HardwareKeyboard final : public juce::MidiKeyboardComponent
{
public:
    explicit HardwareKeyboard(juce::MidiKeyboardState& keyboardState);
    ~HardwareKeyboard() override;

    // Octave -2..+2: shows and plays from C one, two octaves lower or higher. Moving releases every note
    // held here, so no note is left sounding under a key that has left the keyboard.
    void setOctave(int octave);

    // The notes the processor holds latched, repainted only when they changed.
    void setHeldNotes(const std::array<bool, 128>& notes);

    // Repaints the keys whose note went on or off in the keyboard state since the last call (played
    // here, by the host's MIDI or a computer key). The window calls it on its refresh; JUCE's keyboard
    // would otherwise look on a 20 Hz timer of its own, one more wake-up of the process on every tick.
    void showPlayedNotes();

    void drawKey(juce::Graphics& g, juce::Rectangle<float> area, bool down, bool over, bool black);

    // The keys shown down ("C3 E3", middle C being C3), for screen readers.
    juce::String keysDownText();

    std::array<bool, 128> heldNotes{};

    void paint(juce::Graphics& g) override;
    void colourChanged() override;

protected:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
    void drawWhiteNote(int midiNoteNumber, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver,
                       juce::Colour lineColour, juce::Colour textColour) override;
    void drawBlackNote(int midiNoteNumber, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver,
                       juce::Colour noteFillColour) override;

private:
    bool shownDown(int midiNoteNumber, bool isDown) const;
    bool isTablet() const;

    juce::MidiKeyboardState& keyState;
    std::array<bool, 128> playedShown{};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(HardwareKeyboard)
};
