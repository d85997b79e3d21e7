#include "EditorFixture.h"

#include <cmath>
#include <functional>
#include <ostream>
#include <set>

// What the window's 20 Hz refresh asks to have repainted, read where every repaint ends up: at the
// window's peer. An idle window asks for nothing at all, however long it stays open; a change asks for
// the place that shows it and for no control around it.

namespace
{
// The editor in a headless window, so that its repaints reach a peer that records them; the timer's
// ticks are run by hand, 50 ms apart on the editor's clock.
struct ShownEditor : EditorFixture
{
    HeadlessWindow window{ { 0, 0, 1080, 810 } };

    ShownEditor() { window.addAndMakeVisible(*editor); }
    ~ShownEditor() { window.removeChildComponent(editor.get()); }

    void tick(int ticks = 1)
    {
        for (int i = 0; i < ticks; ++i)
        {
            clock += 50.0;
            editor->timerCallback();
        }
    }

    // Lets the window show the state it was given, then starts counting afresh.
    void settle()
    {
        tick(3);
        window.forgetRepaints();
    }

    bool repainted(juce::Rectangle<int> area) const
    {
        for (const auto& r : window.repaints())
            if (r.intersects(area))
                return true;
        return false;
    }

    // A canvas point, in the window's pixels at the default size.
    static juce::Rectangle<int> canvasPixel(juce::Point<float> canvas)
    {
        return { (int) (canvas.x * 1080.0f / 1448.0f), (int) (canvas.y * 810.0f / 1086.0f), 1, 1 };
    }

    // The panel's controls that a repaint asked for since the last settle reaches, each by its
    // parameter's ID where it has one (a switch is named after its value), else by its name.
    std::set<juce::String> touchedControls() const
    {
        std::set<juce::String> touched;
        for (auto* control : editor->surface.getChildren())
            if (control->isVisible() && repainted(window.getLocalArea(control, control->getLocalBounds())))
            {
                const auto id = control->getProperties()["parameterId"].toString();
                touched.insert(id.isNotEmpty() ? id : control->getName());
            }
        return touched;
    }

    juce::String repaintsText() const
    {
        juce::StringArray rectangles;
        for (const auto& r : window.repaints())
            rectangles.add(r.toString());
        return rectangles.joinIntoString("; ");
    }

    // A motion track on `parameterId` with the sequence playing it, the control showing `played`.
    void playMotion(const char* parameterId, float played)
    {
        const int p = zendl::findControl(parameterId);
        processor->motion.tracks[0].parameter = p;
        set(*processor, "motionEnabled", 1.0f);
        processor->sequencer.playing = true;
        processor->effectiveValues[(size_t) p] = played;
    }
};

std::uint64_t stepWith(int note)
{
    return zendl::SequenceStep{ { { note, -1, -1, -1 } }, { { 1.0f, 0, 0, 0 } }, 0.5f, false }.pack();
}

struct IdleCase
{
    const char* name;
    std::function<void(ShownEditor&)> setUp;
};

std::ostream& operator<<(std::ostream& out, const IdleCase& c)
{
    return out << c.name;
}

class IdleWindow : public ::testing::TestWithParam<IdleCase>
{
};
} // namespace

TEST_P(IdleWindow, ASecondOfTicksRepaintsNothing)
{
    ShownEditor f;
    GetParam().setUp(f);
    f.settle();

    f.tick(20);
    EXPECT_TRUE(f.window.repaints().empty()) << f.repaintsText();
}

INSTANTIATE_TEST_SUITE_P(
    Repaints, IdleWindow,
    ::testing::Values(
        IdleCase{ "freshWindow", [](ShownEditor&) {} },
        IdleCase{ "stepsHeldAndHoldOn",
                  [](ShownEditor& f)
                  {
                      f.processor->sequencer.steps[0] = stepWith(60);
                      f.processor->sequencer.steps[9] = stepWith(67);
                      f.processor->hold = true;
                      f.processor->latchedNotes[60] = true;
                  } },
        IdleCase{ "sequencePlayingBetweenSteps",
                  [](ShownEditor& f)
                  {
                      f.processor->sequencer.steps[5] = stepWith(62);
                      f.processor->sequencer.playing = true;
                      f.processor->sequencer.playStep = 5;
                  } },
        IdleCase{ "motionPlayingAHeldValue", [](ShownEditor& f) { f.playMotion("cutoff", 1500.0f); } },
        IdleCase{ "erasingMotion",
                  [](ShownEditor& f)
                  {
                      f.processor->motion.tracks[0].parameter = zendl::findControl("cutoff");
                      f.editor->setMotionEraseMode(true);
                  } },
        IdleCase{ "statusShowing", [](ShownEditor& f) { f.editor->displayValue("HOLD ON"); } },
        IdleCase{ "recordingStepByStep",
                  [](ShownEditor& f)
                  {
                      f.processor->sequencer.recording = true;
                      f.processor->sequencer.recordStep = 3;
                  } }),
    [](const auto& test) { return std::string(test.param.name); });

namespace
{
struct ChangeCase
{
    const char* name;
    std::function<void(ShownEditor&)> setUp, change;
    std::set<juce::String> touched;              // the controls the repaints may and must reach
    std::vector<juce::Point<float>> canvasShown; // canvas points that show the change
};

std::ostream& operator<<(std::ostream& out, const ChangeCase& c)
{
    return out << c.name;
}

class WindowChange : public ::testing::TestWithParam<ChangeCase>
{
};

const juce::Point<float> displayCentre{ 724, 49 };
} // namespace

