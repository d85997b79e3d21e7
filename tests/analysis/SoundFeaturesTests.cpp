#include "analysis/SoundFeatures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

// The measures the library's measuring tool reads, against signals whose answers are known.

namespace
{
constexpr double rate = 48000.0;
constexpr double pi = 3.14159265358979323846;

std::vector<float> tone(double seconds, const std::function<double(double)>& at)
{
    std::vector<float> samples((size_t) (seconds * rate));
    for (size_t n = 0; n < samples.size(); ++n)
        samples[n] = (float) at((double) n / rate);
    return samples;
}

// Faded in and out over 20 ms: a sine cut off mid-cycle rings between its samples at the cut.
std::vector<float> sine(double hz, double amplitude, double seconds = 1.0, double phase = 0.0)
{
    return tone(seconds,
                [=](double t)
                {
                    const double edge = std::min({ 1.0, t / 0.02, (seconds - t) / 0.02 });
                    return edge * amplitude * std::sin(2.0 * pi * hz * t + phase);
                });
}

double samplePeakDb(const std::vector<float>& samples)
{
    float peak = 0.0f;
    for (const float x : samples)
        peak = std::max(peak, std::abs(x));
    return 20.0 * std::log10((double) peak);
}

struct PeakCase
{
    const char* name;
    double hz, phase, amplitude;
};

std::ostream& operator<<(std::ostream& out, const PeakCase& c)
{
    return out << c.name;
}

// A sine at a quarter of the rate, 45 degrees off the samples, peaks 3 dB above every sample it has;
// others fall between their samples by less, near full scale or not.
const PeakCase peakCases[] = {
    { "QuarterRateBetweenSamples", rate / 4.0, pi / 4.0, 0.5 },
    { "QuarterRateOnSamples", rate / 4.0, 0.0, 0.5 },
    { "ThirdOfTheRate", rate / 3.0, 0.3, 0.9 },
    { "HighTone", 17000.0, 1.0, 0.25 },
    { "MiddleTone", 997.0, 0.0, 1.0 },
};

class TruePeak : public ::testing::TestWithParam<PeakCase>
{
};
} // namespace

