/*
 * Turns each row of the table `controls` into a JUCE parameter, a choice or a float, in table
 * order. Float rows named as seconds also get a pair of text functions, one writing a time with
 * its unit and the other reading it back to seconds.
 */
#include "ParameterLayout.h"

#include <cmath>

namespace
{
juce::String utf8(const char* text) { return juce::String(juce::CharPointer_UTF8(text)); }

int truncated(float x) noexcept { return (int) x; }
} // namespace

bool zendl::isSeconds(const ControlRow& row) noexcept
{
    // The suffix must match exactly, case and spaces included; a choice row is never a time,
    // whatever its name.
    return !row.isChoice() && juce::String(row.name).endsWith(" / s");
}

juce::String zendl::secondsText(float seconds)
{
    // The form is chosen by the figure as rounded, so that 9.96 ms reads "10 ms" and not "10.0 ms",
    // and 999.6 ms "1.00 s".
    const double ms = 1000.0 * (double) seconds;
    // Compared in rounded tenths: 9.94 ms gives 99 and reads "9.9 ms", while 9.96 ms gives 100 and
    // falls through to whole milliseconds.
    if (std::round(ms * 10.0) < 100.0)
        return juce::String(ms, 1) + " ms";
    if (std::round(ms) < 1000.0)
        return juce::String(juce::roundToInt(ms)) + " ms";
    return juce::String((double) seconds, 2) + " s";
}

float zendl::secondsFromText(const juce::String& text)
{
    const auto typed = text.trim().toLowerCase();
    // Reads the leading number and ignores the unit after it; text without a number gives 0.
    const double value = typed.getDoubleValue();
    // "250 ms" becomes 0.25; "2.50 s" does not end in "ms", so it stays 2.5.
    return (float) (typed.endsWith("ms") ? value / 1000.0 : value);
}

juce::AudioProcessorValueTreeState::ParameterLayout zendl::parameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout result;
    for (const auto& row : zendl::controls)
    {
        const juce::ParameterID id{ row.id, 1 };
        if (row.isChoice())
        {
            // The table holds the default as a float, but JUCE wants an integer index into the
            // choices, counted from 0.
            result.add(std::make_unique<juce::AudioParameterChoice>(
                id, utf8(row.name), juce::StringArray::fromTokens(utf8(row.choices), "|", ""),
                truncated(row.defaultValue)));
            continue;
        }
        // An interval of 0 means values do not snap to steps.
        const juce::NormalisableRange<float> range(row.minimum, row.maximum, 0.0f, row.skew, false);
        if (zendl::isSeconds(row))
        {
            // The window shows a time through this same function (the parameter's own text).
            const auto attributes =
                juce::AudioParameterFloatAttributes()
                    .withStringFromValueFunction([](float seconds, int maximumLength)
                                                 {
                                                     const auto text = zendl::secondsText(seconds);
                                                     // A maximum length of 0 or less means no limit.
                                                     return maximumLength > 0 ? text.substring(0, maximumLength) : text;
                                                 })
                    .withValueFromStringFunction([](const juce::String& text) { return zendl::secondsFromText(text); });
            result.add(std::make_unique<juce::AudioParameterFloat>(id, utf8(row.name), range, row.defaultValue,
                                                                   attributes));
        }
        else
            result.add(std::make_unique<juce::AudioParameterFloat>(id, utf8(row.name), range, row.defaultValue));
    }
    return result;
}
