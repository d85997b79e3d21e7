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
// The editor in a headless window, so that its repaints reach a peer that records them. The display's
// refreshes are run by hand on the editor's clock, 100 a second (what JUCE uses where the display names
// no rate, as under Xvfb); a tick is 50 ms of them.
struct ShownEditor : EditorFixture
{
    HeadlessWindow window{ { 0, 0, 1080, 810 } };

    ShownEditor() { window.addAndMakeVisible(*editor); }
    ~ShownEditor() { window.removeChildComponent(editor.get()); }

    void tick(int ticks = 1)
    {
        for (int frame = 0; frame < 5 * ticks; ++frame)
        {
            clock += 10.0;
            editor->onDisplayRefresh();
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
        processor->performance.motion.tracks[0].parameter = p;
        set(*processor, "motionEnabled", 1.0f);
        processor->performance.sequencer.playing = true;
        processor->performance.effectiveValues[(size_t) p] = played;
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
                      f.processor->performance.sequencer.steps[0] = stepWith(60);
                      f.processor->performance.sequencer.steps[9] = stepWith(67);
                      f.processor->performance.hold = true;
                      f.processor->performance.latchedNotes[60] = true;
                  } },
        IdleCase{ "sequencePlayingBetweenSteps",
                  [](ShownEditor& f)
                  {
                      f.processor->performance.sequencer.steps[5] = stepWith(62);
                      f.processor->performance.sequencer.playing = true;
                      f.processor->performance.sequencer.playStep = 5;
                  } },
        IdleCase{ "motionPlayingAHeldValue", [](ShownEditor& f) { f.playMotion("cutoff", 1500.0f); } },
        IdleCase{ "erasingMotion",
                  [](ShownEditor& f)
                  {
                      f.processor->performance.motion.tracks[0].parameter = zendl::findControl("cutoff");
                      f.editor->setMotionEraseMode(true);
                  } },
        IdleCase{ "statusShowing", [](ShownEditor& f) { f.editor->displayValue("HOLD ON"); } },
        IdleCase{ "recordingStepByStep",
                  [](ShownEditor& f)
                  {
                      f.processor->performance.sequencer.recording = true;
                      f.processor->performance.sequencer.recordStep = 3;
                  } }),
    [](const auto& test) { return std::string(test.param.name); });

// The mirror and the controllers' hand-over keep their pace whatever the display's rate: 20 and 30
// times a second, or on every refresh of a slower display, without a burst after a stall.
TEST(DisplayRefresh, PacesTheMirrorAndTheControllersAtAnyDisplayRate)
{
    for (const double hz : { 12.0, 24.0, 30.0, 50.0, 59.94, 60.0, 75.0, 100.0, 120.0, 144.0, 165.0, 240.0 })
    {
        double nextMirror = -1.0e9, nextControllers = -1.0e9;
        int mirror = 0, controllers = 0;
        const int frames = (int) std::round(10.0 * hz); // ten seconds
        for (int frame = 1; frame <= frames; ++frame)
        {
            const double t = 5000.0 + 1000.0 * frame / hz;
            mirror += refreshDue(t, nextMirror, ZendlEditor::refreshMs) ? 1 : 0;
            controllers += refreshDue(t, nextControllers, ZendlEditor::controllerServiceMs) ? 1 : 0;
        }
        EXPECT_NEAR(mirror / 10.0, std::min(hz, 20.0), 0.2) << hz << " Hz";
        EXPECT_NEAR(controllers / 10.0, std::min(hz, 30.0), 0.2) << hz << " Hz";
    }

    double next = -1.0e9;
    EXPECT_TRUE(refreshDue(1000.0, next, 50.0)) << "the first refresh runs it";
    EXPECT_FALSE(refreshDue(1040.0, next, 50.0));
    EXPECT_TRUE(refreshDue(1049.5, next, 50.0)) << "a hair early counts";
    EXPECT_TRUE(refreshDue(1700.0, next, 50.0)) << "after a stall";
    EXPECT_FALSE(refreshDue(1710.0, next, 50.0)) << "no burst to catch up";
    EXPECT_TRUE(refreshDue(100.0, next, 50.0)) << "a clock that went back";
    EXPECT_FALSE(refreshDue(120.0, next, 50.0));
}

// The display's refreshes reach the mirror: a sequence started elsewhere (the host, a key) shows
// within a tick.
TEST(DisplayRefresh, ShowsWhatChangedWithinATick)
{
    ShownEditor f;
    f.settle();
    EXPECT_EQ(f.editor->playButton.getButtonText(), "SEQUENCER PLAY");
    f.processor->performance.sequencer.playing = true;
    f.tick();
    EXPECT_EQ(f.editor->playButton.getButtonText(), "SEQUENCER STOP");
}

// JUCE's tooltip window polls the pointer while it exists; the window keeps one only while the pointer
// moves over it, and a little after.
TEST(DisplayRefresh, KeepsTheTooltipWindowOnlyWhileThePointerMoves)
{
    ShownEditor f;
    f.settle();
    f.tick(40);
    EXPECT_EQ(f.editor->tooltips, nullptr) << "a pointer at rest for two seconds keeps none";

    f.editor->pointerMoved();
    ASSERT_NE(f.editor->tooltips, nullptr);
    EXPECT_EQ(f.editor->tooltips->getParentComponent(), f.editor.get());
    f.tick(30); // 1.5 s at rest: a tip may still be on its way
    EXPECT_NE(f.editor->tooltips, nullptr);
    f.tick(12);
    EXPECT_EQ(f.editor->tooltips, nullptr) << "let go after two seconds at rest";

    f.editor->pointerMoved();
    EXPECT_NE(f.editor->tooltips, nullptr) << "made again when the pointer moves";
}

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
                        f.processor->performance.sequencer.steps[4] = stepWith(64);
                        f.processor->performance.sequencer.playing = true;
                        f.processor->performance.sequencer.playStep = 3;
                    },
                    [](ShownEditor& f) { f.processor->performance.sequencer.playStep = 4; },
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
                    [](ShownEditor& f) { f.processor->performance.latchedNotes[60] = true; }, { "Playable keyboard" }, {} },
        // A note from the host's MIDI (or a computer key) lights its key on the next refresh.
        ChangeCase{ "notePlayedElsewhere", [](ShownEditor&) {},
                    [](ShownEditor& f) { f.processor->keyboardState.noteOn(1, 60, 1.0f); }, { "Playable keyboard" },
                    {} },
        ChangeCase{ "motionMovesAKnob", [](ShownEditor& f) { f.playMotion("cutoff", 1500.0f); },
                    [](ShownEditor& f)
                    { f.processor->performance.effectiveValues[(size_t) zendl::findControl("cutoff")] = 3000.0f; },
                    { "cutoff" }, {} },
        ChangeCase{ "erasingEnds",
                    [](ShownEditor& f)
                    {
                        f.processor->performance.motion.tracks[0].parameter = zendl::findControl("cutoff");
                        f.editor->setMotionEraseMode(true);
                    },
                    [](ShownEditor& f) { f.processor->performance.motionEraseMode = false; },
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
