#include "window/RecordButton.h"

#include "window/ControlAccessibility.h"

RecordButton::~RecordButton()
{
    stopTimer();
}

void RecordButton::mouseDown(const juce::MouseEvent& e)
{
    // The base class never sees the press: it would click on release, and a hold must not click.
    touch = e.source.isTouch();
    pressed = true;
    longPressed = false;
    setState(juce::Button::buttonDown);
    startTimer(holdMilliseconds);
}

void RecordButton::timerCallback()
{
    stopTimer();
    if (!pressed)
        return;
    longPressed = true;
    if (onLongPress)
        onLongPress(true);
}

void RecordButton::mouseDrag(const juce::MouseEvent&) {}

void RecordButton::mouseUp(const juce::MouseEvent& e)
{
    if (pressed && !longPressed)
    {
        const auto releasedInside = getLocalBounds().toFloat().contains(e.getEventRelativeTo(this).position);
        stopTimer();
        pressed = false;
        setState(juce::Button::buttonNormal);
        longPressed = false;
        if (releasedInside && onClick)
            onClick();
        return;
    }

    cancelPress();
}

void RecordButton::cancelPress()
{
    stopTimer();
    pressed = false;
    setState(juce::Button::buttonNormal);
    const auto wasHeld = longPressed;
    longPressed = false;
    if (wasHeld && onLongPress)
        onLongPress(false);
}

std::unique_ptr<juce::AccessibilityHandler> RecordButton::createAccessibilityHandler()
{
    // A screen reader's press is a short click; the hold has no spoken equivalent (Esc and the edit
    // menu reach the same functions).
    return std::make_unique<zendl::ControlAccessibility>(
        *this, juce::AccessibilityRole::button,
        juce::AccessibilityActions().addAction(juce::AccessibilityActionType::press, [this] { triggerClick(); }),
        [this] { return getToggleState() ? juce::String("On") : juce::String("Off"); });
}
