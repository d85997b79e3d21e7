/*
 * Converts control positions from design-canvas units into pixel bounds at separate horizontal and
 * vertical scales. knobFace() and switchTouchArea() build rectangles from the table entries;
 * place() rounds such rectangles, enlarges small touch areas and expresses the face relative to
 * the final bounds. The functions keep no state, so the same input gives the same pixels.
 */
#include "TabletLayout.h"

#include <cmath>

namespace zendl::tablet
{

int roundHalfEven(double x) noexcept
{
    const double floor = std::floor(x);
    const double fraction = x - floor;
    if (fraction > 0.5)
        return (int) floor + 1;
    if (fraction < 0.5)
        return (int) floor;
    // A tie keeps an even floor and moves an odd one up: 2.5 gives 2, 3.5 gives 4 and -1.5 gives
    // -2.
    return std::fmod(floor, 2.0) == 0.0 ? (int) floor : (int) floor + 1;
}

juce::Rectangle<int> toPixels(juce::Rectangle<float> canvas, double sx, double sy) noexcept
{
    // The right edge is not rounded itself: at scale 1, x 1.4 and width 1.4 end at 2, although 2.8
    // would round to 3.
    return { roundHalfEven(canvas.getX() * sx), roundHalfEven(canvas.getY() * sy),
             roundHalfEven(canvas.getWidth() * sx), roundHalfEven(canvas.getHeight() * sy) };
}

Placement place(juce::Rectangle<float> touchArea, juce::Rectangle<float> face, double sx, double sy) noexcept
{
    const auto touch = toPixels(touchArea, sx, sy);
    // A width of 30 pixels becomes 44, and the left edge below moves by (30 - 44) / 2 = -7.
    const int w = std::max(touch.getWidth(), minimumTouch);
    const int h = std::max(touch.getHeight(), minimumTouch);
    // Integer halves truncate towards zero, so a grown area spreads equally around the face.
    const juce::Rectangle<int> bounds(touch.getX() + (touch.getWidth() - w) / 2,
                                      touch.getY() + (touch.getHeight() - h) / 2, w, h);
    // The face is scaled from its own rectangle, so growing the touch area does not enlarge what
    // is drawn.
    const auto facePixels = toPixels(face, sx, sy);
    // w and h are at least `minimumTouch`, so these divisions never meet a zero.
    return { bounds,
             { (float) (facePixels.getX() - bounds.getX()) / (float) w,
               (float) (facePixels.getY() - bounds.getY()) / (float) h, (float) facePixels.getWidth() / (float) w,
               (float) facePixels.getHeight() / (float) h } };
}

juce::Rectangle<float> knobFace(const KnobSpot& spot) noexcept
{
    return { spot.cx - spot.radius, spot.cy - spot.radius, 2.0f * spot.radius, 2.0f * spot.radius };
}

juce::Rectangle<float> switchTouchArea(const SwitchSpot& spot) noexcept
{
    // For `wave1`, x 137 and width 26 give 137 - 17 = 120, so the area runs from 120 to 180.
    return { spot.x - (60.0f - spot.w) / 2.0f, spot.y - 2.0f, 60.0f, spot.h + 4.0f };
}

// In placement order; HOLD is placed between `bpm` and `tune1`.
const std::array<KnobSpot, 29> knobSpots{ {
    { "gain", 65, 188, 32 },          { "bpm", 65, 312, 32 },           { "tune1", 311, 174, 29 },
    { "shape1", 385, 174, 29 },       { "tune2", 311, 319, 29 },        { "shape2", 385, 319, 29 },
    { "level1", 514, 174, 29 },       { "level2", 514, 319, 29 },       { "noise", 514, 463, 29 },
    { "crossMod", 174, 463, 29 },     { "pitchEg", 258, 463, 29 },      { "cutoff", 689, 183, 49 },
    { "resonance", 647, 295, 29 },    { "egAmount", 739, 295, 29 },     { "attack", 840, 174, 29 },
    { "egAttack", 840, 319, 29 },     { "decay", 921, 174, 29 },        { "egDecay", 921, 319, 29 },
    { "sustain", 1002, 174, 29 },     { "egSustain", 1002, 319, 29 },   { "release", 1082, 174, 29 },
    { "egRelease", 1082, 319, 29 },   { "lfoRate", 1013, 463, 29 },     { "lfoDepth", 1107, 463, 29 },
    { "delayTime", 1177, 174, 29 },   { "delayFeedback", 1250, 174, 29 }, { "delayMix", 1323, 174, 29 },
    { "delayHighPass", 1395, 174, 29 }, { "voiceDepth", 1377, 345, 36 },
} };

// Faces with centres closer than 60 units side by side would have overlapping touch areas.
const std::array<SwitchSpot, 13> switchSpots{ {
    { "wave1", 137, 142, 26, 79 },      { "octave1", 216, 142, 26, 79 },  { "wave2", 137, 291, 26, 80 },
    { "octave2", 216, 291, 26, 80 },    { "sync", 325, 421, 26, 73 },     { "ring", 393, 421, 26, 73 },
    { "poles", 612, 397, 27, 81 },      { "keyTrack", 680, 397, 27, 81 }, { "filterVelocity", 741, 397, 27, 81 },
    { "lfoWave", 814, 421, 26, 73 },    { "lfoEgMod", 898, 421, 26, 73 }, { "lfoTarget", 1174, 420, 29, 74 },
    { "delayRouting", 1151, 301, 27, 76 },
} };

} // namespace zendl::tablet
