/*
 * Asks the press hook before juce::Slider sees a gesture and keeps the answer from mouse down to
 * mouse up, so the base class gets a press with its drag and release or none of them.
 */
#include "window/MotionSlider.h"

MotionSlider::MotionSlider()
{
    setTitle(getName());
}

MotionSlider::MotionSlider(const juce::String& name) : juce::Slider(name)
{
    setTitle(name);
}

// This constructor takes no name, so the title waits for setName().
MotionSlider::MotionSlider(SliderStyle style, TextEntryBoxPosition textBoxPosition) :
    juce::Slider(style, textBoxPosition)
{
}

MotionSlider::~MotionSlider() = default;

void MotionSlider::setName(const juce::String& newName)
{
    juce::Slider::setName(newName);
    setTitle(newName);
}

void MotionSlider::mouseDown(const juce::MouseEvent& e)
{
    pressIntercepted = interceptPress && interceptPress();
    if (!pressIntercepted)
        juce::Slider::mouseDown(e);
}

void MotionSlider::mouseDrag(const juce::MouseEvent& e)
{
    if (!pressIntercepted)
        juce::Slider::mouseDrag(e);
}

void MotionSlider::mouseUp(const juce::MouseEvent& e)
{
    if (!pressIntercepted)
        juce::Slider::mouseUp(e);
    // Cleared after the release is handled, so one claimed press does not block the next.
    pressIntercepted = false;
}

void MotionSlider::mouseDoubleClick(const juce::MouseEvent& e)
{
    // JUCE reports a double-click after the second release, when the press flag is clear again, so
    // the eraser is asked once more.
    if (pressIntercepted || (interceptPress && interceptPress()))
        return;
    juce::Slider::mouseDoubleClick(e);
}
