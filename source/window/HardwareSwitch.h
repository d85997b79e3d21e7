#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class ZendlProcessor;

// A lever switch stepping through 2 to 4 positions of one parameter: a click moves one position on
// and wraps, a Shift-click (or a click while the panel's shift functions are in force) one back.
// A press that `interceptPress` claims (the motion eraser) never clicks.
class HardwareSwitch final : public juce::Button
{
public:
    HardwareSwitch(ZendlProcessor& processor, const char* parameterId, int positions,
                   std::function<void(const juce::String&)> onValueText);
    ~HardwareSwitch() override;

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;

    // "Wave: Square": the parameter's name and its current value as the display shows them.
    juce::String valueText() const;

    std::function<bool()> interceptPress;
    bool pressIntercepted = false;
    juce::RangedAudioParameter* parameter = nullptr;
    int positions = 2;
    std::function<void(const juce::String&)> onValueText;
    juce::ParameterAttachment attachment;

protected:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
    void paintButton(juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    void step();
    void showValue();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(HardwareSwitch)
};
