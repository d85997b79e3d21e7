/*
 * Steps one parameter through a few evenly spaced positions and redraws itself when that parameter
 * changes. A click ends in step(), which writes through the attachment; the attachment calls
 * showValue() on a change, so clicks and host automation refresh the text by one path. The press
 * hook is asked on mouse down and again in step(), which also covers clicks made without the
 * mouse.
 */
#include "window/HardwareSwitch.h"

#include "plugin/PluginProcessor.h"
#include "window/ControlAccessibility.h"
#include "look/TabletDrawing.h"

#include <utility>

// The parameter must exist, because the attachment takes it by reference. Members initialise in
// declaration order, so `parameter` is set before `attachment` uses it.
HardwareSwitch::HardwareSwitch(ZendlProcessor& processor, const char* parameterId, int positionCount,
                               std::function<void(const juce::String&)> valueTextAction) :
    juce::Button(parameterId),
    parameter(processor.parameters.getParameter(parameterId)), positions(positionCount),
    onValueText(std::move(valueTextAction)), attachment(
                                                 *parameter, [this](float) { showValue(); }, nullptr)
{
    // step() divides by positions - 1, which would be zero for a single position.
    jassert(positions >= 2 && positions <= 4);

    const auto name = parameter->getName(50);
    setName(name);
    // The component name follows the value; the title keeps the switch's own name for screen readers.
    setTitle(name);
    setTooltip(name + " - click to switch; Shift-click reverses");

    onClick = [this] { step(); };
    // Runs showValue() once, so the texts match the parameter before any change arrives.
    attachment.sendInitialUpdate();
}

HardwareSwitch::~HardwareSwitch() = default;

void HardwareSwitch::showValue()
{
    const auto shown = valueText();
    setName(shown);
    setButtonText(shown);
    repaint();
    // There is no handler while the component has no window, as during the constructor's initial
    // update.
    if (auto* handler = getAccessibilityHandler())
        handler->notifyAccessibilityEvent(juce::AccessibilityEvent::valueChanged);
}

juce::String HardwareSwitch::valueText() const
{
    return parameter->getName(40) + ": " + parameter->getText(parameter->getValue(), 12).substring(0, 12);
}

void HardwareSwitch::step()
{
    if (interceptPress && interceptPress())
        return;

    const auto last = positions - 1;
    // With 4 positions a stored value near 0.333 gives 1; rounding absorbs float error.
    const auto current = juce::roundToInt(parameter->getValue() * (float) last);
    const auto shifted =
        (bool) getProperties().getWithDefault("shifted", false) || juce::ModifierKeys::currentModifiers.isShiftDown();
    // Adding `last` steps back without a negative operand: with 3 positions, 0 goes to (0 + 2) % 3
    // = 2.
    const auto next = (current + (shifted ? last : 1)) % positions;
    attachment.setValueAsCompleteGesture(parameter->convertFrom0to1((float) next / (float) last));

    if (onValueText)
        onValueText(valueText());
}

void HardwareSwitch::paintButton(juce::Graphics& g, bool, bool)
{
    if (!(bool) getProperties().getWithDefault("tablet", false))
        return;

    const auto& tags = getProperties();
    auto position = tags.contains("motionPosition") ? (float) (double) tags["motionPosition"] : parameter->getValue();

    // On the panel most switches read upwards (their first position at the bottom); the wave and
    // octave selectors are printed top to bottom.
    const auto& id = parameter->paramID;
    const auto readsDownwards = id == "wave1" || id == "wave2" || id == "lfoWave" || id == "octave1" || id == "octave2";
    // A flipped switch at value 0 is drawn at 1.0.
    if (!readsDownwards)
        position = 1.0f - position;

    zendl::tablet::toggle(g, *this, position);
}

void HardwareSwitch::mouseDown(const juce::MouseEvent& e)
{
    pressIntercepted = interceptPress && interceptPress();
    if (!pressIntercepted)
        juce::Button::mouseDown(e);
}

void HardwareSwitch::mouseDrag(const juce::MouseEvent& e)
{
    if (!pressIntercepted)
        juce::Button::mouseDrag(e);
}

void HardwareSwitch::mouseUp(const juce::MouseEvent& e)
{
    // The base class never saw this press, so it must not see the release.
    if (pressIntercepted)
        setState(juce::Button::buttonNormal);
    else
        juce::Button::mouseUp(e);
    pressIntercepted = false;
}

std::unique_ptr<juce::AccessibilityHandler> HardwareSwitch::createAccessibilityHandler()
{
    return std::make_unique<zendl::ControlAccessibility>(
        *this, juce::AccessibilityRole::button,
        juce::AccessibilityActions().addAction(juce::AccessibilityActionType::press, [this] { triggerClick(); }),
        [this] { return valueText(); });
}
