/*
 * Makes a slider that returns to 0 with a synchronous notification, so the value-change action has
 * run before the release or focus handler returns.
 */
#include "window/PitchLever.h"

PitchLever::PitchLever()
{
    describe();
}

PitchLever::PitchLever(const juce::String& name) : juce::Slider(name)
{
    describe();
}

PitchLever::PitchLever(SliderStyle style, TextEntryBoxPosition textBoxPosition) : juce::Slider(style, textBoxPosition)
{
    describe();
}

PitchLever::~PitchLever() = default;

// For example, a value of 0.5 reads as "1.00 semitones".
void PitchLever::describe()
{
    setTitle(getName());
    // Read out as the bend it plays (±2 semitones at the ends), not as the raw -1..+1 travel.
    textFromValueFunction = [](double value) { return juce::String(value * 2.0, 2) + " semitones"; };
}

void PitchLever::setName(const juce::String& newName)
{
    juce::Slider::setName(newName);
    setTitle(newName);
}

void PitchLever::mouseUp(const juce::MouseEvent& e)
{
    // The base class ends its drag first, so the return to 0 comes after it.
    juce::Slider::mouseUp(e);
    setValue(0.0, juce::sendNotificationSync);
}

void PitchLever::focusLost(FocusChangeType cause)
{
    juce::Slider::focusLost(cause);
    setValue(0.0, juce::sendNotificationSync);
}
