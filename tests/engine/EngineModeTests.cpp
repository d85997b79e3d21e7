// The nine voice modes and the arpeggiator.
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace zendl::test
{
namespace
{

Engine makeModeEngine(int mode, float depth)
{
    auto e = makeEngine();
    e.voiceMode = mode;
    e.voiceDepth = depth;
    e.reset();
    return e;
}

std::vector<int> soundedNotes(const Engine& e)
{
    std::vector<int> notes;
    for (const auto& v : e.voices)
        notes.push_back(v.ampStage != 0 ? v.note : -1);
    return notes;
}

// ---- poly inversion ----

struct InversionCase
{
    std::string name;
    float depth;
    std::vector<int> expected; // sounded notes of voices 0..3 for the held keys 60, 64, 67
};

class EnginePolyInversion : public ::testing::TestWithParam<InversionCase>
{
};

TEST_P(EnginePolyInversion, HeldChordIsInvertedRoundEightTimesDepthTimes)
{
    auto e = makeModeEngine(0, GetParam().depth);
    for (int note : {64, 60, 67})
        e.noteOn(note, 1.0f, 1);
    e.sample();
    auto expected = GetParam().expected;
    EXPECT_EQ(soundedNotes(e), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EnginePolyInversion,
    ::testing::Values(InversionCase{"NoDepth", 0.0f, {64, 60, 67, -1}},
                      InversionCase{"BelowOneSixteenth", 0.06f, {64, 60, 67, -1}},
                      InversionCase{"One", 0.125f, {64, 72, 67, -1}},
                      InversionCase{"FourWithThreeNotes", 0.5f, {76, 84, 79, -1}},
                      InversionCase{"Eight", 1.0f, {100, 96, 91, -1}}),
    [](const auto& info) { return info.param.name; });

TEST(EngineMode, LegacyPolyInvertsToo)
{
    auto e = makeModeEngine(-1, 0.5f);
    for (int note : {60, 64, 67})
        e.noteOn(note, 1.0f, 1);
    e.sample();
    EXPECT_EQ(soundedNotes(e), (std::vector<int>{84, 76, 79, -1}));
}

// ---- duo ----

TEST(EngineMode, DuoTakesFreePairsThenStealsThePairStartedFirst)
{
    auto e = makeModeEngine(1, 0.0f);
    e.noteOn(60, 1.0f, 1);
    EXPECT_EQ(soundedNotes(e), (std::vector<int>{60, 60, -1, -1}));
    EXPECT_EQ(e.voices[0].index, 0);
    EXPECT_EQ(e.voices[1].index, 1);
    e.noteOn(64, 1.0f, 1);
    EXPECT_EQ(soundedNotes(e), (std::vector<int>{60, 60, 64, 64}));
    e.noteOn(67, 1.0f, 1); // all busy: the first pair is older
    EXPECT_EQ(soundedNotes(e), (std::vector<int>{67, 67, 64, 64}));
    e.noteOn(71, 1.0f, 1); // now the second pair is older
    EXPECT_EQ(soundedNotes(e), (std::vector<int>{67, 67, 71, 71}));
}

TEST(EngineMode, DuoDetunesThePairApart)
{
    auto e = makeModeEngine(1, 1.0f);
    e.noteOn(69, 1.0f, 1);
    skip(e, 100);
    // 25 cents down and up: phase advance per sample differs by the ratio 2^(0.5/12).
    const double low = e.lanes.phase1[0], high = e.lanes.phase1[1];
    EXPECT_NEAR(high / low, std::exp2(0.5 / 12.0), 1e-9);
}

// ---- unison ----

TEST(EngineMode, UnisonAtZeroDepthStacksFourIdenticalVoicesAtHalfLevel)
{
    auto e = makeModeEngine(2, 0.0f);
    e.noteOn(62, 1.0f, 1);
    skip(e, 3000);
    for (int k = 0; k < 4; ++k)
    {
        const auto& v = e.voices[(std::size_t) k];
        EXPECT_EQ(v.note, 62);
        EXPECT_EQ(e.lanes.phase1[k], e.lanes.phase1[0]);
        EXPECT_EQ(v.output, e.voices[0].output);
        EXPECT_NEAR(e.lanes.modeLevel[k], 0.5f, 1e-5f);
    }
    EXPECT_NE(e.voices[0].output, 0.0f);

    auto spread = makeModeEngine(2, 1.0f);
    spread.noteOn(62, 1.0f, 1);
    skip(spread, 100);
    EXPECT_LT(spread.lanes.phase1[0], spread.lanes.phase1[1]);
    EXPECT_LT(spread.lanes.phase1[2], spread.lanes.phase1[3]);
}

TEST(EngineMode, FourVoiceModesHandTheVoicesToTheNewestRemainingKey)
{
    auto e = makeModeEngine(2, 0.0f);
    e.noteOn(60, 1.0f, 1);
    e.noteOn(64, 1.0f, 1);
    e.noteOn(67, 1.0f, 1);
    const auto stamp = e.voices[0].stamp;
    e.noteOff(60, 1); // not sounding: nothing audible changes
    EXPECT_EQ(e.voices[0].stamp, stamp);
    EXPECT_EQ(e.voices[0].baseNote, 67);
    e.noteOff(67, 1); // sounding: all voices restart on 64
    for (const auto& v : e.voices)
    {
        EXPECT_EQ(v.baseNote, 64);
        EXPECT_TRUE(v.keyDown);
        EXPECT_EQ(v.ampStage, 1);
    }
}

// ---- chord ----

struct ChordCase
{
    std::string name;
    float depth;
    int row;
};

class EngineChord : public ::testing::TestWithParam<ChordCase>
{
};

TEST_P(EngineChord, DepthChoosesTheRow)
{
    EXPECT_EQ(Engine::chordRow(GetParam().depth), GetParam().row);
    auto e = makeModeEngine(4, GetParam().depth);
    e.noteOn(48, 1.0f, 1);
    e.sample();
    const auto& intervals = Engine::chords[(std::size_t) GetParam().row].intervals;
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(e.voices[(std::size_t) k].note, 48 + intervals[(std::size_t) k]);
}

INSTANTIATE_TEST_SUITE_P(Cases, EngineChord,
                         ::testing::Values(ChordCase{"ZeroIsFifth", 0.0f, 0}, ChordCase{"OneIsMaj7b5", 1.0f, 13},
                                           ChordCase{"OneFourteenthIsSus2", 1.0f / 14.0f + 1e-6f, 1},
                                           ChordCase{"JustBelowOneFourteenth", 0.07f, 0},
                                           ChordCase{"NegativeClamped", -0.5f, 0}),
                         [](const auto& info) { return info.param.name; });

TEST(EngineMode, ChordTableRowsAndNames)
{
    EXPECT_STREQ(Engine::chords[0].name, "5th");
    EXPECT_EQ(Engine::chords[0].intervals, (std::array<int, 4>{0, 7, 12, 19}));
    EXPECT_STREQ(Engine::chords[13].name, "Maj7b5");
    EXPECT_EQ(Engine::chords[13].intervals, (std::array<int, 4>{0, 4, 6, 11}));
    EXPECT_STREQ(Engine::chords[9].name, "aug");
    EXPECT_EQ(Engine::chords[9].intervals, (std::array<int, 4>{0, 4, 8, 12}));
}

// ---- mono ----

struct MonoCase
{
    std::string name;
    float depth;
    std::array<float, 4> levels;
};

class EngineMono : public ::testing::TestWithParam<MonoCase>
{
};

TEST_P(EngineMono, SubOctaveLevelsFollowDepth)
{
    auto e = makeModeEngine(3, GetParam().depth);
    e.noteOn(60, 1.0f, 1);
    EXPECT_EQ(e.lanes.modeLevel[1], 0.0f); // sub-octaves fade in
    skip(e, 4800);
    const int offsets[] = {0, -12, -12, -24};
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_EQ(e.voices[(std::size_t) k].note, 60 + offsets[k]);
        EXPECT_NEAR(e.lanes.modeLevel[k], GetParam().levels[(std::size_t) k], 1e-5f);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, EngineMono,
                         ::testing::Values(MonoCase{"ZeroOnlyThePlayedNote", 0.0f, {1.0f, 0.0f, 0.0f, 0.0f}},
                                           MonoCase{"HalfOneOctaveDown", 0.5f, {1.0f, 0.5f, 0.5f, 0.0f}},
                                           MonoCase{"FullTwoOctavesDown", 1.0f, {1.0f, 0.5f, 0.5f, 0.5f}}),
                         [](const auto& info) { return info.param.name; });

// ---- delay mode ----

TEST(EngineMode, DelayModeAtZeroDepthStartsEchoesFiveHundredSamplesApart)
{
    auto e = makeModeEngine(5, 0.0f); // 120 bpm, 48 kHz: a bar is 96000 samples, 1/192 of it 500
    e.noteOn(60, 1.0f, 1);
    for (int k = 1; k < 4; ++k)
    {
        EXPECT_EQ(e.voices[(std::size_t) k].startDelay, 500.0 * k);
        EXPECT_EQ(e.voices[(std::size_t) k].echoDelay, 500.0 * k);
    }
    // Counting rendered samples from the note-on, voice 0 sounds on the first and echo k begins its
    // attack on the (500 k)th.
    std::array<int, 4> onset{-1, -1, -1, -1};
    for (int n = 0; n < 2000; ++n)
    {
        e.sample();
        for (int k = 0; k < 4; ++k)
            if (onset[(std::size_t) k] < 0 && e.lanes.ampLevel[k] > 0.0f)
                onset[(std::size_t) k] = n + 1; // samples rendered so far
    }
    EXPECT_EQ(onset, (std::array<int, 4>{1, 500, 1000, 1500}));

    // Each echo is released as long after the key-up as it started after the key-down.
    e.noteOff(60, 1);
    EXPECT_EQ(e.voices[0].ampStage, 4);
    EXPECT_EQ(e.voices[2].releaseDelay, 1000.0);
    skip(e, 999);
    EXPECT_NE(e.voices[2].ampStage, 4);
    e.sample();
    EXPECT_EQ(e.voices[2].ampStage, 4);
}

TEST(EngineMode, DelayModeAtFullDepthSpacesEchoesByABeat)
{
    auto e = makeModeEngine(5, 1.0f);
    e.noteOn(60, 1.0f, 1);
    EXPECT_EQ(e.voices[1].echoDelay, 24000.0);
    EXPECT_EQ(e.voices[3].echoDelay, 72000.0);
}

// ---- sidechain ----

TEST(EngineMode, SidechainDucksReleaseTailsAgainstTheHeldNote)
{
    auto e = makeModeEngine(7, 0.75f);
    e.release = 2.0f;
    e.noteOn(60, 1.0f, 1);
    e.noteOn(64, 1.0f, 1);
    skip(e, 100);
    e.noteOff(60, 1);
    e.noteOff(64, 1);
    e.noteOn(67, 1.0f, 1); // the only key held
    skip(e, 4800);
    EXPECT_EQ(e.voices[2].baseNote, 67);
    EXPECT_NEAR(e.lanes.modeLevel[2], 1.0f, 1e-6f);
    EXPECT_NEAR(e.lanes.modeLevel[0], 0.25f, 1e-5f);
    EXPECT_NEAR(e.lanes.modeLevel[1], 0.25f, 1e-5f);

    // With no key down nothing is ducked.
    e.noteOff(67, 1);
    skip(e, 4800);
    EXPECT_NEAR(e.lanes.modeLevel[0], 1.0f, 1e-5f);
}

// ---- arpeggiator ----

std::vector<int> arpSequence(Engine& e, int steps, int stepSamples)
{
    std::vector<int> notes;
    for (int s = 0; s < steps; ++s)
    {
        e.sample();
        notes.push_back(e.arpNote);
        skip(e, stepSamples - 1);
    }
    return notes;
}

struct PatternCase
{
    std::string name;
    int voiceMode, arpPattern;
    float depth;
    std::vector<int> expected;
};

class EngineArpPattern : public ::testing::TestWithParam<PatternCase>
{
};

TEST_P(EngineArpPattern, PlaysThePatternOverTheSortedKeys)
{
    const auto& c = GetParam();
    auto e = makeEngine();
    e.voiceMode = c.voiceMode;
    e.arp = 1;
    e.arpPattern = c.arpPattern;
    e.voiceDepth = c.depth;
    e.reset();
    for (int note : {67, 60, 64}) // pressed out of order: the pattern uses pitch order
        e.noteOn(note, 1.0f, 1);
    EXPECT_EQ(arpSequence(e, (int) c.expected.size(), 6000), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EngineArpPattern,
    ::testing::Values(PatternCase{"Up", 6, 0, 0.0f, {60, 64, 67, 60, 64, 67}},
                      PatternCase{"Down", 6, 0, 0.3f, {67, 64, 60, 67, 64, 60}},
                      PatternCase{"UpDown", 6, 0, 0.5f, {60, 64, 67, 64, 60, 64, 67, 64}},
                      PatternCase{"NegativeDepthIsUp", 6, 0, -1.0f, {60, 64, 67}},
                      PatternCase{"LegacyDown", -1, 1, 0.9f, {67, 64, 60, 67}},
                      PatternCase{"LegacyUpDown", -1, 2, 0.0f, {60, 64, 67, 64, 60}}),
    [](const auto& info) { return info.param.name; });

TEST(EngineArp, RandomPatternStaysOnHeldKeysAndOneKeyRepeats)
{
    auto e = makeModeEngine(6, 1.0f);
    for (int note : {60, 64, 67})
        e.noteOn(note, 1.0f, 1);
    for (int note : arpSequence(e, 40, 6000))
        EXPECT_TRUE(note == 60 || note == 64 || note == 67) << note;

    for (float depth : {0.0f, 0.3f, 0.6f, 1.0f})
    {
        auto single = makeModeEngine(6, depth);
        single.noteOn(62, 1.0f, 1);
        EXPECT_EQ(arpSequence(single, 5, 6000), (std::vector<int>{62, 62, 62, 62, 62}));
    }
}

// The same note held on several channels (each with its own bend) must play in the order the keys
// went down, whatever the standard library's sort does with equal keys; enough keys that an unstable
// sort would partition them.
TEST(EngineArp, EqualNotesOnSeveralChannelsPlayInTheOrderTheyWereHeld)
{
    auto e = makeModeEngine(6, 0.0f);
    for (int channel = 1; channel <= 16; ++channel)
        for (int note : {62, 60})
            e.noteOn(note, 1.0f, channel);

    std::vector<std::pair<int, int>> played, expected;
    for (int note : {60, 62})
        for (int channel = 1; channel <= 16; ++channel)
            expected.emplace_back(note, channel);
    for (int s = 0; s < 32; ++s)
    {
        e.sample();
        played.emplace_back(e.arpNote, e.arpChannel);
        skip(e, 5999);
    }
    EXPECT_EQ(played, expected);
}

struct TempoCase
{
    std::string name;
    float bpm;
    int stepSamples;
};

class EngineArpTempo : public ::testing::TestWithParam<TempoCase>
{
};

TEST_P(EngineArpTempo, StepIsASixteenthAtTheClampedTempo)
{
    auto e = makeModeEngine(6, 0.0f);
    e.bpm = GetParam().bpm;
    e.noteOn(60, 1.0f, 1);
    std::vector<int> starts;
    for (int n = 0; n < GetParam().stepSamples * 3 + 10; ++n)
    {
        const auto before = e.stampCounter;
        e.sample();
        if (e.stampCounter != before)
            starts.push_back(n);
    }
    const int s = GetParam().stepSamples;
    EXPECT_EQ(starts, (std::vector<int>{0, s, 2 * s, 3 * s}));
}

INSTANTIATE_TEST_SUITE_P(Cases, EngineArpTempo,
                         ::testing::Values(TempoCase{"At120", 120.0f, 6000}, TempoCase{"At20", 20.0f, 36000},
                                           TempoCase{"Below20", 5.0f, 36000}, TempoCase{"At300", 300.0f, 2400},
                                           TempoCase{"Above300", 1000.0f, 2400}),
                         [](const auto& info) { return info.param.name; });

TEST(EngineArp, GateEndsEachNoteAfterItsFractionOfTheStep)
{
    for (float gate : {0.25f, 0.55f, 0.9f})
    {
        auto e = makeModeEngine(6, 0.0f);
        e.gate = gate;
        e.noteOn(60, 1.0f, 1);
        int heldSamples = 0;
        for (int n = 0; n < 6000; ++n)
        {
            e.sample();
            heldSamples += e.voices[0].keyDown ? 1 : 0;
        }
        // The key goes up on the sample where the clock reaches step x (1 - gate).
        EXPECT_NEAR(heldSamples, gate * 6000.0f, 1.0f) << gate;
        EXPECT_EQ(e.arpNote, -1);
    }
}

TEST(EngineArp, FirstKeyRestartsThePatternOnTheSameSample)
{
    auto e = makeModeEngine(6, 0.0f);
    e.noteOn(64, 1.0f, 1);
    e.noteOn(60, 1.0f, 1);
    skip(e, 6000 * 3 + 1234);
    EXPECT_GT(e.arpStep, 2);
    e.noteOff(64, 1);
    e.noteOff(60, 1);
    EXPECT_EQ(e.arpNote, -1);
    EXPECT_EQ(e.arpClock, 0.0);
    skip(e, 777); // the clock stands still while nothing is held

    e.noteOn(67, 1.0f, 1);
    e.noteOn(60, 1.0f, 1); // same sample: both are in the list before the step is taken
    EXPECT_EQ(e.arpStep, 0);
    e.sample();
    EXPECT_EQ(e.arpNote, 60);
    EXPECT_EQ(e.arpStep, 1);
    const Engine::Voice* newest = &e.voices[0];
    for (const auto& v : e.voices)
        if (v.stamp > newest->stamp)
            newest = &v;
    EXPECT_EQ(newest->baseNote, 60);
    EXPECT_EQ(newest->ampStage, 1);
}

TEST(EngineArp, ReleasingANonLastKeyOnlyUpdatesTheList)
{
    auto e = makeModeEngine(6, 0.0f);
    e.noteOn(60, 1.0f, 1);
    e.noteOn(64, 1.0f, 1);
    e.sample();
    ASSERT_EQ(e.arpNote, 60);
    e.noteOff(60, 1); // the sounding step still ends by its gate
    EXPECT_EQ(e.arpNote, 60);
    EXPECT_TRUE(e.voices[0].keyDown);
    EXPECT_EQ(e.heldCount, 1);
}

} // namespace
} // namespace zendl::test