INSTANTIATE_TEST_SUITE_P(Sines, TruePeak, ::testing::ValuesIn(peakCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_P(TruePeak, IsTheSinesAmplitudeWhereverTheSamplesFall)
{
    const auto c = GetParam();
    const auto samples = sine(c.hz, c.amplitude, 0.5, c.phase);
    const double amplitudeDb = 20.0 * std::log10(c.amplitude);
    // Four points a sample can still straddle the crest: at most half their spacing in phase away.
    const double gridMissDb = 20.0 * std::log10(std::cos(pi * c.hz / (4.0 * rate)));
    const double peak = zendl::analysis::truePeakDbtp(samples);
    EXPECT_LE(peak, amplitudeDb + 0.05);
    EXPECT_GE(peak, amplitudeDb + gridMissDb - 0.05);
    EXPECT_LE(samplePeakDb(samples), peak + 1.0e-9);
}

TEST(TruePeak, OfSilenceIsTheFloor)
{
    EXPECT_EQ(zendl::analysis::truePeakDbtp(std::vector<float>(1000, 0.0f)), -200.0);
}

TEST(Spectrum, ASteadySineSitsAtItsFrequencyAndDoesNotMove)
{
    for (const double hz : { 110.0, 1000.0, 5000.0 })
    {
        const auto spectrum = zendl::analysis::spectrumOf(sine(hz, 0.5), rate);
        EXPECT_NEAR(spectrum.centroidHz, hz, hz * 0.02) << hz;
        EXPECT_LT(spectrum.centroidMovement, 0.02) << hz;
        EXPECT_NEAR(spectrum.lowShare, hz < 250.0 ? 1.0 : 0.0, 0.01) << hz;
    }
}

TEST(Spectrum, EqualPowerAtTwoFrequenciesSharesTheLowBandHalf)
{
    const auto mix = tone(1.0, [](double t)
                          { return 0.3 * std::sin(2.0 * pi * 100.0 * t) + 0.3 * std::sin(2.0 * pi * 2000.0 * t); });
    const auto spectrum = zendl::analysis::spectrumOf(mix, rate);
    EXPECT_NEAR(spectrum.lowShare, 0.5, 0.02);
    EXPECT_NEAR(spectrum.centroidHz, 1050.0, 40.0);
}

// A glide over two octaves moves its centroid; a quiet tail after it does not count.
TEST(Spectrum, AGlideMovesItsCentroidAndSilenceAfterItDoesNot)
{
    auto glide =
        tone(2.0, [](double t)
             { return 0.5 * std::sin(2.0 * pi * 250.0 * (std::pow(4.0, t / 2.0) - 1.0) * 2.0 / std::log(4.0)); });
    const auto moving = zendl::analysis::spectrumOf(glide, rate);
    // Uniform over two octaves: a spread of 2 / sqrt(12) octaves.
    EXPECT_NEAR(moving.centroidMovement, 2.0 / std::sqrt(12.0), 0.1);

    auto steady = sine(440.0, 0.5);
    steady.resize(steady.size() * 2, 0.0f);
    for (size_t n = steady.size() / 2; n < steady.size(); ++n)
        steady[n] = (float) (1.0e-4 * std::sin(2.0 * pi * 5000.0 * (double) n / rate));
    EXPECT_LT(zendl::analysis::spectrumOf(steady, rate).centroidMovement, 0.05);
}

TEST(Envelope, AttackIsTheTimeToHalfTheLevelAndReleaseTheTimeToFortyDecibelsDown)
{
    // 300 ms linear rise, held to 1 s, then an exponential fall with a 100 ms time constant.
    const auto shaped = tone(2.0,
                             [](double t)
                             {
                                 const double level = t < 0.3 ? t / 0.3 : (t < 1.0 ? 1.0 : std::exp(-(t - 1.0) / 0.1));
                                 return level * std::sin(2.0 * pi * 1000.0 * t);
                             });
    const auto envelope = zendl::analysis::envelopeOf(shaped, rate);
    EXPECT_NEAR(envelope.attackSeconds(0.0, 1.0), 0.15, 0.01);
    EXPECT_NEAR(envelope.releaseSeconds(1.0), 0.1 * std::log(100.0), 0.02);
    EXPECT_NEAR(envelope.at(0.6) / envelope.peakBetween(0.0, 1.0), 1.0, 0.01);
}

TEST(Envelope, ASoundThatNeverFallsReleasesForTheRestOfTheTake)
{
    const auto envelope = zendl::analysis::envelopeOf(sine(440.0, 0.5, 2.0), rate);
    EXPECT_NEAR(envelope.releaseSeconds(1.5), 0.5, 0.01);
}

// White noise's power in each bin is spread exponentially about its mean, whose geometric mean is
// e^-0.5772 (Euler's constant) of the arithmetic one; a sine leaves almost every bin empty.
TEST(Spectrum, FlatnessTellsNoiseFromATone)
{
    std::vector<float> noise(48000);
    std::uint32_t state = 12345;
    for (auto& x : noise)
    {
        state = state * 1664525u + 1013904223u;
        x = (float) ((double) state / 4294967296.0 - 0.5);
    }
    EXPECT_NEAR(zendl::analysis::spectrumOf(noise, rate).flatness, std::exp(-0.5772), 0.05);
    EXPECT_LT(zendl::analysis::spectrumOf(sine(440.0, 0.5), rate).flatness, 0.01);

    // Noise through a low cutoff (two one-pole stages at 300 Hz) is still noise where it sounds; a
    // sawtooth, all of whose energy is in its partials, is not.
    std::vector<float> dark(noise.size());
    const double a = std::exp(-2.0 * pi * 300.0 / rate);
    double y1 = 0.0, y2 = 0.0;
    for (size_t n = 0; n < noise.size(); ++n)
    {
        y1 = (1.0 - a) * noise[n] + a * y1;
        y2 = (1.0 - a) * y1 + a * y2;
        dark[n] = (float) y2;
    }
    const auto saw = tone(1.0, [](double t) { return 0.5 * (2.0 * std::fmod(220.0 * t, 1.0) - 1.0); });
    EXPECT_GT(zendl::analysis::spectrumOf(dark, rate).flatness, 0.15);
    EXPECT_LT(zendl::analysis::spectrumOf(saw, rate).flatness, 0.02);
}

TEST(Envelope, ASoundThatDiedBeforeItsNoteEndedHasNoRelease)
{
    // A 50 ms burst, then the faintest hiss until the note ends at 1 s.
    const auto hit = tone(2.0, [](double t) { return (t < 0.05 ? 0.5 : 1.0e-5) * std::sin(2.0 * pi * 1000.0 * t); });
    EXPECT_EQ(zendl::analysis::envelopeOf(hit, rate).releaseSeconds(1.0), 0.0);
}
