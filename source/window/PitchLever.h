#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The pitch lever springs back to the centre when let go (or when the window loses focus mid-drag),
// and its value-change action runs for the return as for any move.
class PitchLever final : public juce::Slider
{
public:
    PitchLever();
    explicit PitchLever(const juce::String& name);
    PitchLever(SliderStyle style, TextEntryBoxPosition textBoxPosition);
    ~PitchLever() override;

    void mouseUp(const juce::MouseEvent& e) override;
    void focusLost(FocusChangeType cause) override;

    // The component name doubles as the screen reader's title.
    void setName(const juce::String& newName) override;

private:
    void describe();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PitchLever)
};
