#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The component that carries every panel control; its owner paints the canvas behind them.
class PanelSurface final : public juce::Component
{
public:
    PanelSurface();
    ~PanelSurface() override;

    void paint(juce::Graphics& g) override;

    std::function<void(juce::Graphics&)> paintFunction;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PanelSurface)
};
