#include "engine/Engine.h"
#include "sequencer/StepSequencer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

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

namespace
{
// A host's transport driving the sequencer as the processor does: at each block's start the host's
// position goes to follow(), then the samples tick. Every voice start is noted with the host's sample
// and the notes the sequence holds right after it.
struct HostDrive
{
    static constexpr double sixteenth = 6000.0; // 120 bpm at 48 kHz
    Rig rig;
    struct Strike
    {
        std::int64_t hostSample;
        std::array<bool, 128> notes;
    };
    std::vector<Strike> strikes;

    HostDrive()
    {
        // Step k plays note 60 + k at gates from 0.3 to 0.9; steps 3 and 11 are rests, 6 ties into 7.
        for (int k = 0; k < StepSequencer::numSteps; ++k)
            rig.sequencer.steps[(size_t) k] =
                (k == 3 || k == 11) ? zendl::emptyStepWord
                                    : chord({ 60 + (k == 7 ? 6 : k) }, 0.3f + 0.04f * (float) k, k == 6).pack();
    }

    void block(std::int64_t hostSample, int n, double sixteenths)
    {
        rig.sequencer.playing = true;
        rig.sequencer.startBlock(rig.voices);
        const auto entered = rig.engine.stampCounter;
        rig.sequencer.follow(rig.voices, sixteenths);
        if (rig.engine.stampCounter != entered)
            strikes.push_back({ hostSample, rig.sequenceNoteOn });
        for (int i = 0; i < n; ++i)
        {
            const auto before = rig.engine.stampCounter;
            rig.run(1);
            if (rig.engine.stampCounter != before)
                strikes.push_back({ hostSample + i, rig.sequenceNoteOn });
        }
    }

    // Plays the host's timeline from `from` to `to` (samples) in blocks of `blockSize`.
    void play(std::int64_t from, std::int64_t to, int blockSize)
    {
        for (auto at = from; at < to;)
        {
            const int n = (int) std::min<std::int64_t>(blockSize, to - at);
            block(at, n, (double) at / sixteenth);
            at += n;
        }
    }

    void stop()
    {
        rig.sequencer.playing = false;
        rig.sequencer.startBlock(rig.voices);
    }

    std::vector<Strike> strikesFrom(std::int64_t hostSample) const
    {
        std::vector<Strike> later;
        for (const auto& s : strikes)
            if (s.hostSample >= hostSample)
                later.push_back(s);
        return later;
    }
};

bool sameStrikes(const std::vector<HostDrive::Strike>& a, const std::vector<HostDrive::Strike>& b,
                 std::int64_t shiftB = 0)
{
    if (a.size() != b.size())
        return false;
    for (size_t k = 0; k < a.size(); ++k)
        if (a[k].hostSample != b[k].hostSample + shiftB || a[k].notes != b[k].notes)
            return false;
    return true;
}
} // namespace

// Wherever the host starts, the same notes fall on the same host samples as in a run from bar 1; in
// the middle of a step nothing sounds until the next step begins.
TEST(StepSequencerFollowingHost, StartsAnywhereOnTheSameGrid)
{
    HostDrive fromBarOne;
    fromBarOne.play(0, 4 * 96000, 512);
    ASSERT_GT(fromBarOne.strikes.size(), 20u);

    struct Case
    {
        double startQuarters;
        int blockSize;
    };
    for (const auto c : { Case{ 2.25, 512 }, Case{ 2.3, 512 }, Case{ 5.0, 333 }, Case{ 0.1, 1 }, Case{ 7.75, 4096 } })
    {
        SCOPED_TRACE(c.startQuarters);
        HostDrive late;
        const auto start = (std::int64_t) std::llround(c.startQuarters * 4.0 * HostDrive::sixteenth);
        late.play(start, 4 * 96000, c.blockSize);
        EXPECT_TRUE(sameStrikes(late.strikes, fromBarOne.strikesFrom(start)));
        // In a step's middle: its note does not sound yet.
        if (std::fmod(c.startQuarters * 4.0, 1.0) != 0.0)
            EXPECT_TRUE(late.strikes.empty() || late.strikes.front().hostSample > start);
    }
}

// A loop jumping back replays its first pass: the same strikes at the same places, none twice, and
// the note cut by the jump is let go.
TEST(StepSequencerFollowingHost, ALoopReplaysItsFirstPass)
{
    const std::int64_t loopStart = 24000 + 1500, loopEnd = 3 * 24000 + 4500; // mid-step to mid-step
    HostDrive drive;
    drive.play(0, loopEnd, 512);
    const auto firstPass = drive.strikesFrom(loopStart);
    ASSERT_FALSE(firstPass.empty());
    ASSERT_TRUE(std::any_of(drive.rig.sequenceNoteOn.begin(), drive.rig.sequenceNoteOn.end(), [](bool on) { return on; }))
        << "the jump should cut a sounding note";
    drive.strikes.clear();
    drive.play(loopStart, loopEnd, 512);
    EXPECT_TRUE(sameStrikes(drive.strikes, firstPass));
    // Just after the jump the step in whose middle the loop starts holds nothing.
    drive.strikes.clear();
    drive.block(loopStart, 1, (double) loopStart / HostDrive::sixteenth);
    EXPECT_TRUE(std::none_of(drive.rig.sequenceNoteOn.begin(), drive.rig.sequenceNoteOn.end(), [](bool on) { return on; }));
}

