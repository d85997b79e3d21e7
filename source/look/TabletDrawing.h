#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Flat drawing of every kind of panel control. Each function draws inside the control's face (the
// drawn part of its touch area, stored as the "faceX/faceY/faceW/faceH" fractions), reads the state
// to show from its arguments and the component's properties, and keeps nothing between calls apart
// from the parsed artwork. Message thread only.
namespace zendl::tablet
{

// The face in the component's own coordinates.
juce::Rectangle<float> face(const juce::Component& component);

// A knob at `position` 0..1 (the motion-played position when there is one), round in the smaller face
// dimension however the window is stretched. `bounds` is what the look and feel was given; the face
// decides where the knob goes.
void knob(juce::Graphics& g, juce::Rectangle<float> bounds, float position, juce::Slider& slider);

// A lever switch with its lever at `position` 0..1 from the top of its travel to the bottom.
void toggle(juce::Graphics& g, juce::Button& button, float position);

// The pitch lever: a track with a round thumb for the slider's value -1..+1.
void slider(juce::Graphics& g, juce::Slider& slider);

// A panel button; `down` while it is pressed. The octave selector draws as two halves, of which only
// the one under the pointer lights while pressed; the display control is not drawn at all.
void button(juce::Graphics& g, juce::Button& button, bool down);

// One key of the on-screen keyboard.
void key(juce::Graphics& g, juce::Rectangle<float> area, bool black, bool lit);

// The wordmark, parsed once and kept until JUCE shuts down; null only if the artwork failed to parse.
// Draw it with drawWithin (it keeps its own black fill).
const juce::Drawable* logo();

} // namespace zendl::tablet
