#include "analysis/Loudness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

// The meter the starter set is balanced by: its filter, its level scale and its gates, each against what
// the loudness recommendation states, so that a balance it reports is one any BS.1770 meter would report.

namespace
{
struct Segment
{
    double seconds;
    double amplitude; // of a 997 Hz sine; 0 is silence
};

zendl::loudness::Meter measure(double sampleRate, const std::vector<Segment>& segments)
{
    zendl::loudness::Meter meter(sampleRate);
    std::vector<float> samples;
    long n = 0;
    for (const auto& segment : segments)
    {
        samples.resize((size_t) std::lround(segment.seconds * sampleRate));
        for (auto& x : samples)
            x = (float) (segment.amplitude * std::sin(2.0 * zendl::loudness::pi * 997.0 * (double) n++ / sampleRate));
        meter.add(samples.data(), (int) samples.size());
    }
    return meter;
}

double dbToAmplitude(double db)
{
    return std::pow(10.0, db / 20.0);
}
} // namespace

TEST(Loudness, KWeightingAt48kHzIsTheTabulatedFilter)
{
    const auto shelf = zendl::loudness::kWeightingShelf(48000.0);
    EXPECT_NEAR(shelf.b0, 1.53512485958697, 1e-12);
    EXPECT_NEAR(shelf.b1, -2.69169618940638, 1e-12);
    EXPECT_NEAR(shelf.b2, 1.19839281085285, 1e-12);
    EXPECT_NEAR(shelf.a1, -1.69065929318241, 1e-12);
    EXPECT_NEAR(shelf.a2, 0.73248077421585, 1e-12);

    const auto highPass = zendl::loudness::kWeightingHighPass(48000.0);
    EXPECT_EQ(highPass.b0, 1.0);
    EXPECT_EQ(highPass.b1, -2.0);
    EXPECT_EQ(highPass.b2, 1.0);
    EXPECT_NEAR(highPass.a1, -1.99004745483398, 1e-12);
    EXPECT_NEAR(highPass.a2, 0.99007225036621, 1e-12);
}

struct GatingCase
{
    std::string name;
    double sampleRate;
    std::vector<Segment> segments;
    double lufs;
};

void PrintTo(const GatingCase& c, std::ostream* out)
{
    *out << c.name;
}

class LoudnessGating : public testing::TestWithParam<GatingCase>
{
};

TEST_P(LoudnessGating, MeasuresTheProgrammeAsTheRecommendationDoes)
{
    const auto& c = GetParam();
    EXPECT_NEAR(measure(c.sampleRate, c.segments).integratedLufs(), c.lufs, 0.1);
}

// A 997 Hz sine at -20 dBFS in one channel reads -23 LUFS (K-weighting adds the 0.691 dB the scale takes
// off again; a mean square of half the amplitude squared is the remaining 3 dB).
const double tone = dbToAmplitude(-20.0);
const double toneDown13 = tone * dbToAmplitude(-13.0), toneDown6 = tone * 0.5;
const double hiss = dbToAmplitude(-75.0);

std::string caseName(const testing::TestParamInfo<GatingCase>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(
    Meter, LoudnessGating,
    testing::Values(
        GatingCase{ "SineAt48kHz", 48000.0, { { 10.0, tone } }, -23.0 },
        GatingCase{ "SineAt44kHz", 44100.0, { { 10.0, tone } }, -23.0 },
        GatingCase{ "SineAt96kHz", 96000.0, { { 10.0, tone } }, -23.0 },
        // Silence and sound under -70 LUFS fall below the absolute gate. (The blocks that straddle an edge
        // count, as the recommendation has them; over 30 s of tone they cost 0.04 dB.)
        GatingCase{ "SilenceAroundIsIgnored", 48000.0, { { 5.0, 0.0 }, { 30.0, tone }, { 5.0, 0.0 } }, -23.0 },
        GatingCase{ "HissAroundIsIgnored", 48000.0, { { 5.0, hiss }, { 30.0, tone }, { 5.0, hiss } }, -23.0 },
        // A part 13 dB down falls below the relative gate (10 LU under the absolute-gated level)...
        GatingCase{ "MuchQuieterPartsAreIgnored",
                    48000.0,
                    { { 5.0, toneDown13 }, { 30.0, tone }, { 5.0, toneDown13 } },
                    -23.0 },
        // ... a part 6 dB down counts: the mean of 1 and 1/4 of the power is 2.04 dB under the loud part.
        GatingCase{ "SomewhatQuieterPartsCount", 48000.0, { { 10.0, tone }, { 10.0, toneDown6 } }, -25.04 }),
    caseName);

TEST(Loudness, NothingAboveTheAbsoluteGateReadsAsSilenceAndPeakIsTheLargestSample)
{
    EXPECT_EQ(measure(48000.0, { { 5.0, 0.0 } }).integratedLufs(), zendl::loudness::silence);
    EXPECT_EQ(measure(48000.0, { { 5.0, dbToAmplitude(-80.0) } }).integratedLufs(), zendl::loudness::silence);
    EXPECT_EQ(measure(48000.0, { { 0.3, tone } }).integratedLufs(), zendl::loudness::silence); // shorter than a block

    const auto meter = measure(48000.0, { { 1.0, 0.25 }, { 1.0, 0.5 }, { 1.0, 0.125 } });
    EXPECT_NEAR(meter.peakDbfs(), -6.02, 0.02);
}
