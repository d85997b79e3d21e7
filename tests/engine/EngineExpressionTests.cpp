// Per-note expression in the engine: each expressive voice's bend, pressure (vibrato) and slide
// (cutoff) come from its own channel; the master channel's bend moves every voice.
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using zendl::Engine;
using zendl::test::makeEngine;

namespace
{
Engine expressiveEngine(int mode = 0)
{
    Engine e = makeEngine();
    e.voiceMode = mode;
    e.attack = 0.001f;
    e.expressionMaster = 1;
    return e;
}

// The voices started on a key, by the key they sound for.
std::vector<int> voicesOf(const Engine& e, int key)
{
    std::vector<int> found;
    for (int i = 0; i < Engine::voiceCount; ++i)
        if (e.voices[(size_t) i].baseNote == key && e.voices[(size_t) i].ampStage != 0)
            found.push_back(i);
    return found;
}
} // namespace

TEST(EngineExpression, EachVoiceBendsByItsOwnChannelAndTheMaster)
{
    Engine e = expressiveEngine();
    e.noteOn(60, 0.8f, 2, true);
    e.noteOn(64, 0.8f, 3, true);
    e.noteOn(67, 0.8f, 1, false); // a note on the master channel has no expression of its own
    e.channelBend[1] = 1.5f;
    e.channelBend[2] = -7.25f;
    e.channelBend[0] = -0.5f;
    zendl::test::skip(e, 64);

    const struct
    {
        int key;
        double bend;
    } expected[] = { { 60, 1.5 - 0.5 }, { 64, -7.25 - 0.5 }, { 67, -0.5 } };
    for (const auto& x : expected)
    {
        const auto at = voicesOf(e, x.key);
        ASSERT_EQ(at.size(), 1u) << x.key;
        EXPECT_DOUBLE_EQ(e.lanes.semis[at[0]], x.key - 69 + x.bend) << x.key;
    }
}

TEST(EngineExpression, WithoutAMasterEveryVoiceKeepsItsChannelsBendAndNothingElse)
{
    // The same notes and expression with per-note expression off render exactly as a plain engine.
    auto play = [](bool withExpression)
    {
        Engine e = makeEngine();
        e.attack = 0.001f;
        e.noteOn(60, 0.8f, 2, true);
        e.noteOn(64, 0.8f, 3, true);
        e.channelBend[1] = 1.5f;
        if (withExpression)
        {
            e.channelPressure[1] = 1.0f;
            e.channelSlide[2] = -0.75f;
        }
        return zendl::test::renderInStretches(e, 4800, 333);
    };
    EXPECT_EQ(play(true), play(false));
}

TEST(EngineExpression, SlideMovesOnlyItsVoicesCutoff)
{
    auto cutoffs = [](float slide)
    {
        Engine e = expressiveEngine();
        e.noteOn(60, 0.8f, 2, true);
        e.noteOn(64, 0.8f, 3, true);
        zendl::test::skip(e, 32);
        e.channelSlide[1] = slide; // moved while the note sounds: it glides there
        zendl::test::skip(e, 4800);
        return std::array<double, 2>{ e.lanes.cutoffOct[voicesOf(e, 60)[0]], e.lanes.cutoffOct[voicesOf(e, 64)[0]] };
    };
    const auto still = cutoffs(0.0f), slid = cutoffs(-0.5f);
    EXPECT_NEAR(slid[0] - still[0], -0.5 * Engine::slideOctaves, 1e-6); // its glide all but done
    EXPECT_EQ(slid[1], still[1]);
}

TEST(EngineExpression, PressureGivesOnlyItsVoiceVibrato)
{
    Engine e = expressiveEngine();
    e.noteOn(60, 0.8f, 2, true);
    e.noteOn(64, 0.8f, 3, true);
    e.channelPressure[1] = 1.0f;
    zendl::test::skip(e, 480); // the pressure arrived with the key: no glide to wait for
    const int pressed = voicesOf(e, 60)[0], other = voicesOf(e, 64)[0];
    double low = 1e9, high = -1e9;
    for (int s = 0; s < 48000; ++s)
    {
        e.sample();
        low = std::min(low, e.lanes.semis[pressed] - (60 - 69));
        high = std::max(high, e.lanes.semis[pressed] - (60 - 69));
        ASSERT_EQ(e.lanes.semis[other], 64.0 - 69.0) << s;
    }
    EXPECT_NEAR(high, Engine::pressureVibratoSemitones, 1e-3);
    EXPECT_NEAR(low, -Engine::pressureVibratoSemitones, 1e-3);
}

// Modes that stack several voices on one key give every one of them the key's expression.
class EngineExpressionStacked : public ::testing::TestWithParam<int>
{
};

TEST_P(EngineExpressionStacked, EveryVoiceOfTheKeyTakesItsBendAndSlide)
{
    auto play = [](bool expressed)
    {
        Engine e = expressiveEngine(GetParam());
        e.voiceDepth = 0.5f;
        if (expressed)
        {
            e.channelBend[4] = 2.0f;
            e.channelSlide[4] = 0.25f;
        }
        e.noteOn(57, 0.8f, 5, true);
        zendl::test::skip(e, 24000); // the delay mode's echoes start late
        return e;
    };
    const Engine plain = play(false), expressed = play(true);
    const auto voices = voicesOf(expressed, 57);
    ASSERT_GE(voices.size(), 2u);
    for (int i : voices)
    {
        EXPECT_DOUBLE_EQ(expressed.lanes.semis[i] - plain.lanes.semis[i], 2.0) << "voice " << i;
        EXPECT_NEAR(expressed.lanes.cutoffOct[i] - plain.lanes.cutoffOct[i], 0.25 * Engine::slideOctaves, 1e-9)
            << "voice " << i;
    }
}