TEST_P(WindowChange, RepaintsWhereItIsShownAndNoOtherControl)
{
    const auto& c = GetParam();
    ShownEditor f;
    c.setUp(f);
    f.settle();

    c.change(f);
    f.tick();
    EXPECT_EQ(f.touchedControls(), c.touched) << f.repaintsText();
    for (const auto& point : c.canvasShown)
        EXPECT_TRUE(f.repainted(ShownEditor::canvasPixel(point))) << point.toString() << ": " << f.repaintsText();

    f.window.forgetRepaints();
    f.tick(20);
    EXPECT_TRUE(f.window.repaints().empty()) << "shown once, then left alone: " << f.repaintsText();
}

INSTANTIATE_TEST_SUITE_P(
    Repaints, WindowChange,
    ::testing::Values(
        // The display names the new step; only its two keys change light. The display control lies
        // over the display and draws nothing, so its bounds are reached.
        ChangeCase{ "stepAdvances",
                    [](ShownEditor& f)
                    {
                        f.processor->sequencer.steps[4] = stepWith(64);
                        f.processor->sequencer.playing = true;
                        f.processor->sequencer.playStep = 3;
                    },
                    [](ShownEditor& f) { f.processor->sequencer.playStep = 4; },
                    { "EDIT MODE", "Sequence step 4", "Sequence step 5" },
                    { displayCentre } },
        ChangeCase{ "statusTimesOut", [](ShownEditor& f) { f.editor->displayValue("HOLD ON"); },
                    [](ShownEditor& f) { f.clock += 3000.0; }, { "EDIT MODE" }, { displayCentre } },
        ChangeCase{ "routingLedMoves", [](ShownEditor& f) { set(*f.processor, "delayRouting", 0.0f); },
                    [](ShownEditor& f) { set(*f.processor, "delayRouting", 2.0f); },
                    { "delayRouting" },
                    { { 1194, 314 }, { 1194, 366 } } },
        ChangeCase{ "lfoTargetLedMoves", [](ShownEditor& f) { set(*f.processor, "lfoTarget", 0.0f); },
                    [](ShownEditor& f) { set(*f.processor, "lfoTarget", 2.0f); },
                    { "lfoTarget" },
                    { { 1220, 429 }, { 1220, 483 } } },
        ChangeCase{ "noteLatched", [](ShownEditor&) {},
                    [](ShownEditor& f) { f.processor->latchedNotes[60] = true; }, { "Playable keyboard" }, {} },
        ChangeCase{ "motionMovesAKnob", [](ShownEditor& f) { f.playMotion("cutoff", 1500.0f); },
                    [](ShownEditor& f)
                    { f.processor->effectiveValues[(size_t) zendl::findControl("cutoff")] = 3000.0f; },
                    { "cutoff" }, {} },
        ChangeCase{ "erasingEnds",
                    [](ShownEditor& f)
                    {
                        f.processor->motion.tracks[0].parameter = zendl::findControl("cutoff");
                        f.editor->setMotionEraseMode(true);
                    },
                    [](ShownEditor& f) { f.processor->motionEraseMode = false; },
                    { "cutoff", "SEQUENCER REC" },
                    { { 1228, 632 } } }),
    [](const auto& test) { return std::string(test.param.name); });

// A repaint copies the cached canvas into the repainted rectangles only and draws the moving parts
// clipped to their own regions. Painting a few scattered regions at once must give exactly the pixels
// a whole repaint gives there, at the screen scales where the copy takes different paths.
class PartialRepaint : public ::testing::TestWithParam<float>
{
};

TEST_P(PartialRepaint, GivesTheWholePicturesPixels)
{
    const float scale = GetParam();
    EditorFixture f;
    f.editor->setSize(1234, 777);
    set(*f.processor, "delayRouting", 1.0f);
    f.editor->displayValue("CUTOFF\n4000");
    auto& surface = f.editor->surface;

    const auto paint = [&](const juce::RectangleList<int>& region)
    {
        const auto size = (surface.getLocalBounds().toFloat() * scale).getSmallestIntegerContainer();
        juce::Image image(juce::Image::ARGB, size.getWidth(), size.getHeight(), true);
        juce::RectangleList<int> physical;
        for (const auto& r : region)
            physical.add((r.toFloat() * scale).getSmallestIntegerContainer());
        juce::LowLevelGraphicsSoftwareRenderer context(image, {}, physical);
        juce::Graphics g(context);
        g.addTransform(juce::AffineTransform::scale(scale));
        surface.paintEntireComponent(g, true);
        return image;
    };

    const auto whole = paint(surface.getLocalBounds());
    // The display, a step key far below it and an LED column in between: one clip spanning them all.
    juce::RectangleList<int> scattered;
    scattered.add({ 450, 15, 180, 50 });
    scattered.add(f.editor->stepButtons[4].getBounds());
    scattered.add({ 1000, 255, 20, 75 });
    const auto partial = paint(scattered);

    int compared = 0;
    for (const auto& r : scattered)
    {
        const auto inside = (r.toFloat() * scale).getSmallestIntegerContainer().reduced(1);
        for (int y = inside.getY(); y < inside.getBottom(); ++y)
            for (int x = inside.getX(); x < inside.getRight(); ++x, ++compared)
                ASSERT_EQ(partial.getPixelAt(x, y), whole.getPixelAt(x, y)) << x << "," << y;
    }
    EXPECT_GT(compared, 10000);
}

INSTANTIATE_TEST_SUITE_P(Repaints, PartialRepaint, ::testing::Values(1.0f, 1.25f, 2.0f),
                         [](const auto& test) { return "Percent" + std::to_string(std::lround(test.param * 100.0f)); });
