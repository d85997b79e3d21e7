#include "window/TabletLayout.h"

#include <gtest/gtest.h>

// Canvas rectangles to pixels: the expected figures were worked out by hand (Python's round() rounds
// halves to even, like the layout).

namespace
{
using zendl::tablet::place;

struct PlaceCase
{
    const char* name;
    int surfaceWidth, surfaceHeight;
    juce::Rectangle<float> touch, face;
    juce::Rectangle<int> bounds, facePixels;
};

class TabletPlacement : public ::testing::TestWithParam<PlaceCase>
{
};

TEST_P(TabletPlacement, TouchAreaAndFaceInPixels)
{
    const auto& c = GetParam();
    const double sx = c.surfaceWidth / zendl::tablet::canvasWidth, sy = c.surfaceHeight / zendl::tablet::canvasHeight;
    const auto placed = place(c.touch, c.face, sx, sy);
    EXPECT_EQ(placed.bounds, c.bounds);

    // The face fractions turn back into the face's pixels.
    const auto& f = placed.faceFractions;
    const auto b = placed.bounds.toFloat();
    EXPECT_NEAR(b.getX() + f.getX() * b.getWidth(), (float) c.facePixels.getX(), 1e-3f);
    EXPECT_NEAR(b.getY() + f.getY() * b.getHeight(), (float) c.facePixels.getY(), 1e-3f);
    EXPECT_NEAR(f.getWidth() * b.getWidth(), (float) c.facePixels.getWidth(), 1e-3f);
    EXPECT_NEAR(f.getHeight() * b.getHeight(), (float) c.facePixels.getHeight(), 1e-3f);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, TabletPlacement,
    ::testing::Values(
        // The MASTER knob at the default window size.
        PlaceCase{ "MasterKnobAt1080x810", 1080, 810, { 26, 149, 78, 78 }, { 33, 156, 64, 64 }, { 19, 111, 58, 58 },
                   { 25, 116, 48, 48 } },
        // A 640 x 480 window shows a 960 x 720 canvas: the SYNC switch's 40-pixel-wide touch area grows
        // to 44, two pixels each side, around the same face.
        PlaceCase{ "SyncSwitchGrownTo44", 960, 720, { 308, 419, 60, 77 }, { 325, 421, 26, 73 }, { 202, 278, 44, 51 },
                   { 215, 279, 17, 48 } },
        // Stretched: x and y scale on their own.
        PlaceCase{ "RecButtonStretched", 2000, 800, { 1195, 567, 67, 61 }, { 1197, 576, 63, 43 },
                   { 1651, 418, 93, 45 }, { 1653, 424, 87, 32 } }),
    [](const auto& test) { return std::string(test.param.name); });

TEST(TabletPixels, HalvesRoundToTheEvenNeighbour)
{
    const std::pair<double, int> cases[] = { { 0.5, 0 }, { 1.5, 2 }, { 2.5, 2 }, { 3.5, 4 }, { -0.5, 0 },
                                             { -1.5, -2 }, { 2.4999, 2 }, { 2.5001, 3 } };
    for (const auto& [x, expected] : cases)
        EXPECT_EQ(zendl::tablet::roundHalfEven(x), expected) << x;
    EXPECT_EQ(zendl::tablet::toPixels({ 1, 3, 5, 7 }, 0.5, 0.5), juce::Rectangle<int>(0, 2, 2, 4));
}

TEST(TabletPixels, AnOddShortfallStillCentresTheGrownArea)
{
    // 41 pixels wide: three short of 44; the halves truncate towards zero, one pixel left of it.
    const double s = 41.0 / 60.0;
    const auto placed = place({ 0, 0, 60, 100 }, { 20, 10, 20, 80 }, s, 1.0);
    EXPECT_EQ(placed.bounds, juce::Rectangle<int>(-1, 0, 44, 100));
}
} // namespace
