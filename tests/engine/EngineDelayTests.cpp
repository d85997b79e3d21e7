// The delay line with its high-pass, feedback and crossfaded time changes, and the output stage.
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace zendl::test
{
namespace
{

constexpr double pi = 3.14159265358979323846;

// The settings go in before reset, so a render starts with them already in force instead of moving
// towards them, and the tests can compare from sample 0.
Engine makeDelayEngine(int routing, float mix, float highPassHz = 0.0f)
{
    auto e = makeEngine();
    e.delayRouting = routing;
    e.delayMix = mix;
    e.delayHighPass = highPassHz;
    e.noise = 0.5f; // sound from the very first sample
    e.reset();
    return e;
}

void playChord(Engine& e)
{
    for (int note : {48, 55, 60, 64})
        e.noteOn(note, 1.0f, 1);
}

// The expected output while the line returns nothing: at mix 0.7 the dry sum is scaled by about
// 0.3, then by the gain, then saturated. Callers compare with exact equality, so the arithmetic
// must stay in double until the final cast.
float dryOnly(const Engine& e, double dry)
{
    return (float) std::tanh((dry * (1.0 - (double) e.delayMix)) * (double) e.gain);
}

TEST(EngineDelay, MixZeroOnPreFilterRoutingLeavesTheDryPathUnchanged)
{
    auto e = makeDelayEngine(1, 0.0f, 300.0f); // the high-pass shapes only what enters the line
    playChord(e);
    for (int n = 0; n < 30000; ++n)
    {
        const float out = e.sample();
        // voiceSum is read after sample(), when it holds the sum that went into this output.
        ASSERT_EQ(out, (float) std::tanh((double) e.voiceSum * e.gain)) << n;
    }
}

TEST(EngineDelay, PostFilterRoutingHighPassesTheDrySum)
{
    auto e = makeDelayEngine(2, 0.0f, 300.0f);
    playChord(e);
    // An independent one-pole reference filter: v is the low-pass part, state carries the
    // trapezoidal integrator from sample to sample, and s - v is the high-passed signal. At 300 Hz
    // g is about 0.0196, so from a zero state the first v is about 0.019 of s.
    const double g = std::tan(pi * 300.0 / 48000.0);
    double state = 0.0;
    double dryEnergy = 0.0, outEnergy = 0.0;
    for (int n = 0; n < 30000; ++n)
    {
        const float out = e.sample();
        const double s = e.voiceSum;
        const double v = (g * s + state) / (1.0 + g);
        state = 2.0 * v - state;
        ASSERT_NEAR(out, std::tanh((s - v) * e.gain), 1e-6) << n;
        dryEnergy += s * s;
        outEnergy += (s - v) * (s - v);
    }
    EXPECT_LT(outEnergy, dryEnergy);
}

TEST(EngineDelay, HighPassAtZeroIsOffAndClearsItsState)
{
    auto e = makeDelayEngine(2, 0.3f, 500.0f);
    playChord(e);
    skip(e, 2000);
    EXPECT_NE(e.highPassState, 0.0);
    e.delayHighPass = 0.0f;
    // The cutoff glides down, so it gets time to arrive. Both checks below demand exactly 0, which
    // a glide that merely came close would fail.
    skip(e, 20000);
    EXPECT_EQ(e.highPassSmooth, 0.0);
    EXPECT_EQ(e.highPassState, 0.0);
}

// ---- silence until the line is filled ----

struct FillCase
{
    std::string name;
    bool afterBypass;
};

class EngineDelayFill : public ::testing::TestWithParam<FillCase>
{
};

TEST_P(EngineDelayFill, WetPathIsSilentForTheFirstDelayLengthSamples)
{
    auto e = makeDelayEngine(1, 0.7f);
    e.delayFeedback = 0.0f;
    playChord(e);
    // The second case fills the line, bypasses it for 3000 samples and switches it back on. The
    // old sound must not be heard: the wet path has to wait a full length again, as after a reset.
    if (GetParam().afterBypass)
    {
        skip(e, 30000); // the line holds sound now
        e.delayRouting = 0;
        skip(e, 3000);
        e.delayRouting = 1;
    }
    ASSERT_EQ(e.delayCurrent, 12000.0);
    for (int n = 0; n < 12000; ++n)
    {
        const float out = e.sample();
        ASSERT_EQ(out, dryOnly(e, e.voiceSum)) << n;
    }
    // Sample 12000 is the first to read back something written since the start, here the chord's
    // first sample.
    const float out = e.sample();
    EXPECT_NE(out, dryOnly(e, e.voiceSum));
}

INSTANTIATE_TEST_SUITE_P(Cases, EngineDelayFill,
                         ::testing::Values(FillCase{"AfterReset", false}, FillCase{"AfterBypass", true}),
                         [](const auto& info) { return info.param.name; });

// ---- time changes ----

double tapAt(const Engine& e, double length)
{
    const auto size = (double) e.delayBuffer.size();
    double pos = (double) e.delayWrite - length;
    if (pos < 0.0)
        pos += size;
    const auto i = (std::size_t) pos;
    const double f = pos - (double) i;
    const double a = e.delayBuffer[i], b = e.delayBuffer[(i + 1) % e.delayBuffer.size()];
    return a + f * (b - a);
}

TEST(EngineDelay, TimeChangeCrossfadesOverThirtyMillisecondsAndASecondChangeWaits)
{
    auto e = makeDelayEngine(1, 1.0f); // all wet, so the output shows the crossfade
    e.gain = 1.0f;
    e.delayFeedback = 0.5f;
    playChord(e);
    // More than the 24000 samples of the longer length, so both taps read recorded sound during
    // the fade.
    skip(e, 30000);

    e.delayTime = 0.5f;
    // 30 ms at 48000 Hz is 1440 samples. At k = 0 only the old tap is heard, at k = 720 both count
    // half, and the last step has weight 1439/1440.
    for (int k = 0; k < 1440; ++k)
    {
        // Weights run from 0 on the sample where the change is taken up.
        const double w = k / 1440.0;
        const double old = tapAt(e, 12000.0), fresh = tapAt(e, 24000.0);
        const float out = e.sample();
        ASSERT_EQ(e.delayPrevious, 12000.0);
        ASSERT_EQ(e.delayCurrent, 24000.0);
        ASSERT_EQ(e.crossfadeLeft, 1439 - k);
        ASSERT_NEAR(out, std::tanh(old + w * (fresh - old)), 1e-6) << k;
        if (k == 100)
            e.delayTime = 0.3f; // waits for this crossfade
    }
    EXPECT_EQ(e.delayCurrent, 24000.0);
    // The first sample after the fade takes up the waiting 0.3 s, fading from 24000 to 14400
    // samples. The tolerance is there because 0.3 has no exact float value.
    e.sample();
    EXPECT_EQ(e.delayPrevious, 24000.0);
    EXPECT_NEAR(e.delayCurrent, 14400.0, 0.01);
    EXPECT_EQ(e.crossfadeLeft, 1439);
}

TEST(EngineDelay, FractionalLengthsInterpolateBetweenNeighbours)
{
    auto e = makeDelayEngine(1, 1.0f);
    e.gain = 1.0f;
    e.delayFeedback = 0.6f;
    e.delayTime = (float) (3000.3 / 48000.0);
    e.reset();
    playChord(e);
    skip(e, 2000);
    e.allNotesOff(0); // let the line run on its own feedback as well
    // Computed from the stored float, not from 3000.3, so the reference uses the same rounded
    // length as the engine.
    const double length = 48000.0 * e.delayTime;
    ASSERT_NE(length, std::floor(length));
    for (int n = 0; n < 20000; ++n)
    {
        // Interpolation also needs the older neighbour, so a length of 3000.3 stays silent until
        // 3001 samples are in the line. With 2000 already rendered, the first 1001 passes expect
        // silence.
        const double expected = e.delayFill >= (std::uint64_t) std::ceil(length) ? tapAt(e, length) : 0.0;
        ASSERT_NEAR(e.sample(), std::tanh(expected), 1e-6) << n;
    }
}

struct SmallChangeCase
{
    std::string name;
    double samples;
    bool fades;
};

class EngineDelaySmallChange : public ::testing::TestWithParam<SmallChangeCase>
{
};

TEST_P(EngineDelaySmallChange, OnlyChangesOfMoreThanHalfASampleCrossfade)
{
    auto e = makeDelayEngine(1, 0.5f);
    playChord(e);
    skip(e, 100);
    // A float near 0.25 s resolves steps of about 0.0014 samples, too fine to carry 0.4 or 0.6
    // across the half-sample limit.
    e.delayTime = (float) ((12000.0 + GetParam().samples) / 48000.0);
    e.sample();
    EXPECT_EQ(e.crossfadeLeft > 0, GetParam().fades);
    // An ignored change leaves the length at exactly 12000, not slightly moved.
    EXPECT_EQ(e.delayCurrent == 12000.0, !GetParam().fades);
}

INSTANTIATE_TEST_SUITE_P(Cases, EngineDelaySmallChange,
                         ::testing::Values(SmallChangeCase{"UpFourTenths", 0.4, false},
                                           SmallChangeCase{"DownFourTenths", -0.4, false},
                                           SmallChangeCase{"UpSixTenths", 0.6, true},
                                           SmallChangeCase{"DownOneSample", -1.0, true}),
                         [](const auto& info) { return info.param.name; });

// ---- bounds ----

TEST(EngineDelay, FullFeedbackStaysBounded)
{
    auto e = makeDelayEngine(2, 0.7f, 50.0f);
    e.delayFeedback = 0.9f;
    e.delayTime = 0.05f;
    e.gain = 1.0f;
    e.level1 = e.level2 = 1.0f;
    playChord(e);
    float peak = 0.0f;
    // Four seconds at 2400 samples per repeat give the feedback about 80 passes in which to build
    // up.
    for (int n = 0; n < 48000 * 4; ++n)
    {
        const float out = e.sample();
        ASSERT_TRUE(std::isfinite(out));
        peak = std::max(peak, std::fabs(out));
    }
    for (float s : e.delayBuffer)
        ASSERT_LE(std::fabs(s), 1.0f);
    EXPECT_LE(peak, 1.0f);
    // Guards against a silent render, which would pass all the upper bounds.
    EXPECT_GT(peak, 0.1f);
}

TEST(EngineDelay, OutputAlwaysLiesBetweenMinusOneAndOne)
{
    for (int routing : {0, 1, 2})
    {
        auto e = makeDelayEngine(routing, 0.7f, 20.0f);
        e.gain = 1000.0f;
        e.resonance = 1.0f;
        e.noise = 1.0f;
        e.level1 = e.level2 = 1.0f;
        e.delayFeedback = 0.9f;
        e.delayTime = 0.01f;
        e.ring = 1;
        e.crossMod = 1.0f;
        playChord(e);
        for (int n = 0; n < 20000; ++n)
        {
            const float out = e.sample();
            // Written as two comparisons so that NaN fails too, since it compares false with both
            // limits.
            ASSERT_TRUE(out >= -1.0f && out <= 1.0f) << routing << " " << n << " " << out;
        }
    }
}

TEST(EngineDelay, EmptyLineSkipsTheDelay)
{
    Engine e; // never prepared: no storage
    e.delayMix = 0.5f;
    e.reset();
    e.noteOn(60, 1.0f, 1);
    for (int n = 0; n < 1000; ++n)
    {
        const float out = e.sample();
        // The dry sum must come through at full level: a delay stage that still applied the mix
        // would halve it.
        ASSERT_EQ(out, (float) std::tanh((double) e.voiceSum * e.gain));
    }
}

} // namespace
} // namespace zendl::test