std::string modeName(const ::testing::TestParamInfo<int>& info)
{
    static const char* const names[] = { "Poly", "Duo", "Unison", "Mono", "Chord", "Delay" };
    return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Modes, EngineExpressionStacked, ::testing::Values(1, 2, 3, 4, 5), modeName);

TEST(EngineExpression, ArpeggiatorNotesCarryNone)
{
    Engine e = expressiveEngine(6);
    e.channelBend[1] = 3.0f;
    e.channelSlide[1] = 0.5f;
    e.channelPressure[1] = 1.0f;
    e.noteOn(60, 0.8f, 2, true);
    for (int s = 0; s < 4800; ++s)
    {
        e.sample();
        for (int i : voicesOf(e, 60))
            ASSERT_EQ(e.lanes.semis[i], 60.0 - 69.0) << s;
    }
    ASSERT_FALSE(voicesOf(e, 60).empty());
}

TEST(EngineExpression, AnySplitOfTheRenderGivesTheSameSamples)
{
    // Quiet stretches render as runs; the vibrato's phase must run on through them exactly, so that
    // pressure arriving later starts it where sample-by-sample rendering has it.
    auto play = [](int stretch)
    {
        Engine e = expressiveEngine();
        e.noteOn(60, 0.8f, 2, true);
        e.noteOn(67, 0.8f, 3, true);
        std::vector<float> out = zendl::test::renderInStretches(e, 3001, stretch);
        e.channelPressure[1] = 0.7f;
        e.channelSlide[2] = 0.4f;
        const auto more = zendl::test::renderInStretches(e, 3001, stretch);
        out.insert(out.end(), more.begin(), more.end());
        e.channelPressure[1] = 0.0f;
        const auto last = zendl::test::renderInStretches(e, 9001, stretch);
        out.insert(out.end(), last.begin(), last.end());
        return out;
    };
    const auto whole = play(1);
    for (int stretch : { 7, 64, 1000, 4096 })
        EXPECT_EQ(play(stretch), whole) << stretch;
}

namespace
{
// A note released on a member channel, and the next note: on the same channel, whose expression is then
// the new note's, or on another.
struct ReleasedCase
{
    const char* name;
    float bend, pressure, slide;             // channel 2's at the first note's release
    float nextBend, nextPressure, nextSlide; // the next note's, on its channel
    bool allNotesOff = false;                // on the next note's channel, once it sounds
};

class EngineExpressionReleased : public ::testing::TestWithParam<ReleasedCase>
{
};
} // namespace

TEST_P(EngineExpressionReleased, ItsTailKeepsItsExpressionWhenTheChannelPlaysAnotherNote)
{
    const auto& c = GetParam();
    auto play = [&](int nextChannel)
    {
        Engine e = expressiveEngine();
        e.release = 2.0f;
        e.channelBend[1] = c.bend;
        e.channelPressure[1] = c.pressure;
        e.channelSlide[1] = c.slide;
        e.noteOn(60, 0.8f, 2, true);
        zendl::test::skip(e, 480);
        e.noteOff(60, 2);
        zendl::test::skip(e, 480);
        const auto next = (size_t) (nextChannel - 1);
        e.channelBend[next] = c.nextBend;
        e.channelPressure[next] = c.nextPressure;
        e.channelSlide[next] = c.nextSlide;
        e.noteOn(67, 0.8f, nextChannel, true);
        if (c.allNotesOff) // the first note's channel too, so its tail's release starts again in both
            for (int channel : { 2, nextChannel })
                e.allNotesOff(channel);
        return e;
    };
    Engine reused = play(2), other = play(3);
    const int tail = voicesOf(reused, 60).at(0), next = voicesOf(reused, 67).at(0);
    ASSERT_EQ(voicesOf(other, 60).at(0), tail);
    for (int s = 0; s < 9600; ++s)
    {
        reused.sample();
        other.sample();
        ASSERT_EQ(reused.lanes.semis[tail], other.lanes.semis[tail]) << s;
        ASSERT_EQ(reused.lanes.cutoffOct[tail], other.lanes.cutoffOct[tail]) << s;
        // The next note takes its channel's expression at once.
        ASSERT_EQ(reused.lanes.semis[next], other.lanes.semis[next]) << s;
        ASSERT_EQ(reused.lanes.cutoffOct[next], other.lanes.cutoffOct[next]) << s;
    }
    ASSERT_NE(reused.voices[(size_t) tail].ampStage, 0) << "the tail still sounds";
}

INSTANTIATE_TEST_SUITE_P(Expression, EngineExpressionReleased,
                         ::testing::Values(ReleasedCase{ "Bend", 12.0f, 0.0f, 0.0f, -24.0f, 0.0f, 0.0f },
                                           ReleasedCase{ "Pressure", 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f },
                                           ReleasedCase{ "Slide", 0.0f, 0.0f, -0.75f, 0.0f, 0.0f, 0.5f },
                                           ReleasedCase{ "AllAtOnce", 3.5f, 0.6f, 0.5f, 0.0f, 0.2f, -0.25f },
                                           ReleasedCase{ "ThroughAllNotesOff", 12.0f, 0.5f, 0.25f, -24.0f, 0.0f, -0.5f,
                                                         true }),
                         [](const auto& info) { return std::string(info.param.name); });
