// Oscillator waveforms, the oversampling rule, sync, ring modulation, the filter's cutoff range and the
// pitch of a voice.
#include "EngineTestSupport.h"
#include "engine/Oscillators.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace zendl::test
{
namespace
{

constexpr double pi = 3.14159265358979323846;

// The waveforms written out term by term from their definitions, with no shortcuts: the engine's
// optimised oscillator must agree with this to 1e-9.
double referenceBlep(double t, double dt)
{
    if (t < dt)
    {
        const double x = t / dt;
        return 2.0 * x - x * x - 1.0;
    }
    if (t > 1.0 - dt)
    {
        const double x = (t - 1.0) / dt;
        return x * x + 2.0 * x + 1.0;
    }
    return 0.0;
}

double referenceOsc(double t, double dt, int wave, double shape)
{
    if (wave == 0)
    {
        const double saw = 2.0 * t - 1.0 - referenceBlep(t, dt);
        return (1.0 - shape) * saw + shape * std::sin(2.0 * pi * t);
    }
    if (wave == 1)
    {
        double s = 0.0;
        for (int k = 1; k <= 19; k += 2)
        {
            if (k * dt >= 0.45)
                break;
            const double sign = (k == 1 || k == 5 || k == 9 || k == 13 || k == 17) ? 1.0 : -1.0;
            s += sign * std::sin(2.0 * pi * k * t) / (k * k);
        }
        const double tri = s * 8.0 / (pi * pi);
        return (1.0 - shape) * tri + shape * std::sin(2.0 * pi * t);
    }
    const double w = 0.5 - 0.45 * shape;
    const double naive = t < w ? 1.0 : -1.0;
    const double t2 = std::fmod(t - w + 1.0, 1.0);
    return naive + referenceBlep(t, dt) - referenceBlep(t2, dt);
}

class EngineOscillatorAgreement : public ::testing::TestWithParam<int>
{
};

TEST_P(EngineOscillatorAgreement, OptimisedOscillatorMatchesTheDirectFormulas)
{
    const int wave = GetParam();
    const double phases[] = {0.0,  1e-7, 1e-3, 0.0123, 0.1,    0.25,   0.3333, 0.4999, 0.5,
                             0.5001, 0.55, 0.7, 0.75,   0.9, 0.97, 0.9991, 0.999999};
    const double increments[] = {1e-9, 1e-5, 1e-4, 0.00137, 0.01, 0.0236, 0.03, 0.05,
                                 0.09, 0.15, 0.2,  0.3,     0.4,  0.44,   0.449, 0.45};
    const float shapes[] = {0.0f, 0.1f, 0.25f, 0.5f, 0.8f, 1.0f};
    int compared = 0;
    for (double t : phases)
        for (double dt : increments)
            for (float shape : shapes)
            {
                const double expected = referenceOsc(t, dt, wave, shape);
                ASSERT_NEAR(dsp::oscillator(t, dt, wave, shape), expected, 1e-9)
                    << "t " << t << " dt " << dt << " shape " << shape;
                ASSERT_NEAR(Engine::osc(t, dt, wave, shape), (float) expected, 1e-6);
                ++compared;
            }
    // A dense sweep as well, across the phase range at a low and a middle increment.
    for (int i = 0; i < 4000; ++i)
        for (double dt : {0.0009, 0.021, 0.12})
            for (float shape : {0.0f, 0.37f})
            {
                const double t = i / 4000.0;
                ASSERT_NEAR(dsp::oscillator(t, dt, wave, shape), referenceOsc(t, dt, wave, shape), 1e-9);
                ++compared;
            }
    EXPECT_GT(compared, 1000);
}

std::string waveName(const ::testing::TestParamInfo<int>& info)
{
    switch (info.param)
    {
    case 0:
        return "Saw";
    case 1:
        return "Triangle";
    case 2:
        return "Square";
    default:
        return "OtherIsSquare";
    }
}

INSTANTIATE_TEST_SUITE_P(Waves, EngineOscillatorAgreement, ::testing::Values(0, 1, 2, 5), waveName);

TEST(EngineOscillator, FastSineExpAndTanhAgreeWithTheLibrary)
{
    for (int i = 0; i < 19999; ++i)
    {
        const double t = i / 10000.0 + 1e-5 * (i % 7); // [0, 2) with irregular steps
        ASSERT_NEAR(dsp::sinTwoPi(t), std::sin(2.0 * pi * t), 1e-14) << t;
    }
    for (int i = -40000; i <= 40000; ++i)
    {
        const double x = i / 1000.0;
        ASSERT_NEAR(dsp::tanhFast(x), std::tanh(x), 1e-14) << x;
    }
    for (int i = -200000; i <= 200000; ++i)
    {
        const double x = i / 997.0; // irregular steps over +-200 octaves
        ASSERT_NEAR(dsp::exp2Fast(x) / std::exp2(x), 1.0, 1e-15) << x;
    }
    for (int i = 1; i < 4200; ++i)
    {
        const double u = i / 10000.0; // the filters' range, up to 0.42 of a half turn
        ASSERT_NEAR(dsp::tanPi(u) / std::tan(pi * u), 1.0, 1e-14) << u;
    }
    EXPECT_EQ(dsp::exp2Fast(0.0), 1.0);
    EXPECT_EQ(dsp::exp2Fast(-3.0), 0.125);
    EXPECT_EQ(dsp::exp2Fast(2000.0), std::exp2(2000.0));
    EXPECT_EQ(dsp::tanhFast(1e6), 1.0);
    EXPECT_EQ(dsp::tanhFast(-1e6), -1.0);
    EXPECT_TRUE(std::isnan(dsp::tanhFast(std::nan(""))));
}

struct WidthCase
{
    std::string name;
    float shape;
    double duty;
};

class EngineSquareWidth : public ::testing::TestWithParam<WidthCase>
{
};

TEST_P(EngineSquareWidth, PulseWidthFollowsShape)
{
    const int steps = 100000;
    int high = 0;
    double mean = 0.0;
    for (int i = 0; i < steps; ++i)
    {
        const float s = Engine::osc((i + 0.5) / steps, 1.0 / steps, 2, GetParam().shape);
        high += s > 0.0f ? 1 : 0;
        mean += s;
    }
    EXPECT_NEAR((double) high / steps, GetParam().duty, 1e-4);
    EXPECT_NEAR(mean / steps, 2.0 * GetParam().duty - 1.0, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(Cases, EngineSquareWidth,
                         ::testing::Values(WidthCase{"ShapeZeroIsSquare", 0.0f, 0.5},
                                           WidthCase{"ShapeOneIsFivePercent", 1.0f, 0.05}),
                         [](const auto& info) { return info.param.name; });

TEST(EngineOscillator, TriangleIsSilentAtOrAboveFortyFiveHundredthsOfACycle)
{
    for (int i = 0; i < 100; ++i)
    {
        const double t = i / 100.0;
        EXPECT_EQ(Engine::osc(t, 0.45, 1, 0.0f), 0.0f);
        EXPECT_NEAR(Engine::osc(t, 0.45, 1, 0.4f), 0.4 * std::sin(2.0 * pi * t), 1e-6);
    }
    // Just below, the fundamental is still there.
    EXPECT_NE(Engine::osc(0.25, 0.4499, 1, 0.0f), 0.0f);
}

// ---- engine-level oscillator behaviour ----

TEST(EngineOscillator, SyncRestartsVcoTwoAtTheSubStepPositionOfVcoOnesWrap)
{
    auto e = makeEngine();
    e.tune1 = 0.0f;
    e.tune2 = 7.0f;
    e.reset(); // the tunings are smoothed from here
    e.sync = 1;
    e.noteOn(69, 1.0f, 1);

    // Replay the phases with the four sub-steps of the oversampled loop.
    const double inc1 = 440.0 / (48000.0 * 4);
    const double inc2 = 440.0 * std::exp2(7.0 / 12.0) / (48000.0 * 4);
    double p1 = 0.0, p2 = 0.0;
    int wraps = 0;
    for (int n = 0; n < 4000; ++n)
    {
        for (int i = 0; i < 4; ++i)
        {
            const double u = p1 + inc1;
            p1 = u - std::floor(u);
            if (u >= 1.0)
            {
                p2 = inc2 * (u - 1.0) / inc1;
                ++wraps;
            }
            else
                p2 = p2 + inc2 - std::floor(p2 + inc2);
        }
        e.sample();
        ASSERT_NEAR(e.lanes.phase1[0], p1, 1e-9) << n;
        ASSERT_NEAR(e.lanes.phase2[0], p2, 1e-9) << n;
    }
    EXPECT_GT(wraps, 30);
}

TEST(EngineOscillator, RingWithVcoTwoLevelZeroPlaysOnlyVcoOne)
{
    auto ring = makeEngine();
    ring.ring = 1;
    ring.level2 = 0.0f;
    ring.wave2 = 2;

    // Cross modulation also runs four times per sample but only changes VCO 2, which is not heard.
    auto plain = makeEngine();
    plain.crossMod = 0.5f;
    plain.level2 = 0.0f;
    plain.reset();

    ring.noteOn(57, 1.0f, 1);
    plain.noteOn(57, 1.0f, 1);
    for (int i = 0; i < 3000; ++i)
        ASSERT_EQ(ring.sample(), plain.sample()) << i;

    auto ringLoud = makeEngine();
    ringLoud.ring = 1;
    ringLoud.noteOn(57, 1.0f, 1);
    plain.reset();
    plain.noteOn(57, 1.0f, 1);
    bool differs = false;
    for (int i = 0; i < 3000; ++i)
        differs = differs || ringLoud.sample() != plain.sample();
    EXPECT_TRUE(differs);
}

// A triangle VCO 1 two octaves above note 127 runs above 0.45 cycles per sample and is silent once per
// sample, but sounds when the oscillators run four times per sample.
Engine makeOversamplingProbe()
{
    auto e = makeEngine();
    e.wave1 = 1;
    e.octave1 = 2;
    e.level2 = 0.0f;
    return e;
}

struct OversamplingCase
{
    std::string name;
    int sync, ring;
    float crossMod;
    bool sounds;
};

class EngineOversampling : public ::testing::TestWithParam<OversamplingCase>
{
};

TEST_P(EngineOversampling, FourTimesOnlyForSyncRingOrCrossMod)
{
    auto e = makeOversamplingProbe();
    e.sync = GetParam().sync;
    e.ring = GetParam().ring;
    e.crossMod = GetParam().crossMod;
    e.reset();
    e.noteOn(127, 1.0f, 1);
    bool sounded = false;
    for (float s : render(e, 500))
        sounded = sounded || s != 0.0f;
    EXPECT_EQ(sounded, GetParam().sounds);
}

INSTANTIATE_TEST_SUITE_P(Cases, EngineOversampling,
                         ::testing::Values(OversamplingCase{"Plain", 0, 0, 0.0f, false},
                                           OversamplingCase{"Sync", 1, 0, 0.0f, true},
                                           OversamplingCase{"Ring", 0, 1, 0.0f, true},
                                           OversamplingCase{"CrossMod", 0, 0, 0.3f, true},
                                           OversamplingCase{"CrossModAtThreshold", 0, 0, 1e-6f, false}),
                         [](const auto& info) { return info.param.name; });

TEST(EngineOscillator, CrossModSwitchesToFourTimesWhenItsSmoothedValuePassesTheThreshold)
{
    auto e = makeOversamplingProbe();
    e.noteOn(127, 1.0f, 1);
    e.crossMod = 2e-6f; // the smoothed value passes 1e-6 after about 166 samples
    int firstSound = -1, firstAbove = -1;
    for (int n = 0; n < 1000; ++n)
    {
        const float s = e.sample();
        if (firstSound < 0 && s != 0.0f)
            firstSound = n;
        if (firstAbove < 0 && e.crossModSmooth > 1e-6)
            firstAbove = n;
    }
    EXPECT_GT(firstAbove, 100);
    EXPECT_EQ(firstSound, firstAbove);
}

struct CutoffCase
{
    std::string name;
    float cutoffA, cutoffB;
    bool same;
};

class EngineCutoffRange : public ::testing::TestWithParam<CutoffCase>
{
};

TEST_P(EngineCutoffRange, CutoffIsHeldBetweenTwentyHertzAndFortyTwoHundredthsOfTheRate)
{
    auto renderAt = [](float cutoff) {
        auto e = makeEngine();
        e.keyTrack = 0.0f;
        e.egAmount = 0.0f;
        e.cutoff = cutoff;
        e.reset();
        e.noteOn(60, 1.0f, 1);
        return render(e, 2000);
    };
    EXPECT_EQ(renderAt(GetParam().cutoffA) == renderAt(GetParam().cutoffB), GetParam().same);
}

INSTANTIATE_TEST_SUITE_P(Cases, EngineCutoffRange,
                         ::testing::Values(CutoffCase{"BelowTwentyHeld", 5.0f, 20.0f, true},
                                           CutoffCase{"ZeroHeld", 0.0f, 20.0f, true},
                                           CutoffCase{"AroundTwentyFree", 19.0f, 21.0f, false},
                                           CutoffCase{"AboveLimitHeld", 25000.0f, 30000.0f, true},
                                           CutoffCase{"BelowLimitFree", 19000.0f, 20000.0f, false}),
                         [](const auto& info) { return info.param.name; });

TEST(EngineOscillator, SineShapedVcoOneAtNote69MeasuresFourHundredForty)
{
    auto e = makeEngine();
    e.wave1 = 0;
    e.shape1 = 1.0f; // pure sine
    e.level2 = 0.0f;
    e.egAmount = 0.0f; // a moving cutoff would move the filter's phase and bend the measurement
    e.noteOn(69, 1.0f, 1);
    skip(e, 4800);
    // At least 400 crossings in the second, or it is no tone at all (0).
    const double hz = zeroCrossingHz(render(e, 48000), 48000.0, 401);
    EXPECT_NEAR(hz, 440.0, 0.01);
}

} // namespace
} // namespace zendl::test
