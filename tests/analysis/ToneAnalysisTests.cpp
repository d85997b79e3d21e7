// The tone analysis read against signals whose spectra are known exactly: an additive saw (only
// harmonics, at 1/k), a naive saw (aliases everywhere), and an additive saw with one quiet tone off the
// harmonics at a known level and frequency.
#include "analysis/ToneAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace zendl::test
{
namespace
{

using analysis::analyseTone;
using analysis::noteHz;

constexpr double pi = 3.14159265358979323846;

// Longer than one window and not a power of two, so the run analysed is a strict prefix.
constexpr int renderLength = (1 << 16) + 1000;
constexpr double sawAmplitude = 0.7;

// Every harmonic below Nyquist at amplitude 1/k of the fundamental's, as a band-limited saw is.
std::vector<double> bandLimitedSaw(double hz, double sampleRate, int count = renderLength)
{
    std::vector<double> out((std::size_t) count, 0.0);
    for (int k = 1; k * hz < sampleRate / 2.0; ++k)
        for (int n = 0; n < count; ++n)
            out[(std::size_t) n] += sawAmplitude * (2.0 / pi) * std::sin(2.0 * pi * k * hz * n / sampleRate) / k;
    return out;
}

// A ramp and its jump with no band limit: every harmonic above Nyquist folds back.
std::vector<double> naiveSaw(double hz, double sampleRate, int count = renderLength)
{
    std::vector<double> out((std::size_t) count);
    for (int n = 0; n < count; ++n)
    {
        const double phase = n * hz / sampleRate;
        out[(std::size_t) n] = sawAmplitude * (2.0 * (phase - std::floor(phase)) - 1.0);
    }
    return out;
}

struct SawCase
{
    std::string name;
    double note;
    double sampleRate;
    bool asFloat; // stored as the plug-in's output is: its rounding must stay below the bound too
};

void PrintTo(const SawCase& c, std::ostream* os)
{
    *os << c.name;
}

class BandLimitedSaw : public ::testing::TestWithParam<SawCase>
{
protected:
    analysis::ToneReport analyse() const
    {
        const auto& c = GetParam();
        const auto saw = bandLimitedSaw(noteHz(c.note), c.sampleRate);
        if (!c.asFloat)
            return analyseTone(saw.data(), (int) saw.size(), c.sampleRate, noteHz(c.note));
        const std::vector<float> rounded(saw.begin(), saw.end());
        return analyseTone(rounded.data(), (int) rounded.size(), c.sampleRate, noteHz(c.note));
    }
};

TEST_P(BandLimitedSaw, ReadsAsHavingNoInharmonicEnergy)
{
    const auto report = analyse();
    EXPECT_EQ(report.windowSize, 1 << 16);
    EXPECT_LT(report.inharmonicDb, -110.0);
    EXPECT_LT(report.worstAliasDb, -110.0);
}

TEST_P(BandLimitedSaw, ReadsEachHarmonicAtOneOverK)
{
    const auto& c = GetParam();
    const auto report = analyse();
    const int harmonics = (int) std::ceil(c.sampleRate / 2.0 / noteHz(c.note)) - 1;
    ASSERT_EQ((int) report.harmonicDb.size(), harmonics + 1); // DC too
    EXPECT_LT(report.harmonicDb[0], -110.0);
    for (int k = 1; k <= harmonics; ++k)
        EXPECT_NEAR(report.harmonicDb[(std::size_t) k], 20.0 * std::log10(1.0 / k), 0.1) << "harmonic " << k;
}

INSTANTIATE_TEST_SUITE_P(Tones, BandLimitedSaw,
                         ::testing::Values(SawCase{ "C7_48k", 96, 48000.0, false },
                                           SawCase{ "C7_44k1", 96, 44100.0, false },
                                           SawCase{ "C8_48k", 108, 48000.0, false },
                                           SawCase{ "C8_44k1", 108, 44100.0, false },
                                           SawCase{ "C7_48k_float", 96, 48000.0, true }),
                         [](const auto& info) { return info.param.name; });

class NaiveSaw : public ::testing::TestWithParam<double>
{
};

TEST_P(NaiveSaw, ReadsItsAliases)
{
    const double rate = GetParam();
    const auto saw = naiveSaw(noteHz(96), rate);
    const auto report = analyseTone(saw.data(), (int) saw.size(), rate, noteHz(96));
    EXPECT_GT(report.inharmonicDb, -30.0);
    EXPECT_GT(report.worstAliasDb, -40.0);
}

INSTANTIATE_TEST_SUITE_P(Rates, NaiveSaw, ::testing::Values(48000.0, 44100.0),
                         [](const auto& info) { return std::to_string((int) info.param); });

struct StrayToneCase
{
    std::string name;
    double note;
    double sampleRate;
    double harmonicsUp; // the stray tone's frequency in multiples of the fundamental
    double levelDb;     // re the fundamental
};

void PrintTo(const StrayToneCase& c, std::ostream* os)
{
    *os << c.name;
}

class SawWithStrayTone : public ::testing::TestWithParam<StrayToneCase>
{
};

TEST_P(SawWithStrayTone, FindsTheToneAtItsLevelAndFrequency)
{
    const auto& c = GetParam();
    const double fundamentalHz = noteHz(c.note);
    const double strayHz = c.harmonicsUp * fundamentalHz;
    auto tone = bandLimitedSaw(fundamentalHz, c.sampleRate);
    const double amplitude = sawAmplitude * (2.0 / pi) * std::pow(10.0, c.levelDb / 20.0);
    for (std::size_t n = 0; n < tone.size(); ++n)
        tone[n] += amplitude * std::sin(2.0 * pi * strayHz * (double) n / c.sampleRate + 0.3);

    const auto report = analyseTone(tone.data(), (int) tone.size(), c.sampleRate, fundamentalHz);
    EXPECT_NEAR(report.worstAliasDb, c.levelDb, 1.0);
    EXPECT_NEAR(report.worstAliasHz, strayHz, report.binHz);
    // Alone off the harmonics, the tone is all the inharmonic power: its level re the whole saw,
    // whose power is the fundamental's times the sum of 1/k² over the harmonics below Nyquist.
    double sawPower = 0.0;
    for (int k = 1; k * fundamentalHz < c.sampleRate / 2.0; ++k)
        sawPower += 1.0 / (k * k);
    EXPECT_NEAR(report.inharmonicDb, c.levelDb - 10.0 * std::log10(sawPower), 1.0);
}

INSTANTIATE_TEST_SUITE_P(Tones, SawWithStrayTone,
                         ::testing::Values(StrayToneCase{ "BetweenHarmonics3And4_48k", 96, 48000.0, 3.5, -80.0 },
                                           StrayToneCase{ "BelowTheFundamental_44k1", 96, 44100.0, 0.43, -80.0 },
                                           StrayToneCase{ "NearNyquist_48k", 96, 48000.0, 11.3, -80.0 },
                                           StrayToneCase{ "LoudAliasOfC8_44k1", 108, 44100.0, 2.71, -40.0 }),
                         [](const auto& info) { return info.param.name; });

// A carrier between harmonics with sidebands a fundamental apart, halving at each step, the lower ones
// folding back through zero: what frequency modulation by a periodic tone makes. Every line lies on the
// grid the carrier's offset describes, and none on the plain harmonics.
TEST(ToneAnalysis, ReadsAModulatedCarrierOnTheGridOfItsOffset)
{
    constexpr double rate = 48000.0;
    const double modulatorHz = noteHz(84);
    const double offsetHz = 0.2 * modulatorHz;
    const double carrierHz = 3.0 * modulatorHz + offsetHz;
    std::vector<double> tone((std::size_t) renderLength, 0.0);
    for (int n = -6; n <= 6; ++n)
        for (std::size_t i = 0; i < tone.size(); ++i)
            tone[i] +=
                std::pow(0.5, std::abs(n)) * std::sin(2.0 * pi * (carrierHz + n * modulatorHz) * (double) i / rate);

    const auto onGrid = analyseTone(tone.data(), (int) tone.size(), rate, modulatorHz, offsetHz);
    EXPECT_LT(onGrid.inharmonicDb, -110.0);
    EXPECT_NEAR(onGrid.loudestHz, carrierHz, onGrid.binHz);
    // Line 1, the reference, is the sideband two steps below the carrier (line 3): a quarter of it.
    EXPECT_NEAR(onGrid.harmonicDb[3], 20.0 * std::log10(4.0), 0.1);

    const auto onHarmonics = analyseTone(tone.data(), (int) tone.size(), rate, modulatorHz);
    EXPECT_GT(onHarmonics.inharmonicDb, -1.0);
}

TEST(ToneAnalysis, RefusesWhatItCannotAnalyse)
{
    const auto saw = bandLimitedSaw(noteHz(96), 48000.0);
    const int count = (int) saw.size();
    EXPECT_THROW(analyseTone(saw.data(), analysis::minimumWindowSize - 1, 48000.0, noteHz(96)), std::invalid_argument);
    EXPECT_THROW(analyseTone(saw.data(), count, 0.0, noteHz(96)), std::invalid_argument);
    EXPECT_THROW(analyseTone(saw.data(), count, 48000.0, 0.0), std::invalid_argument);
    EXPECT_THROW(analyseTone(saw.data(), count, 48000.0, 24000.0), std::invalid_argument);
    EXPECT_THROW(analyseTone(saw.data(), count, 48000.0, 1000.0, -1.0), std::invalid_argument);
    EXPECT_THROW(analyseTone(saw.data(), count, 48000.0, 1000.0, 1000.0), std::invalid_argument);
    EXPECT_THROW(analyseTone(saw.data(), count, 48000.0, 16000.0, 8000.0), std::invalid_argument);
    EXPECT_NO_THROW(analyseTone(saw.data(), analysis::minimumWindowSize, 48000.0, noteHz(96)));
}

TEST(ToneAnalysis, SilenceReadsAtTheFloorRatherThanNotANumber)
{
    const std::vector<float> silence((std::size_t) analysis::minimumWindowSize, 0.0f);
    const auto report = analyseTone(silence.data(), (int) silence.size(), 48000.0, 440.0);
    EXPECT_EQ(report.inharmonicDb, analysis::floorDb);
    EXPECT_EQ(report.worstAliasDb, analysis::floorDb);
    EXPECT_EQ(report.harmonicDb[1], analysis::floorDb);
}

// The FFT against the DFT written out, on a size small enough to do by hand, with values that are
// not symmetric so a wrong bit reversal or twiddle sign shows.
TEST(ToneAnalysis, FftAgreesWithTheDiscreteFourierTransform)
{
    constexpr int size = 16;
    std::vector<std::complex<double>> input(size);
    for (int n = 0; n < size; ++n)
        input[(std::size_t) n] = { std::cos(0.7 * n * n) + 0.1 * n, std::sin(1.3 * n) };

    std::vector<double> interleaved;
    for (const auto& v : input)
    {
        interleaved.push_back(v.real());
        interleaved.push_back(v.imag());
    }
    analysis::fft(interleaved.data(), size);

    for (int k = 0; k < size; ++k)
    {
        std::complex<double> expected = 0.0;
        for (int n = 0; n < size; ++n)
            expected += input[(std::size_t) n] * std::polar(1.0, -2.0 * pi * k * n / size);
        EXPECT_NEAR(interleaved[(std::size_t) k * 2], expected.real(), 1e-12) << "bin " << k;
        EXPECT_NEAR(interleaved[(std::size_t) k * 2 + 1], expected.imag(), 1e-12) << "bin " << k;
    }
}

} // namespace
} // namespace zendl::test
