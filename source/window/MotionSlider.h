#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A knob that can refuse a press: while `interceptPress` claims it (the motion eraser), the whole
// gesture is ignored, so the knob neither moves nor resets on a double-click.
class MotionSlider final : public juce::Slider
{
public:
    MotionSlider();
    explicit MotionSlider(const juce::String& name);
    MotionSlider(SliderStyle style, TextEntryBoxPosition textBoxPosition);
    ~MotionSlider() override;

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;

    // The component name (the knob's label) doubles as the screen reader's title.
    void setName(const juce::String& newName) override;

    std::function<bool()> interceptPress;
    bool pressIntercepted = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MotionSlider)
};
