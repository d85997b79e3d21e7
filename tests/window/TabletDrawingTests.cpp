#include "WindowTestSupport.h"

#include "window/PanelLook.h"
#include "look/TabletDrawing.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
const juce::Colour knobBody(0xff2f2f30);
const juce::Colour knobMarker(0xfff0f2f2);
const juce::Colour buttonFace(0xff1c1c1c);
const juce::Colour eraseOutline(0xffd51b29);

// The lit button's face glows red from near its top left; the unlit face is near black.
bool looksLit(juce::Colour c)
{
    return c.getRed() > 100 && c.getGreen() < 40 && c.getBlue() < 40;
}

juce::Image paintWith(juce::Component& component, const std::function<void(juce::Graphics&)>& draw,
                      juce::Colour background = juce::Colours::transparentBlack)
{
    juce::Image image(juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
    juce::Graphics g(image);
    if (!background.isTransparent())
        g.fillAll(background);
    draw(g);
    return image;
}

std::unique_ptr<juce::Slider> makeKnob(int width, int height)
{
    auto knob = std::make_unique<juce::Slider>(juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    knob->setRange(0.0, 1.0);
    knob->setBounds(0, 0, width, height);
    knob->setVisible(true);
    knob->getProperties().set("tablet", true);
    return knob;
}

std::unique_ptr<juce::TextButton> makeButton(int width, int height, const juce::String& text = {})
{
    auto button = std::make_unique<juce::TextButton>(text);
    button->setBounds(0, 0, width, height);
    button->setVisible(true);
    button->getProperties().set("tablet", true);
    setFaceFractions(*button, 0.0f, 0.0f, 1.0f, 1.0f);
    return button;
}
} // namespace

TEST(TabletDrawing, FaceIsTheStoredFractionsOfTheComponentSize)
{
    juce::Component component;
    component.setSize(200, 80);
    setFaceFractions(component, 0.1f, 0.25f, 0.5f, 0.5f);
    EXPECT_EQ(zendl::tablet::face(component), juce::Rectangle<float>(20.0f, 20.0f, 100.0f, 40.0f));
}

TEST(TabletDrawing, KnobStaysRoundInAStretchedFace)
{
    // A 200 x 100 face: the knob is a 100-pixel circle centred at (125, 62.5), not an ellipse.
    auto knob = makeKnob(250, 125);
    setFaceFractions(*knob, 0.1f, 0.1f, 0.8f, 0.8f);
    const auto image = paintWith(*knob, [&](juce::Graphics& g) { zendl::tablet::knob(g, {}, 0.5f, *knob); });

    EXPECT_TRUE(coloursNear(image.getPixelAt(80, 62), knobBody));
    EXPECT_TRUE(coloursNear(image.getPixelAt(170, 62), knobBody));
    EXPECT_TRUE(coloursNear(image.getPixelAt(125, 100), knobBody));
    // Inside the face but outside the circle: a knob stretched to the face would cover these.
    EXPECT_EQ(image.getPixelAt(60, 62).getAlpha(), 0);
    EXPECT_EQ(image.getPixelAt(190, 62).getAlpha(), 0);
    // At the middle of its travel the marker points straight up.
    EXPECT_TRUE(coloursNear(image.getPixelAt(125, 32), knobMarker));
    EXPECT_TRUE(coloursNear(image.getPixelAt(125, 92), knobBody));
}

TEST(TabletDrawing, KnobUnderMotionPlaybackShowsThePlayedPosition)
{
    PanelLook look;
    auto knob = makeKnob(250, 125);
    setFaceFractions(*knob, 0.1f, 0.1f, 0.8f, 0.8f);
    knob->setLookAndFeel(&look);
    knob->setValue(1.0, juce::dontSendNotification);
    knob->getProperties().set("motionPosition", 0.25f);
    const auto image = snapshot(*knob);
    knob->setLookAndFeel(nullptr);

    // A quarter of the travel turns the marker 67.5 degrees left of up: 30 pixels from the centre
    // (125, 62.5) along (-0.924, -0.383). The slider's own value (the end of the travel) would point
    // down and right, 135 degrees from up.
    EXPECT_TRUE(coloursNear(image.getPixelAt(97, 51), knobMarker));
    EXPECT_TRUE(coloursNear(image.getPixelAt(146, 83), knobBody));
}

struct LitCase
{
    const char* name;
    bool toggled;
    bool stepFilled;
    bool down;
    bool lit;
};

class ButtonLighting : public ::testing::TestWithParam<LitCase>
{
};

TEST_P(ButtonLighting, LitWhenDownToggledOrHoldingSteps)
{
    const auto& c = GetParam();
    auto button = makeButton(203, 176);
    button->setToggleState(c.toggled, juce::dontSendNotification);
    button->getProperties().set("stepFilled", c.stepFilled);
    const auto image = paintWith(*button, [&](juce::Graphics& g) { zendl::tablet::button(g, *button, c.down); });

    // Near the centre of the lit face's glow, and low in the face where even the lit one is dark.
    const auto glow = image.getPixelAt(93, 40);
    EXPECT_EQ(looksLit(glow), c.lit) << glow.toDisplayString(true);
    if (!c.lit)
    {
        EXPECT_TRUE(coloursNear(glow, buttonFace)) << glow.toDisplayString(true);
    }
    EXPECT_FALSE(looksLit(image.getPixelAt(100, 170)));
}

INSTANTIATE_TEST_SUITE_P(TabletDrawing, ButtonLighting,
                         ::testing::Values(LitCase{ "off", false, false, false, false },
                                           LitCase{ "toggled", true, false, false, true },
                                           LitCase{ "stepWithNotes", false, true, false, true },
                                           LitCase{ "pressed", false, false, true, true }),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(TabletDrawing, DisplayControlButtonLeavesWhatIsBeneath)
{
    auto button = makeButton(120, 60);
    button->getProperties().set("displayControl", true);
    button->getProperties().set("motionEraseAvailable", true);
    button->setToggleState(true, juce::dontSendNotification);
    const auto beneath = juce::Colour(0xff204060);
    const auto image = paintWith(
        *button, [&](juce::Graphics& g) { zendl::tablet::button(g, *button, true); }, beneath);

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            ASSERT_EQ(image.getPixelAt(x, y), beneath) << x << ", " << y;
}

TEST(TabletDrawing, OctaveButtonLightsOnlyThePressedHalf)
{
    // The halves are 98 pixels wide with a 4-pixel gap; each probe sits in its half's glow.
    const juce::Point<int> leftProbe(45, 12), rightProbe(147, 12);
    auto button = makeButton(200, 60);
    button->getProperties().set("keyboardOctave", true);
    // Neither the toggle state nor "stepFilled" lights a half.
    button->setToggleState(true, juce::dontSendNotification);
    button->getProperties().set("stepFilled", true);

    // Place the button so that wherever the pointer is (nowhere without a display) it lies over the
    // wanted half.
    const auto pointer = juce::Desktop::getMousePosition();
    const auto paintPressedWithPointerAt = [&](int localX)
    {
        button->setTopLeftPosition(pointer.x - localX, pointer.y - 30);
        return paintWith(*button, [&](juce::Graphics& g) { zendl::tablet::button(g, *button, true); });
    };

    const auto left = paintPressedWithPointerAt(50);
    EXPECT_TRUE(looksLit(left.getPixelAt(leftProbe.x, leftProbe.y)));
    EXPECT_TRUE(coloursNear(left.getPixelAt(rightProbe.x, rightProbe.y), buttonFace, 20));

    const auto right = paintPressedWithPointerAt(150);
    EXPECT_TRUE(coloursNear(right.getPixelAt(leftProbe.x, leftProbe.y), buttonFace, 20));
    EXPECT_TRUE(looksLit(right.getPixelAt(rightProbe.x, rightProbe.y)));

    const auto idle = paintWith(*button, [&](juce::Graphics& g) { zendl::tablet::button(g, *button, false); });
    EXPECT_FALSE(looksLit(idle.getPixelAt(leftProbe.x, leftProbe.y)));
    EXPECT_FALSE(looksLit(idle.getPixelAt(rightProbe.x, rightProbe.y)));
    // The gap between the halves stays empty.
    EXPECT_EQ(idle.getPixelAt(100, 30).getAlpha(), 0);
}

struct OutlineCase
{
    const char* name;
    std::function<void(juce::Graphics&, juce::Component&)> draw;
    juce::Rectangle<int> bounds;
    juce::Point<int> onOutline;
};

class MotionEraseOutline : public ::testing::TestWithParam<OutlineCase>
{
};

TEST_P(MotionEraseOutline, DrawnInEraseRedOnlyWhileMotionCanBeErased)
{
    const auto& c = GetParam();
    // A knob-shaped slider and a button, so one component can be handed to every drawing.
    juce::Slider knob(juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    juce::TextButton button;
    juce::Component& component = std::string(c.name) == "knob" ? static_cast<juce::Component&>(knob) : button;
    component.setBounds(c.bounds);
    setFaceFractions(component, 0.1f, 0.1f, 0.8f, 0.8f);

    component.getProperties().set("motionEraseAvailable", true);
    const auto marked = paintWith(component, [&](juce::Graphics& g) { c.draw(g, component); });
    EXPECT_TRUE(coloursNear(marked.getPixelAt(c.onOutline.x, c.onOutline.y), eraseOutline, 6))
        << marked.getPixelAt(c.onOutline.x, c.onOutline.y).toDisplayString(true);

    component.getProperties().set("motionEraseAvailable", false);
    const auto plain = paintWith(component, [&](juce::Graphics& g) { c.draw(g, component); });
    EXPECT_FALSE(coloursNear(plain.getPixelAt(c.onOutline.x, c.onOutline.y), eraseOutline, 60));
}

// Probes lie on the outline's line, clear of the control itself: the knob's circle of radius 50 about
// (60, 60) with width 2.5, the switch's slot edge at x 4 (face grown by 2) and the button's edge at
// x 11 (face grown by 1), both 2 wide.
INSTANTIATE_TEST_SUITE_P(
    TabletDrawing, MotionEraseOutline,
    ::testing::Values(OutlineCase{ "knob",
                                   [](juce::Graphics& g, juce::Component& c)
                                   { zendl::tablet::knob(g, {}, 0.5f, dynamic_cast<juce::Slider&>(c)); },
                                   { 0, 0, 120, 120 },
                                   { 109, 60 } },
                      OutlineCase{ "switch",
                                   [](juce::Graphics& g, juce::Component& c)
                                   { zendl::tablet::toggle(g, dynamic_cast<juce::Button&>(c), 0.0f); },
                                   { 0, 0, 60, 120 },
                                   { 4, 60 } },
                      OutlineCase{ "button",
                                   [](juce::Graphics& g, juce::Component& c)
                                   { zendl::tablet::button(g, dynamic_cast<juce::Button&>(c), false); },
                                   { 0, 0, 120, 80 },
                                   { 10, 40 } }),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(TabletDrawing, LeverThumbFollowsTheValueFromEndToEnd)
{
    PanelLook look;
    juce::Slider lever(juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    lever.setRange(-1.0, 1.0);
    lever.setBounds(0, 0, 200, 50);
    lever.setVisible(true);
    lever.getProperties().set("tablet", true);
    setFaceFractions(lever, 0.0f, 0.12f, 1.0f, 0.76f);
    lever.setLookAndFeel(&look);

    // Face 200 x 38 from y 6: thumb radius 19, its centre 19 pixels in from either end.
    const juce::Colour track(0xff080808);
    for (const auto value : { -1.0, 1.0 })
    {
        lever.setValue(value, juce::dontSendNotification);
        const auto image = snapshot(lever);
        const auto thumbX = value < 0 ? 19 : 180;
        const auto otherEnd = value < 0 ? 180 : 19;
        EXPECT_GT(image.getPixelAt(thumbX, 35).getBrightness(), track.getBrightness() + 0.03f) << value;
        EXPECT_TRUE(coloursNear(image.getPixelAt(otherEnd, 25), track, 3)) << value;
        EXPECT_EQ(image.getPixelAt(otherEnd, 35).getAlpha(), 0) << value;
    }
    lever.setLookAndFeel(nullptr);
}

TEST(PanelLook, PanelButtonTextsAreNeverDrawn)
{
    PanelLook look;
    const auto paintButton = [&](bool tablet, const juce::String& text)
    {
        auto button = makeButton(200, 60, text);
        button->getProperties().set("tablet", tablet);
        button->setLookAndFeel(&look);
        const auto image = snapshot(*button);
        button->setLookAndFeel(nullptr);
        return image;
    };
    const auto sameImage = [](const juce::Image& a, const juce::Image& b)
    {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                    return false;
        return true;
    };

    // Unmarked buttons keep JUCE's drawing, text included: this shows text can be drawn here at all.
    EXPECT_FALSE(sameImage(paintButton(false, "SEQUENCER PLAY"), paintButton(false, {})));
    EXPECT_TRUE(sameImage(paintButton(true, "SEQUENCER PLAY"), paintButton(true, {})));
}

TEST(TabletDrawing, LogoIsParsedOnceWithTheWordmarkViewBox)
{
    const auto* logo = zendl::tablet::logo();
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(zendl::tablet::logo(), logo);
    const auto bounds = logo->getDrawableBounds();
    EXPECT_NEAR(bounds.getWidth(), 329.0f, 0.01f);
    EXPECT_NEAR(bounds.getHeight(), 46.2f, 0.01f);

    // Drawn into a 329 x 46 image the letters are black on a clear ground: the Z's top bar is ink,
    // the gap between Z and E is not.
    juce::Image image(juce::Image::ARGB, 329, 46, true);
    {
        juce::Graphics g(image);
        logo->drawWithin(g, { 0.0f, 0.0f, 329.0f, 46.2f }, juce::RectanglePlacement::stretchToFit, 1.0f);
    }
    EXPECT_TRUE(coloursNear(image.getPixelAt(20, 5), juce::Colours::black));
    EXPECT_EQ(image.getPixelAt(44, 20).getAlpha(), 0);
}
