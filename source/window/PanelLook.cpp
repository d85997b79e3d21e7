/*
 * Picks a drawing routine by a property read from the component at paint time, so a changed tag
 * takes effect at the next repaint. The look keeps no list of controls, and one instance can serve
 * a whole component tree. For tagged rotary sliders a second property can replace the slider's own
 * position.
 */
#include "window/PanelLook.h"

#include "look/TabletDrawing.h"

namespace
{
bool isTablet(const juce::Component& component)
{
    // A component without the property counts as untagged and keeps JUCE's drawing.
    return (bool) component.getProperties().getWithDefault("tablet", false);
}
} // namespace

PanelLook::PanelLook() = default;

PanelLook::~PanelLook() = default;

void PanelLook::drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                     bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // The tablet drawing gets the pressed state but not the highlight or the background colour, so
    // changing those has no effect on a tagged button.
    if (isTablet(button))
        zendl::tablet::button(g, button, shouldDrawButtonAsDown);
    else
        juce::LookAndFeel_V4::drawButtonBackground(g, button, backgroundColour, shouldDrawButtonAsHighlighted,
                                                   shouldDrawButtonAsDown);
}

void PanelLook::drawButtonText(juce::Graphics& g, juce::TextButton& button, bool shouldDrawButtonAsHighlighted,
                               bool shouldDrawButtonAsDown)
{
    // Panel buttons keep their texts for names, accessibility and the display; the canvas paints the
    // printed labels beside them.
    if (!isTablet(button))
        juce::LookAndFeel_V4::drawButtonText(g, button, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);
}

void PanelLook::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                                 float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    if (!isTablet(slider))
    {
        juce::LookAndFeel_V4::drawRotarySlider(g, x, y, width, height, sliderPosProportional, rotaryStartAngle,
                                               rotaryEndAngle, slider);
        return;
    }

    // Under motion playback the knob shows the played position while its parameter keeps the stored one.
    const auto& properties = slider.getProperties();
    // The presence of the property decides, not its value: 0.0 is a valid played position, and the
    // property has to be removed before the slider's own position shows again. Both are
    // proportions of the travel.
    const auto position =
        properties.contains("motionPosition") ? (float) (double) properties["motionPosition"] : sliderPosProportional;
    zendl::tablet::knob(g, juce::Rectangle<int>(x, y, width, height).toFloat(), position, slider);
}

void PanelLook::drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                 float minSliderPos, float maxSliderPos, const juce::Slider::SliderStyle style,
                                 juce::Slider& slider)
{
    if (isTablet(slider))
        zendl::tablet::slider(g, slider);
    else
        juce::LookAndFeel_V4::drawLinearSlider(g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style,
                                               slider);
}
