// Voices, allocation and stealing, the held-key list, envelopes, the de-click fade, the sustain pedal,
// mode changes and reset.
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace zendl::test
{
namespace
{

constexpr double pi = 3.14159265358979323846;

int voiceWithNote(const Engine& e, int note)
{
    for (int i = 0; i < Engine::voiceCount; ++i)
        if (e.voices[(std::size_t) i].baseNote == note)
            return i;
    return -1;
}

TEST(EngineVoice, PrepareSizesTheDelayLineAndRateDependentLengths)
{
    auto e = makeEngine(44100.0);
    EXPECT_EQ(e.delayBuffer.size(), 88201u);
    EXPECT_EQ(e.crossfadeLength, 1323);
    e.noteOn(60, 1.0f, 1);
    EXPECT_EQ(e.voices[0].fadeLength, 176); // round(44100 * 0.004) = 176.4 -> 176

    // The processor may do the same steps by hand.
    Engine manual;
    manual.sampleRate = 96000.0;
    manual.delayBuffer.assign(192001, 0.0f);
    manual.reset();
    EXPECT_DOUBLE_EQ(manual.delayCurrent, 24000.0);
    EXPECT_EQ(manual.crossfadeLength, 2880);
    manual.noteOn(60, 1.0f, 1);
    EXPECT_EQ(manual.voices[0].fadeLength, 384);
}

TEST(EngineVoice, RateDependentValuesFollowANewSampleRate)
{
    // An engine that ran at another rate renders exactly like a fresh one once re-prepared.
    auto moved = makeEngine(44100.0);
    moved.delayMix = 0.3f;
    moved.delayHighPass = 150.0f;
    moved.noteOn(50, 1.0f, 1);
    skip(moved, 5000);
    moved.prepare(48000.0);

    auto fresh = makeEngine(48000.0);
    fresh.delayMix = 0.3f;
    fresh.delayHighPass = 150.0f;
    fresh.reset();
    fresh.noiseState = moved.noiseState; // the noise sequence survives a reset
    for (auto* e : {&moved, &fresh})
        e->noteOn(50, 1.0f, 1);
    for (int n = 0; n < 20000; ++n)
        ASSERT_EQ(moved.sample(), fresh.sample()) << n;
}

// ---- stealing ----

struct StealCase
{
    std::string name;
    std::function<void(Engine&)> afterFourNotes; // runs once notes 60, 62, 64, 65 sound on voices 0..3
    int expectedVoice;                           // voice that the fifth note takes
};

class EngineStealing : public ::testing::TestWithParam<StealCase>
{
};

TEST_P(EngineStealing, FifthNoteTakesTheExpectedVoice)
{
    auto e = makeEngine();
    for (int note : {60, 62, 64, 65})
    {
        e.noteOn(note, 0.8f, 1);
        skip(e, 100);
    }
    GetParam().afterFourNotes(e);
    e.noteOn(72, 0.8f, 1);
    EXPECT_EQ(voiceWithNote(e, 72), GetParam().expectedVoice);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EngineStealing,
    ::testing::Values(
        StealCase{"AllHeldStealsOldest", [](Engine&) {}, 0},
        StealCase{"ReleasedButSoundingCountsOnlyByAge",
                  [](Engine& e) {
                      e.noteOff(64, 1); // voice 2 releasing; voice 0 is still the oldest
                      skip(e, 10);
                  },
                  0},
        StealCase{"FinishedReleaseIsPreferred",
                  [](Engine& e) {
                      e.release = 0.001f;
                      e.noteOff(64, 1);
                      skip(e, 100); // voice 2 is idle again
                  },
                  2},
        StealCase{"RestartedVoiceBecomesNewest",
                  [](Engine& e) {
                      e.release = 0.0f;
                      e.noteOff(60, 1);
                      skip(e, 2);
                      e.noteOn(67, 0.8f, 1); // takes idle voice 0: voice 1 is now the oldest
                      skip(e, 2);
                  },
                  1}),
    [](const auto& info) { return info.param.name; });

TEST(EngineVoice, StolenVoiceFadesItsLastOutputOverFourMillisecondsOfHalfCosine)
{
    auto e = makeEngine();
    for (int note : {60, 62, 64, 65})
        e.noteOn(note, 1.0f, 1);
    skip(e, 2000);
    const float lastOutput = e.voices[0].output;
    ASSERT_NE(lastOutput, 0.0f);

    // Silence the new note's oscillators so that the voice's output is the tail alone.
    e.level1 = e.level2 = 0.0f;
    e.noteOn(72, 1.0f, 1);
    const auto& v = e.voices[0];
    EXPECT_EQ(v.baseNote, 72);
    EXPECT_EQ(v.fadeFrom, lastOutput);
    ASSERT_EQ(v.fadeLength, 192);
    for (int r = 192; r >= 1; --r)
    {
        e.sample();
        const double expected = lastOutput * (0.5 + 0.5 * std::cos(pi * (1.0 - r / 192.0)));
        ASSERT_NEAR(v.output, expected, 1e-6) << "r = " << r;
    }
    e.sample();
    EXPECT_EQ(v.output, 0.0f);

    // Releasing the stolen key later changes nothing.
    const auto before = e.voices;
    e.noteOff(60, 1);
    for (int i = 0; i < Engine::voiceCount; ++i)
    {
        EXPECT_EQ(e.voices[(std::size_t) i].ampStage, before[(std::size_t) i].ampStage);
        EXPECT_EQ(e.voices[(std::size_t) i].keyDown, before[(std::size_t) i].keyDown);
    }
}

// ---- held keys ----

TEST(EngineVoice, RepressedHeldKeyOnlyUpdatesItsVelocity)
{
    auto e = makeEngine();
    e.noteOn(60, 0.5f, 1);
    skip(e, 50);
    const auto stamp = e.voices[0].stamp;
    const double phase = e.lanes.phase1[0];
    e.noteOn(60, 0.9f, 1);
    EXPECT_EQ(e.heldCount, 1);
    EXPECT_FLOAT_EQ(e.held[0].velocity, 0.9f);
    EXPECT_EQ(e.voices[0].stamp, stamp);
    EXPECT_FLOAT_EQ(e.lanes.velocity[0], 0.5f);
    EXPECT_EQ(e.lanes.phase1[0], phase);
    EXPECT_EQ(e.voices[1].ampStage, 0);

    // The same note on another channel is another key.
    e.noteOn(60, 0.7f, 2);
    EXPECT_EQ(e.heldCount, 2);
    EXPECT_EQ(e.voices[1].channel, 2);
}

TEST(EngineVoice, TheHundredAndTwentyNinthKeySoundsButIsNotHeld)
{
    auto e = makeEngine();
    for (int note = 0; note < 128; ++note)
        e.noteOn(note, 0.5f, 1);
    ASSERT_EQ(e.heldCount, 128);
    e.noteOn(64, 0.5f, 2);
    EXPECT_EQ(e.heldCount, 128);
    const int v = voiceWithNote(e, 64);
    ASSERT_GE(v, 0);
    EXPECT_EQ(e.voices[(std::size_t) v].channel, 2);

    // A mode change replays only the list: unison ends on its last entry, not on the 129th key.
    e.voiceMode = 2;
    e.sample();
    for (const auto& voice : e.voices)
    {
        EXPECT_EQ(voice.baseNote, 127);
        EXPECT_EQ(voice.channel, 1);
    }

    // The arpeggiator never plays it either.
    e.voiceMode = 6;
    e.bpm = 300.0f;
    bool heardChannel2 = false;
    for (int i = 0; i < 2400 * 130; ++i)
    {
        e.sample();
        heardChannel2 = heardChannel2 || (e.arpNote >= 0 && e.arpChannel == 2);
    }
    EXPECT_FALSE(heardChannel2);
}

// ---- envelopes ----

struct SegmentCase
{
    std::string name;
    float attack, decay, release;
};

class EngineOneSampleSegments : public ::testing::TestWithParam<SegmentCase>
{
};

TEST_P(EngineOneSampleSegments, TimesBelowOneSampleTakeExactlyOneSample)
{
    auto e = makeEngine();
    const auto& c = GetParam();
    e.attack = c.attack;
    e.decay = c.decay;
    e.release = c.release;
    e.sustainLevel = 0.5f;
    e.noteOn(60, 1.0f, 1);
    const auto& v = e.voices[0];
    e.sample();
    EXPECT_EQ(e.lanes.ampLevel[0], 1.0f);
    EXPECT_EQ(v.ampStage, 2);
    e.sample();
    EXPECT_EQ(e.lanes.ampLevel[0], 0.5f);
    EXPECT_EQ(v.ampStage, 3);
    e.noteOff(60, 1);
    EXPECT_EQ(v.ampStage, 4);
    e.sample();
    EXPECT_EQ(e.lanes.ampLevel[0], 0.0f);
    EXPECT_EQ(v.ampStage, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, EngineOneSampleSegments,
                         ::testing::Values(SegmentCase{"Zero", 0.0f, 0.0f, 0.0f},
                                           SegmentCase{"HalfASample", 1.0f / 96000.0f, 1.0f / 96000.0f, 1.0f / 96000.0f},
                                           SegmentCase{"Negative", -1.0f, -1.0f, -1.0f}),
                         [](const auto& info) { return info.param.name; });

TEST(EngineVoice, EnvelopeSegmentsAreLinearAndTimed)
{
    auto e = makeEngine();
    e.attack = 0.001f; // 48 samples
    e.decay = 0.002f;  // 96 samples
    e.sustainLevel = 0.25f;
    e.release = 0.001f;
    e.noteOn(60, 1.0f, 1);
    const auto& v = e.voices[0];
    int attackSamples = 0;
    while (v.ampStage == 1)
    {
        e.sample();
        ++attackSamples;
    }
    EXPECT_NEAR(attackSamples, 48, 1);
    int decaySamples = 0;
    while (v.ampStage == 2)
    {
        e.sample();
        ++decaySamples;
    }
    EXPECT_NEAR(decaySamples, 96, 1);
    EXPECT_EQ(e.lanes.ampLevel[0], 0.25f);
    e.sustainLevel = 0.5f; // sustain follows the setting
    e.sample();
    EXPECT_EQ(e.lanes.ampLevel[0], 0.5f);
    e.noteOff(60, 1);
    int releaseSamples = 0;
    while (v.ampStage == 4)
    {
        e.sample();
        ++releaseSamples;
    }
    EXPECT_NEAR(releaseSamples, 48, 1);
}

// ---- sustain pedal ----

TEST(EngineVoice, SustainPedalHoldsKeyUpsAndReleasesAgainFromTheCurrentLevel)
{
    auto e = makeEngine();
    e.release = 0.1f; // 4800 samples
    e.sustain(1, true);
    e.noteOn(60, 1.0f, 1);
    skip(e, 30000);
    e.noteOff(60, 1);
    const auto& v = e.voices[0];
    EXPECT_FALSE(v.keyDown);
    EXPECT_EQ(v.ampStage, 3);
    skip(e, 1000);
    EXPECT_EQ(v.ampStage, 3);

    e.sustain(1, false);
    EXPECT_EQ(v.ampStage, 4);
    skip(e, 2400); // halfway down
    const float level = e.lanes.ampLevel[0];
    EXPECT_NEAR(level, 0.35f, 0.01f);

    // Pedal down and up again: the release starts over from here and again lasts 4800 samples.
    e.sustain(1, true);
    e.sustain(1, false);
    EXPECT_FLOAT_EQ(e.lanes.ampStep[0], level / 4800.0f);
    int samples = 0;
    while (v.ampStage != 0 && samples < 10000)
    {
        e.sample();
        ++samples;
    }
    EXPECT_NEAR(samples, 4800, 2);

    // Other channels and channels outside 1..16 are untouched.
    e.sustain(0, true);
    e.sustain(17, true);
    for (bool pedal : e.sustainPedal)
        EXPECT_FALSE(pedal);
}

TEST(EngineVoice, AllNotesOffReleasesThroughThePedalAndEmptiesTheList)
{
    auto e = makeEngine();
    e.sustain(1, true);
    e.noteOn(60, 1.0f, 1);
    e.noteOn(64, 1.0f, 2);
    skip(e, 100);

    e.allNotesOff(2);
    EXPECT_EQ(e.heldCount, 1);
    EXPECT_EQ(e.voices[1].ampStage, 4);
    EXPECT_EQ(e.voices[0].ampStage, 1);

    e.allNotesOff(0);
    EXPECT_EQ(e.heldCount, 0);
    EXPECT_FALSE(e.sustainPedal[0]);
    for (const auto& v : e.voices)
    {
        EXPECT_FALSE(v.keyDown);
        EXPECT_EQ(v.ampStage, 4);
    }
    skip(e, 20000);
    for (const auto& v : e.voices)
        EXPECT_EQ(v.ampStage, 0);
}

// ---- mode change and reset ----

TEST(EngineVoice, ModeChangeCutsWithoutTailAndReplaysHeldKeysInListOrder)
{
    auto e = makeEngine();
    for (int note : {64, 60, 67})
        e.noteOn(note, 0.8f, 1);
    skip(e, 500);

    e.voiceMode = 2; // unison: each replayed key takes all four voices, the last one stays
    e.sample();
    std::uint64_t previousStamp = 0;
    for (const auto& v : e.voices)
    {
        EXPECT_EQ(v.baseNote, 67);
        EXPECT_EQ(v.fadeFrom, 0.0f); // cut, no de-click tail
        EXPECT_GT(v.stamp, previousStamp);
        previousStamp = v.stamp;
    }
    EXPECT_EQ(e.voices[0].stamp, 12u); // 3 poly starts, then 3 replays x 4 voices; the last 4 remain

    e.voiceMode = 0; // poly: one voice per key, in the order the keys went down
    e.sample();
    EXPECT_EQ(e.voices[0].baseNote, 64);
    EXPECT_EQ(e.voices[1].baseNote, 60);
    EXPECT_EQ(e.voices[2].baseNote, 67);
    EXPECT_EQ(e.voices[3].ampStage, 0);
    EXPECT_LT(e.voices[0].stamp, e.voices[1].stamp);
    EXPECT_LT(e.voices[1].stamp, e.voices[2].stamp);

    e.voiceMode = 6; // arpeggiator: the pattern starts on the very sample of the change
    e.sample();
    EXPECT_EQ(e.arpNote, 60);
    EXPECT_EQ(e.arpStep, 1);
    EXPECT_EQ(e.voices[0].baseNote, 60);
    EXPECT_EQ(e.voices[1].ampStage, 0);
}

TEST(EngineVoice, ResetSilencesEverythingButKeepsTheNoiseSequence)
{
    auto e = makeEngine();
    e.noise = 0.5f;
    e.noteOn(60, 1.0f, 1);
    e.channelBend[0] = 1.0f;
    e.sustain(1, true);
    skip(e, 100);
    const auto noise = e.noiseState;
    e.cutoff = 1000.0f;
    e.reset();
    EXPECT_EQ(e.noiseState, noise);
    EXPECT_EQ(e.heldCount, 0);
    EXPECT_EQ(e.stampCounter, 0u);
    EXPECT_EQ(e.cutoffSmooth, 1000.0);
    EXPECT_EQ(e.channelBend[0], 0.0f);
    EXPECT_FALSE(e.sustainPedal[0]);
    for (const auto& v : e.voices)
    {
        EXPECT_EQ(v.ampStage, 0);
        EXPECT_EQ(v.fadeLeft, 0);
    }
    EXPECT_EQ(e.sample(), 0.0f);
}

} // namespace
} // namespace zendl::test
