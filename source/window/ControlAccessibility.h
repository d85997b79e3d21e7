#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <utility>

namespace zendl
{

// What a screen reader hears of a panel control whose value JUCE's own handlers don't read out: the
// control's title (else a button's text, else its tooltip), the tooltip as help, and a read-only value text
// asked for each time, so it is never stale. The panel's children don't take keyboard focus (key
// presses must reach the editor), so this is how a screen reader's own navigation names them.
class ControlAccessibility final : public juce::AccessibilityHandler
{
public:
    ControlAccessibility(juce::Component& control, juce::AccessibilityRole controlRole,
                         juce::AccessibilityActions controlActions, std::function<juce::String()> valueText) :
        juce::AccessibilityHandler(control, controlRole, std::move(controlActions),
                                   Interfaces{ std::make_unique<ValueText>(std::move(valueText)) })
    {
    }

    juce::String getTitle() const override
    {
        const auto title = juce::AccessibilityHandler::getTitle();
        if (title.isNotEmpty())
            return title;
        if (const auto* button = dynamic_cast<const juce::Button*>(&getComponent()))
            if (button->getButtonText().isNotEmpty())
                return button->getButtonText();
        return tooltip();
    }

    juce::String getHelp() const override { return tooltip(); }

private:
    juce::String tooltip() const
    {
        auto& control = const_cast<juce::Component&>(getComponent());
        if (auto* client = dynamic_cast<juce::TooltipClient*>(&control))
            return client->getTooltip();
        return {};
    }

    class ValueText final : public juce::AccessibilityTextValueInterface
    {
    public:
        explicit ValueText(std::function<juce::String()> textIn) : text(std::move(textIn)) {}
        bool isReadOnly() const override { return true; }
        juce::String getCurrentValueAsString() const override { return text(); }
        void setValueAsString(const juce::String&) override {}

    private:
        std::function<juce::String()> text;
    };
};

} // namespace zendl
