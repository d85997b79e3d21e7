/*
 * Drives a Player block by block and checks how knob moves become per-step tracks, how those
 * tracks override the knobs during playback, and how they are erased. Flags, requests and knob
 * values are written between blocks and take effect when the next block runs, so each check
 * follows a call to block. Results are read back from the motion tracks, from effectiveValues or
 * from the engine. Recording tests move a knob while the sequencer runs, whereas playback and
 * erasing tests write tracks directly through record to fix their contents.
 */
#include "PerformanceFixture.h"

// Knob movements recorded into the step grid while the sequencer runs with REC, and played back.

namespace
{
// These two stand for the two kinds of parameter: the cutoff can glide between steps, while wave1
// jumps from one choice to the next.
constexpr int cutoffIndex = 10;
constexpr int wave1Index = 0;

float normalisedCutoff(Player& p) { return zendl::toNormalised(cutoffIndex, p->blockValues()[cutoffIndex]); }

// The value a parameter of the plug-in shows the host, on its 0..1 scale.
float normalised(int parameter, float plain) { return zendl::toNormalised(parameter, plain); }

// Runs 500-sample blocks until the sequencer plays `step`.
void runToStep(Player& p, int step)
{
    // The guard ends the search after 500000 samples, so a sequencer that never reaches the step
    // fails the assertion instead of hanging.
    for (int guard = 0; guard < 1000 && p->sequencer.playStep.load() != step; ++guard)
        p.block(500);
    // A failed ASSERT here leaves this helper, not the test that called it.
    ASSERT_EQ(p->sequencer.playStep.load(), step);
}

// Null while the parameter has no track. The pointer leads into the player's own slots, so it is
// good only as long as the player lives, and a slot can be freed by a later block.
const zendl::MotionSequencer::Track* trackOf(Player& p, int parameter)
{
    const int slot = p->motion.findSlot(parameter);
    return slot < 0 ? nullptr : &p->motion.tracks[(size_t) slot];
}
} // namespace

TEST(MotionRecording, AMoveDuringOneStepFillsTheRestWithTheOldValueThenTheTouchedKnobKeepsWriting)
{
    Player p;
    // Set before recording starts, so 0.3 is the old value expected in the fifteen steps the move
    // does not touch.
    p.setNormalised(cutoffIndex, 0.3f);
    p->sequencer.playing = true;
    p->sequencer.recording = true;
    runToStep(p, 2);

    p.setNormalised(cutoffIndex, 0.5f);
    p.block(500);
    const auto* track = trackOf(p, cutoffIndex);
    ASSERT_NE(track, nullptr);
    for (int s = 0; s < 16; ++s)
        EXPECT_NEAR(track->values[(size_t) s].load(), s == 2 ? 0.5f : 0.3f, 1e-5f) << "step index " << s;

    // One full pass later, with REC still on, every step holds the knob's value.
    for (int i = 0; i < 16 * 12 + 1; ++i)
        p.block(500);
    for (int s = 0; s < 16; ++s)
        EXPECT_NEAR(track->values[(size_t) s].load(), 0.5f, 1e-5f) << "step index " << s;
    EXPECT_NEAR(normalisedCutoff(p), 0.5f, 1e-5f);
}

TEST(MotionRecording, ExcludedParametersCreateNoTrack)
{
    Player p;
    p->sequencer.playing = true;
    p->sequencer.recording = true;
    // Recording is already under way when the parameters change, so the empty slots cannot be put
    // down to its first block.
    p.block(500);
    p.block(500);
    p.set(zendl::index::keyboardOctave, 4.0f);
    // Playback and smoothing start switched on, as the playback tests rely on, so 0 is a real
    // change for both.
    p.set(zendl::index::motionEnabled, 0.0f);
    p.set(zendl::index::motionSmooth, 0.0f);
    p.block(500);
    for (const auto& track : p->motion.tracks)
        EXPECT_EQ(track.parameter.load(), -1);
}

TEST(MotionRecording, TheFirstBlockAfterEnteringOrLeavingEraseModeRecordsNothing)
{
    Player p;
    p->sequencer.playing = true;
    p->sequencer.recording = true;
    p.block(500);

    p->motionEraseMode = true;
    // Each of the three blocks brings a new value, so a missing track means the move was ignored,
    // not that there was none.
    p.setNormalised(cutoffIndex, 0.2f);
    p.block(500);
    EXPECT_EQ(trackOf(p, cutoffIndex), nullptr);

    p->motionEraseMode = false;
    p.setNormalised(cutoffIndex, 0.25f);
    p.block(500);
    EXPECT_EQ(trackOf(p, cutoffIndex), nullptr) << "leaving erase mode only re-establishes the baseline";

    p.setNormalised(cutoffIndex, 0.3f);
    p.block(500);
    EXPECT_NE(trackOf(p, cutoffIndex), nullptr);
}

