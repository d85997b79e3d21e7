#include "engine/Engine.h"
#include "sequencer/StepSequencer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

using zendl::SequenceStep;
using zendl::StepSequencer;

namespace
{
SequenceStep chord(std::initializer_list<int> notes, float gate = 0.55f, bool tie = false)
{
    SequenceStep s;
    int k = 0;
    for (int n : notes)
    {
        s.notes[(size_t) k] = n;
        s.velocities[(size_t) k++] = 1.0f;
    }
    s.gate = gate;
    s.tie = tie;
    return s;
}

// A sequencer wired to a real engine, with the processor's shared note bookkeeping.
struct Rig
{
    zendl::Engine engine;
    StepSequencer sequencer;
    std::array<bool, 128> sequenceNoteOn{};
    std::array<bool, 128> keyDown{};
    StepSequencer::Voices voices{ engine, sequenceNoteOn, keyDown };
    long strikes = 0; // engine voice starts seen so far

    Rig() { engine.prepare(48000.0); }

    // One sample as the processor does it: the tick, then the engine.
    void run(int samples, float tempo = 120.0f)
    {
        for (int i = 0; i < samples; ++i)
        {
            sequencer.tick(voices, 48000.0, tempo);
            engine.sample();
        }
    }

    // Samples until `predicate` holds, at most `limit`.
    template <typename Predicate>
    int runUntil(Predicate predicate, int limit, float tempo = 120.0f)
    {
        for (int i = 0; i < limit; ++i)
        {
            if (predicate())
                return i;
            run(1, tempo);
        }
        return -1;
    }

    bool on(int note) const { return sequenceNoteOn[(size_t) note]; }
};
} // namespace

TEST(StepWord, PackingTable)
{
    struct Case
    {
        const char* name;
        SequenceStep step;
        std::uint64_t word;
    };
    SequenceStep c4 = chord({ 60 }, 0.5f);
    SequenceStep full = chord({ 0, 127, 64, 1 }, 1.0f, true);
    SequenceStep quiet = chord({ 60 }, 0.0f);
    quiet.velocities[0] = 0.0f; // still stored with the smallest velocity, so the note survives
    const Case cases[] = {
        { "empty step", SequenceStep{}, 0x4600000000000000ull },
        { "C4 at full velocity, gate one half", c4, (64ull << 56) | (61ull + 63ull * 256ull) },
        { "four notes, tied, full gate",
          full,
          (1ull << 63) | (127ull << 56) | ((1ull + 63 * 256) << 0) | ((128ull + 63 * 256) << 14)
              | ((65ull + 63 * 256) << 28) | ((2ull + 63 * 256) << 42) },
        { "zero gate and velocity clamp to one", quiet, (1ull << 56) | (61ull + 1ull * 256ull) },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.step.pack(), c.word) << c.name;
        const auto decoded = SequenceStep::unpack(c.word);
        EXPECT_EQ(decoded.pack(), c.word) << c.name << ": decoding and packing again changes the word";
    }
}

TEST(StepWord, ValidityTable)
{
    struct Case
    {
        const char* name;
        std::uint64_t word;
        bool valid;
    };
    const std::uint64_t gate = 70ull << 56;
    const Case cases[] = {
        { "empty step", zendl::emptyStepWord, true },
        { "empty step tied", zendl::emptyStepWord | (1ull << 63), true },
        { "gate 0", 0, false },
        { "note field 128 (note 127)", gate | 128 | (10 << 8), true },
        { "note field 129", gate | 129 | (10 << 8), false },
        { "note without velocity", gate | 61, false },
        { "velocity without note", gate | (10 << 8), false },
        { "same note in two slots", gate | (61 + (63 << 8)) | ((61ull + (63 << 8)) << 14), false },
        { "gap before a filled slot", gate | ((61ull + (63 << 8)) << 28), true },
    };
    for (const auto& c : cases)
        EXPECT_EQ(SequenceStep::isValidWord(c.word), c.valid) << c.name;
}

