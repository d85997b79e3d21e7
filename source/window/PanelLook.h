#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The window's look and feel. Every panel control (marked with the "tablet" property) is handed to the
// flat tablet drawing; pop-up menus, tooltips and anything unmarked keep JUCE's own drawing. It holds no
// state that affects what is drawn.
class PanelLook final : public juce::LookAndFeel_V4
{
public:
    PanelLook();
    ~PanelLook() override;

    void drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                              bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText(juce::Graphics& g, juce::TextButton& button, bool shouldDrawButtonAsHighlighted,
                        bool shouldDrawButtonAsDown) override;
    void drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;
    void drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                          float maxSliderPos, const juce::Slider::SliderStyle style, juce::Slider& slider) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PanelLook)
};