TEST(MotionPlayback, SmoothGlidesContinuousParametersAndStepsChoices)
{
    Player p;
    // The last argument fills the steps of a new track that have no value yet, here 0.2 for the
    // cutoff.
    ASSERT_TRUE(p->motion.record(cutoffIndex, 0, 0.2f, 0.2f));
    ASSERT_TRUE(p->motion.record(cutoffIndex, 1, 0.6f, 0.2f));
    ASSERT_TRUE(p->motion.record(wave1Index, 0, 0.0f, 0.0f));
    ASSERT_TRUE(p->motion.record(wave1Index, 1, 1.0f, 0.0f));
    p->sequencer.playing = true;

    p.block(3008); // the last re-application falls 31 samples before mid-step
    // A step lasts 6000 samples, so halfway from 0.2 to 0.6 is 0.4. Being 31 samples early costs
    // about 0.002, which the tolerance covers.
    const float cutoff = normalised(cutoffIndex, p->effectiveValues[cutoffIndex].load());
    EXPECT_NEAR(cutoff, 0.4f, 0.005f);
    EXPECT_EQ(p->effectiveValues[wave1Index].load(), 0.0f);
    EXPECT_EQ(p->engine.wave1, 0);

    p.block(3000); // into step 2
    // The total is now 6008 samples, 8 into the second step, where the normalised 1.0 is choice 2.
    EXPECT_EQ(p->engine.wave1, 2);
}

TEST(MotionPlayback, WithoutSmoothingAValueHoldsForTheWholeStep)
{
    Player p;
    p.set(zendl::index::motionSmooth, 0.0f);
    ASSERT_TRUE(p->motion.record(cutoffIndex, 0, 0.2f, 0.2f));
    ASSERT_TRUE(p->motion.record(cutoffIndex, 1, 0.6f, 0.2f));
    p->sequencer.playing = true;
    // Five sixths of the step have passed; a glide would be at about 0.53 by now.
    p.block(5000);
    EXPECT_NEAR(normalised(cutoffIndex, p->effectiveValues[cutoffIndex].load()), 0.2f, 1e-5f);
}

TEST(MotionPlayback, StoppingOrSwitchingPlaybackOffReturnsToTheKnob)
{
    for (const bool stop : { true, false })
    {
        Player p;
        p.setNormalised(cutoffIndex, 0.7f);
        ASSERT_TRUE(p->motion.record(cutoffIndex, 0, 0.1f, 0.1f));
        p->sequencer.playing = true;
        p.block(256);
        // Shows that the track really overrides the knob first; otherwise the check for 0.7 below
        // could pass without any playback.
        ASSERT_NEAR(normalised(cutoffIndex, p->engine.cutoff), 0.1f, 1e-5f);

        if (stop)
            p->sequencer.playing = false;
        else
            p.set(zendl::index::motionEnabled, 0.0f);
        p.block(256);
        EXPECT_NEAR(normalised(cutoffIndex, p->engine.cutoff), 0.7f, 1e-5f)
            << (stop ? "after stopping" : "with playback off");
    }
}

TEST(MotionErasing, EraseAllFreesEveryLiveSlotAndReportsEach)
{
    Player p;
    for (int parameter : { 3, 10, 23, 46 })
        ASSERT_TRUE(p->motion.record(parameter, 5, 0.5f, 0.5f));
    // Bit n stands for parameter n. All 64 bits are requested, but the report holds just the four
    // that had a track.
    p->motionEraseRequest = ~std::uint64_t{ 0 };
    p.block(32);
    for (const auto& track : p->motion.tracks)
        EXPECT_EQ(track.parameter.load(), -1);
    EXPECT_EQ(p->motionErased.load(), (1ull << 3) | (1ull << 10) | (1ull << 23) | (1ull << 46));
}

TEST(MotionErasing, OneParameterOnly)
{
    Player p;
    ASSERT_TRUE(p->motion.record(10, 0, 0.5f, 0.5f));
    ASSERT_TRUE(p->motion.record(11, 0, 0.5f, 0.5f));
    p->motionEraseRequest = 1ull << 11;
    p.block(32);
    // The slot number itself is not fixed, so any that is not negative will do.
    EXPECT_GE(p->motion.findSlot(10), 0);
    EXPECT_EQ(p->motion.findSlot(11), -1);
    EXPECT_EQ(p->motionErased.load(), 1ull << 11);
}

TEST(MotionRecording, ClearingTheSequenceFreesEveryTrack)
{
    Player p;
    ASSERT_TRUE(p->motion.record(10, 0, 0.5f, 0.5f));
    // A step with a note in it shows that one request empties the notes as well as the motion.
    // Unused note places hold -1.
    p->sequencer.steps[3] = zendl::SequenceStep{ { { 60, -1, -1, -1 } }, { { 1.0f, 0, 0, 0 } }, 0.5f, false }.pack();
    p->clearSequenceRequested = true;
    p.block(32);
    EXPECT_EQ(p->motion.findSlot(10), -1);
    EXPECT_EQ(p->sequencer.steps[3].load(), zendl::emptyStepWord);
}