TEST(StepSequencerTiming, StepLasts6000SamplesAndTheDefaultGateEndsAfter3308)
{
    Rig rig;
    rig.sequencer.steps[0] = chord({ 60 }, 70.0f / 127.0f).pack();
    rig.sequencer.steps[1] = chord({ 62 }).pack();
    rig.sequencer.playing = true;

    rig.run(1);
    EXPECT_TRUE(rig.on(60));
    EXPECT_EQ(rig.sequencer.playStep.load(), 0);
    // The note ends on sample 3308 of the step (3309 samples run) and the next step starts on
    // sample 6000 (6001 samples run).
    EXPECT_EQ(1 + rig.runUntil([&] { return !rig.on(60); }, 10000), 3309);
    EXPECT_EQ(3309 + rig.runUntil([&] { return rig.on(62); }, 10000), 6001);
    EXPECT_EQ(rig.sequencer.playStep.load(), 1);
}

TEST(StepSequencerTiming, TempoIsClampedInTheClock)
{
    struct Case
    {
        float tempo;
        int stepSamples;
    };
    for (const auto c : { Case{ 10.0f, 36000 }, Case{ 400.0f, 2400 }, Case{ 120.0f, 6000 } })
    {
        Rig rig;
        rig.sequencer.playing = true;
        rig.run(1, c.tempo);
        EXPECT_EQ(rig.runUntil([&] { return rig.sequencer.playStep.load() == 1; }, 50000, c.tempo), c.stepSamples)
            << c.tempo;
    }
}

TEST(StepSequencerTiming, TiedStepContinuesIntoTheSameChordAndRestrikesADifferentOne)
{
    for (const bool sameChord : { true, false })
    {
        Rig rig;
        rig.sequencer.steps[2] = chord({ 64, 60 }, 0.55f, true).pack();
        rig.sequencer.steps[3] = (sameChord ? chord({ 60, 64 }) : chord({ 60, 67 })).pack();
        rig.sequencer.playing = true;
        rig.run(2 * 6000 + 1);
        ASSERT_EQ(rig.sequencer.playStep.load(), 2);
        const auto stamps = rig.engine.stampCounter;

        rig.run(6000 - 1 + 6000 / 2); // through the whole tied step and into step 4
        EXPECT_EQ(rig.sequencer.playStep.load(), 3);
        EXPECT_TRUE(rig.on(60));
        EXPECT_EQ(rig.on(64), sameChord);
        EXPECT_EQ(rig.on(67), !sameChord);
        EXPECT_EQ(rig.engine.stampCounter - stamps, sameChord ? 0u : 2u) << "notes struck at the tied boundary";

        rig.run(6000 / 2);
        EXPECT_FALSE(rig.on(60)) << "step 4's own gate ends the notes";
    }
}

TEST(StepRecording, ChordReleasedKeyByKeyIsWrittenOnce)
{
    StepSequencer s;
    s.recording = true;
    s.input(60, 1.0f, 1, true, 0.5f);
    s.input(64, 1.0f, 1, true, 0.5f);
    s.input(67, 1.0f, 2, true, 0.5f);
    s.input(64, 0.0f, 1, false, 0.5f);
    EXPECT_EQ(s.steps[0].load(), zendl::emptyStepWord);
    s.input(60, 0.0f, 1, false, 0.5f);
    s.input(67, 0.0f, 2, false, 0.5f);
    EXPECT_EQ(s.steps[0].load(), chord({ 60, 64, 67 }, 0.5f).pack());
    EXPECT_EQ(s.steps[1].load(), zendl::emptyStepWord);
    EXPECT_EQ(s.recordStep.load(), 1);
}

TEST(StepRecording, SelectedStepThenTwoChords)
{
    Rig rig;
    auto& s = rig.sequencer;
    s.recording = true;
    s.selectStepRequest = 4;
    s.startBlock(rig.voices);
    for (int note : { 50, 52 })
    {
        s.input(note, 1.0f, 1, true, 0.55f);
        s.input(note, 0.0f, 1, false, 0.55f);
    }
    EXPECT_EQ(SequenceStep::unpack(s.steps[4].load()).notes[0], 50);
    EXPECT_EQ(SequenceStep::unpack(s.steps[5].load()).notes[0], 52);
    EXPECT_EQ(s.recordStep.load(), 6);
}

