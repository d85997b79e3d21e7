#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

// Where the window's controls sit: one table of rectangles on a 1448 x 1086 design canvas, turned
// into pixels by one function. The canvas stretches independently in x and y; every touch area is
// kept at least 44 pixels square around the visible face of its control.
namespace zendl::tablet
{

constexpr double canvasWidth = 1448.0;
constexpr double canvasHeight = 1086.0;
constexpr int smallestSurfaceWidth = 960; // below this the window scrolls instead of shrinking
constexpr int smallestSurfaceHeight = 720;
constexpr int minimumTouch = 44;

// The canvas colour and the ink of its labels and icons.
const juce::Colour& background();
const juce::Colour& ink();

// Nearest integer, a half going to the even neighbour (so 0.5 -> 0, 1.5 -> 2, 2.5 -> 2).
int roundHalfEven(double x) noexcept;

// Each coordinate scaled and rounded on its own.
juce::Rectangle<int> toPixels(juce::Rectangle<float> canvas, double sx, double sy) noexcept;

// A control's bounds (its touch area grown to the minimum, centred) and its face as fractions of
// those bounds.
struct Placement
{
    juce::Rectangle<int> bounds;
    juce::Rectangle<float> faceFractions;
};
Placement place(juce::Rectangle<float> touchArea, juce::Rectangle<float> face, double sx, double sy) noexcept;

struct KnobSpot
{
    const char* parameterId;
    float cx, cy, radius;
};
struct SwitchSpot
{
    const char* parameterId;
    float x, y, w, h; // the face; the touch area is 60 units wide, 2 units above and below
};

extern const std::array<KnobSpot, 29> knobSpots;
extern const std::array<SwitchSpot, 13> switchSpots;

// A knob's face and touch area, and a switch's, in canvas units.
juce::Rectangle<float> knobFace(const KnobSpot& spot) noexcept;
juce::Rectangle<float> switchTouchArea(const SwitchSpot& spot) noexcept;

} // namespace zendl::tablet
