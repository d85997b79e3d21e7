#pragma once

#include "parameters/Parameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace zendl
{
// The host's parameters, one for each row of the table `controls`, in its order.
juce::AudioProcessorValueTreeState::ParameterLayout parameterLayout();

// Whether a parameter's values are times in seconds: the unit its name gives the host ("Attack / s").
bool isSeconds(const ControlRow& row) noexcept;
// A time as the host and the display show it, fine enough to tell short times apart: below 10 ms in
// tenths of a millisecond ("4.0 ms"), below a second in whole milliseconds ("250 ms"), else in
// seconds ("2.50 s").
juce::String secondsText(float seconds);
// What a host reads back from a time typed in: secondsText's forms, with or without the space, in
// any case; a bare number is seconds.
float secondsFromText(const juce::String& text);
} // namespace zendl