TEST(StepRecording, TieWhileHoldingAChordWritesItTiedThenUntiedIntoTheNextStep)
{
    Rig rig;
    auto& s = rig.sequencer;
    s.recording = true;
    s.startBlock(rig.voices);
    s.input(60, 1.0f, 1, true, 0.55f);
    s.input(63, 1.0f, 1, true, 0.55f);
    s.tieRequested = true;
    s.startBlock(rig.voices);
    EXPECT_EQ(s.steps[0].load(), chord({ 60, 63 }, 0.55f, true).pack());
    EXPECT_EQ(s.recordStep.load(), 1);
    s.input(60, 0.0f, 1, false, 0.55f);
    s.input(63, 0.0f, 1, false, 0.55f);
    EXPECT_EQ(s.steps[1].load(), chord({ 60, 63 }, 0.55f, false).pack());
    EXPECT_EQ(s.recordStep.load(), 2);
}

TEST(StepRecording, RecSwitchesItselfOffAfterStep16)
{
    StepSequencer s;
    s.recording = true;
    for (int i = 0; i < 16; ++i)
    {
        ASSERT_TRUE(s.recording.load()) << i;
        s.input(40 + i, 1.0f, 1, true, 0.55f);
        s.input(40 + i, 0.0f, 1, false, 0.55f);
    }
    EXPECT_FALSE(s.recording.load());
    EXPECT_EQ(s.recordStep.load(), 0);
    EXPECT_EQ(SequenceStep::unpack(s.steps[15].load()).notes[0], 55);
}

TEST(RealtimeRecording, ANoteIsNeverStoredTwiceInOneStep)
{
    // A step from outside data may have a gap before a filled slot; recording the filled note again
    // must refresh it, not copy it into the gap, or the patch would no longer load.
    StepSequencer s;
    s.steps[0] = (70ull << 56) | ((61ull + (20ull << 8)) << 14);
    s.playing = true;
    s.recording = true;
    s.playStep = 0;
    s.input(60, 1.0f, 1, true, 0.3f);
    const auto word = s.steps[0].load();
    EXPECT_TRUE(SequenceStep::isValidWord(word));
    const auto step = SequenceStep::unpack(word);
    EXPECT_EQ(step.notes[0], -1);
    EXPECT_EQ(step.notes[1], 60);
    EXPECT_FLOAT_EQ(step.velocities[1], 1.0f);
    EXPECT_NEAR(step.gate, 0.3f, 0.5f / 127.0f);

    s.input(62, 1.0f, 1, true, 0.3f);
    EXPECT_EQ(SequenceStep::unpack(s.steps[0].load()).notes[0], 62);
    s.input(70, 1.0f, 1, false, 0.3f); // note-offs are ignored while running
    EXPECT_EQ(SequenceStep::unpack(s.steps[0].load()).notes[2], -1);
}

TEST(StepSequencer, StoppingReleasesNotesAtTheNextBlockStart)
{
    Rig rig;
    rig.sequencer.steps[0] = chord({ 60, 64 }, 0.9f).pack();
    rig.sequencer.playing = true;
    rig.run(100);
    ASSERT_TRUE(rig.on(60));
    rig.keyDown[64] = true; // a key still holds E: its voice must keep sounding
    rig.sequencer.playing = false;
    rig.sequencer.startBlock(rig.voices);
    EXPECT_FALSE(rig.on(60));
    EXPECT_FALSE(rig.on(64));
    EXPECT_EQ(rig.sequencer.playStep.load(), -1);
    int keyDownVoices = 0;
    for (const auto& v : rig.engine.voices)
        keyDownVoices += v.keyDown ? 1 : 0;
    EXPECT_EQ(keyDownVoices, 1);
}
