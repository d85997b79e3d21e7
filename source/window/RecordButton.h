#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// The REC key tells a click from a hold: released within half a second over the key it clicks
// (`onClick`); held for half a second it reports the hold (`onLongPress` with true) and, when let go,
// its end (`onLongPress` with false), without a click.
class RecordButton final : public juce::TextButton, public juce::Timer
{
public:
    using juce::TextButton::TextButton;
    ~RecordButton() override;

    static constexpr int holdMilliseconds = 500;

    // Ends any press under way as a release would, without a click: the editor calls it when it loses
    // focus, leaves motion-erase mode by Esc, opens the preset browser or closes.
    void cancelPress();

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void timerCallback() override;

    std::function<void(bool)> onLongPress;
    bool pressed = false;
    bool longPressed = false;
    bool touch = false;

protected:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(RecordButton)
};