// A host changing tempo inside blocks puts its position a little off the clock's, which ran the whole
// block at the tempo of its start: the phase follows the host, no step is struck twice or lost, and
// each strike lands within a few samples of the host's step.
TEST(StepSequencerFollowingHost, ATempoChangeInsideBlocksStrikesEachStepOnce)
{
    HostDrive drive;
    double position = 0.0, tempo = 100.0;
    std::vector<double> boundaries; // host samples where steps began
    std::int64_t at = 0;
    for (int b = 0; b < 2000; ++b)
    {
        const float tempoAtStart = (float) tempo;
        const double startPosition = position;
        const int n = 480;
        for (int i = 0; i < n; ++i)
        {
            // The host's tempo moves every 100 samples, between 100 and 180 bpm and back.
            if ((at + i) % 100 == 0)
                tempo = 140.0 + 40.0 * std::sin((double) (at + i) / 20000.0);
            const double next = position + tempo / (48000.0 * 15.0);
            if (std::floor(next) > std::floor(position))
                boundaries.push_back((double) (at + i + 1));
            position = next;
        }
        drive.rig.sequencer.playing = true;
        drive.rig.sequencer.startBlock(drive.rig.voices);
        const auto entered = drive.rig.engine.stampCounter;
        drive.rig.sequencer.follow(drive.rig.voices, startPosition);
        if (drive.rig.engine.stampCounter != entered)
            drive.strikes.push_back({ at, drive.rig.sequenceNoteOn });
        for (int i = 0; i < n; ++i)
        {
            const auto before = drive.rig.engine.stampCounter;
            drive.rig.run(1, tempoAtStart);
            if (drive.rig.engine.stampCounter != before)
                drive.strikes.push_back({ at + i, drive.rig.sequenceNoteOn });
        }
        at += n;
    }
    // Steps 3 and 11 rest and 7 continues 6's note: 13 strikes in every 16 steps.
    std::vector<double> struck;
    for (size_t k = 0; k < boundaries.size(); ++k)
    {
        const int step = (int) ((k + 1) % 16);
        if (step != 3 && step != 11 && step != 7)
            struck.push_back(boundaries[k]);
    }
    ASSERT_GT(struck.size(), 40u);
    // Step 0 at the start, then one strike for each step boundary that has a new note; the last
    // boundary may fall just past the last block.
    EXPECT_GE(drive.strikes.size(), struck.size());
    EXPECT_LE(drive.strikes.size(), struck.size() + 1);
    for (size_t k = 1; k < drive.strikes.size() && k - 1 < struck.size(); ++k)
        EXPECT_NEAR((double) drive.strikes[k].hostSample, struck[k - 1], 40.0) << "strike " << k;
}

// Nonsense from a host (positions anywhere, negative, huge, not finite, jumping every block) keeps the
// sequence inside its 16 steps, and a stop lets every note go.
TEST(StepSequencerFollowingHost, NonsensePositionsStayInsideTheSequence)
{
    HostDrive drive;
    std::uint32_t seed = 12345;
    const double positions[] = { -1.0e300, -17.5, -0.25, 0.0, 1.0e15, 3.999999999, 1.0e300,
                                 std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() };
    for (int b = 0; b < 400; ++b)
    {
        seed = seed * 1664525u + 1013904223u;
        const double at = (b % 3 == 0) ? positions[(seed >> 8) % std::size(positions)]
                                        : (double) (seed >> 8) / 65536.0 - 100.0;
        drive.block(0, 1 + (int) (seed % 700), at);
        const int step = drive.rig.sequencer.playStep.load();
        ASSERT_GE(step, 0);
        ASSERT_LT(step, StepSequencer::numSteps);
    }
    // A negative position counts back from bar 1: quarter -0.25 is the last step of the bar before.
    drive.block(0, 1, -1.0);
    EXPECT_EQ(drive.rig.sequencer.playStep.load(), 15);
    drive.stop();
    EXPECT_TRUE(std::none_of(drive.rig.sequenceNoteOn.begin(), drive.rig.sequenceNoteOn.end(), [](bool on) { return on; }));
    int sounding = 0;
    for (const auto& v : drive.rig.engine.voices)
        sounding += v.keyDown ? 1 : 0;
    EXPECT_EQ(sounding, 0);
}
