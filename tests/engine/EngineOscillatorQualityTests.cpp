// The high-quality oscillators: held notes analysed for aliasing and for their harmonics against the
// standard oscillators, at the two common sample rates; and the extremes they must survive.
#include "EngineTestSupport.h"
#include "analysis/ToneAnalysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

namespace zendl::test
{
namespace
{

using analysis::ToneReport;

// Long enough that the analysis counts nothing but the harmonics themselves as harmonics (its bands
// are then about 23 Hz wide either side, and C7's nearest aliases miss its harmonics by 139 Hz).
constexpr int analysedSamples = 1 << 18;

// One note held with VCO 1 alone at level 0.7, the filter wide open, every modulation and the delay
// off; `set` changes that patch for a case.
std::vector<float> heldNote(double rate, int note, bool highQuality, const std::function<void(Engine&)>& set)
{
    auto e = makeEngine(rate);
    e.highQualityOscillators = highQuality;
    e.wave1 = 0;
    e.level1 = 0.7f;
    e.level2 = 0.0f;
    e.noise = 0.0f;
    e.cutoff = 20000.0f;
    e.resonance = 0.0f;
    e.keyTrack = 0.0f;
    e.egAmount = 0.0f;
    e.lfoDepth = 0.0f;
    e.delayMix = 0.0f;
    e.attack = 0.001f;
    e.sustainLevel = 1.0f;
    set(e);
    e.reset();
    e.noteOn(note, 1.0f, 1);
    skip(e, (int) (0.5 * rate)); // past the attack and the settling of the smoothed controls
    return render(e, analysedSamples);
}

// VCO 2's mean pitch in Hz under the same patch, from its phase over two seconds of the held note: cross
// modulation moves it by an amount that depends on the depth and a little on the quality.
double meanPitchOfVco2(double rate, int note, bool highQuality, const std::function<void(Engine&)>& set)
{
    auto e = makeEngine(rate);
    e.highQualityOscillators = highQuality;
    e.level1 = 0.0f;
    e.level2 = 0.7f;
    set(e);
    e.reset();
    e.noteOn(note, 1.0f, 1);
    skip(e, (int) (0.5 * rate));
    const int samples = (int) (2.0 * rate);
    double cycles = 0.0, last = e.lanes.phase2[0];
    for (int i = 0; i < samples; ++i)
    {
        e.sample();
        double moved = e.lanes.phase2[0] - last;
        moved += moved < -0.5 ? 1.0 : (moved > 0.5 ? -1.0 : 0.0); // a wrap, either way
        cycles += moved;
        last = e.lanes.phase2[0];
    }
    return cycles * rate / samples;
}

ToneReport analyse(const std::vector<float>& samples, double rate, double fundamentalHz)
{
    return analysis::analyseTone(samples.data(), (int) samples.size(), rate, fundamentalHz);
}

struct Tone
{
    const char* name;
    int note;
    std::function<void(Engine&)> set;
};

const Tone tones[] = {
    {"SawC7", 96, [](Engine&) {}},
    {"SawC8", 108, [](Engine&) {}},
    {"SquareC7", 96, [](Engine& e) { e.wave1 = 2; }},
    {"SquareC8", 108, [](Engine& e) { e.wave1 = 2; }},
    // The narrowest pulse (5 %): nearly all of its energy is in harmonics near the top of the band.
    {"NarrowPulseC6", 84, [](Engine& e) { e.wave1 = 2; e.shape1 = 1.0f; }},
    {"SawSineShapeC7", 96, [](Engine& e) { e.shape1 = 0.5f; }},
};

class HighQualityTone : public ::testing::TestWithParam<std::tuple<Tone, double>>
{
};

// Aliases at least 60 dB below the whole tone and no single one within 70 dB of the fundamental; the
// standard oscillators read about -33 and -39 dB here.
TEST_P(HighQualityTone, AliasesStayFarBelowTheTone)
{
    const auto& [tone, rate] = GetParam();
    const double f0 = analysis::noteHz(tone.note);
    const auto report = analyse(heldNote(rate, tone.note, true, tone.set), rate, f0);
    EXPECT_LE(report.inharmonicDb, -60.0);
    EXPECT_LE(report.worstAliasDb, -70.0) << "at " << report.worstAliasHz << " Hz";
}

// The same harmonics as the standard oscillators below 16 kHz: no dulling, nothing brighter.
TEST_P(HighQualityTone, HarmonicsBelow16kHzAsTheStandardOscillators)
{
    const auto& [tone, rate] = GetParam();
    const double f0 = analysis::noteHz(tone.note);
    const auto standard = analyse(heldNote(rate, tone.note, false, tone.set), rate, f0);
    const auto high = analyse(heldNote(rate, tone.note, true, tone.set), rate, f0);
    ASSERT_EQ(standard.harmonicDb.size(), high.harmonicDb.size());
    for (std::size_t k = 2; k < high.harmonicDb.size() && k * f0 < 16000.0; ++k)
        if (standard.harmonicDb[k] > -100.0) // a square has no even harmonics: both read rounding noise there
            EXPECT_NEAR(high.harmonicDb[k], standard.harmonicDb[k], 1.0) << "harmonic " << k;
}

INSTANTIATE_TEST_SUITE_P(Tones, HighQualityTone,
                         ::testing::Combine(::testing::ValuesIn(tones), ::testing::Values(44100.0, 48000.0)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_"
                                    + std::to_string((int) std::get<1>(info.param));
                         });

// VCO 2 alone heard, an octave and a fifth above VCO 1 at C6. The fifth is just (3:1 in all), so that
// ring modulation's products repeat at VCO 1's period too; the standard oscillators read -26 to -32 dB.
const Tone modulated[] = {
    {"HardSync", 84, [](Engine& e) { e.sync = 1; e.level1 = 0.0f; e.level2 = 0.7f; e.octave2 = 1; e.tune2 = 7.0f; }},
    {"HardSyncSquare", 84,
     [](Engine& e) { e.sync = 1; e.wave2 = 2; e.shape2 = 0.6f; e.level1 = 0.0f; e.level2 = 0.7f; e.octave2 = 1; e.tune2 = 5.0f; }},
    {"Ring", 84, [](Engine& e) { e.ring = 1; e.level1 = 0.0f; e.level2 = 0.7f; e.octave2 = 1; e.tune2 = 7.01955f; }},
    {"RingSquareAndSaw", 84,
     [](Engine& e) { e.ring = 1; e.wave1 = 2; e.level1 = 0.3f; e.level2 = 0.6f; e.octave2 = 1; e.tune2 = 7.01955f; }},
    // VCO 1's square bends VCO 2 an octave up and down (cross modulation 0.25), so VCO 2 runs at about
    // 2.5 and 0.625 times its pitch for half of each cycle: tuned near 2.4 times VCO 1 and then retuned
    // onto three times it (retunedOntoVco1), it makes three cycles in each of VCO 1's.
    {"CrossModulationBySquare", 84,
     [](Engine& e) {
         e.wave1 = 2;
         e.crossMod = 0.25f;
         e.level1 = 0.0f;
         e.level2 = 0.7f;
         e.octave2 = 1;
         e.tune2 = 3.1564128f; // 12 log2(1.2)
     }},
    // VCO 1's saw bends VCO 2 two octaves either way, sweeping its speed within every sample at C6.
    {"CrossModulationBySaw", 84,
     [](Engine& e) {
         e.crossMod = 0.5f;
         e.level1 = 0.0f;
         e.level2 = 0.7f;
         e.octave2 = 1;
         e.tune2 = 7.0f;
     }},
};

// Under cross modulation VCO 2's lines lie at its mean pitch plus multiples of VCO 1's: the patch with
// VCO 2 retuned by the least that puts that mean pitch on a multiple of VCO 1, so that the sound repeats
// at VCO 1's period and everything off its harmonics is an error.
std::function<void(Engine&)> retunedOntoVco1(double rate, const Tone& tone, bool highQuality)
{
    const auto set = tone.set;
    auto probe = makeEngine(rate);
    set(probe);
    if (probe.crossMod == 0.0f)
        return set;
    const double fundamentalHz = analysis::noteHz(tone.note);
    const double meanHz = meanPitchOfVco2(rate, tone.note, highQuality, set);
    const float tune2 = probe.tune2 + (float) (12.0 * std::log2(std::round(meanHz / fundamentalHz) * fundamentalHz / meanHz));
    return [set, tune2](Engine& e) {
        set(e);
        e.tune2 = tune2;
    };
}

class HighQualityModulation : public ::testing::TestWithParam<std::tuple<Tone, double>>
{
};

TEST_P(HighQualityModulation, AliasesStayFarBelowTheTone)
{
    const auto& [tone, rate] = GetParam();
    const auto report =
        analyse(heldNote(rate, tone.note, true, retunedOntoVco1(rate, tone, true)), rate, analysis::noteHz(tone.note));
    EXPECT_LE(report.inharmonicDb, -55.0) << "worst alias at " << report.worstAliasHz << " Hz";
}

INSTANTIATE_TEST_SUITE_P(Modulation, HighQualityModulation,
                         ::testing::Combine(::testing::ValuesIn(modulated), ::testing::Values(44100.0, 48000.0)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_"
                                    + std::to_string((int) std::get<1>(info.param));
                         });

// Switching the quality keeps a cross-modulated sound in tune: VCO 2's mean pitch, which the depth
// raises, within a cent of the standard oscillators', for VCO 1 a saw (which sweeps VCO 2's speed
// within each sample) or a square (which jumps it), at C6 where a sample is a large part of a cycle.
struct CrossModulationCase
{
    const char* name;
    int wave1;
    float depth;
};

class HighQualityCrossModulation : public ::testing::TestWithParam<CrossModulationCase>
{
};

TEST_P(HighQualityCrossModulation, Vco2KeepsTheStandardMeanPitch)
{
    const auto c = GetParam();
    const auto set = [c](Engine& e) {
        e.wave1 = c.wave1;
        e.crossMod = c.depth;
        e.octave2 = 1;
        e.tune2 = 7.0f;
    };
    const double standardHz = meanPitchOfVco2(44100.0, 84, false, set);
    const double highHz = meanPitchOfVco2(44100.0, 84, true, set);
    EXPECT_NEAR(1200.0 * std::log2(highHz / standardHz), 0.0, 1.0) << standardHz << " Hz in standard quality";
}

INSTANTIATE_TEST_SUITE_P(Depths, HighQualityCrossModulation,
                         ::testing::Values(CrossModulationCase{"SawQuarter", 0, 0.25f}, CrossModulationCase{"SawHalf", 0, 0.5f},
                                           CrossModulationCase{"SquareQuarter", 2, 0.25f},
                                           CrossModulationCase{"SquareHalf", 2, 0.5f}),
                         [](const auto& info) { return std::string(info.param.name); });

// The bass stays: the lowest E of a bass (41 Hz) as loud as the standard oscillators play it, within a
// tenth of a dB.
TEST(HighQualityOscillators, LowBassKeepsItsLevel)
{
    const auto set = [](Engine& e) { e.wave1 = 1; };
    const auto power = [](const std::vector<float>& out) {
        double sum = 0.0;
        for (float s : out)
            sum += (double) s * s;
        return sum;
    };
    const double standard = power(heldNote(48000.0, 28, false, set));
    const double high = power(heldNote(48000.0, 28, true, set));
    EXPECT_NEAR(10.0 * std::log10(high / standard), 0.0, 0.1);
}

// The high-quality output carries no offset: a narrow pulse, ring and cross modulation each put one on
// the standard oscillators' output (up to nearly all of a narrow pulse's level), which the high quality
// takes away: C3 held, its mean over five and a half seconds at least 40 dB below the standard
// oscillators' (what is left is the output clip's own). And when the note has gone, nothing is left to
// take away: the output is silent again, exactly, as soon as the release ends.
struct OffsetCase
{
    const char* name;
    std::function<void(Engine&)> set;
};

class HighQualityOffset : public ::testing::TestWithParam<OffsetCase>
{
};

TEST_P(HighQualityOffset, HeldNoteHasNoDcAndEndsInSilence)
{
    const auto mean = [](const std::vector<float>& out) {
        double sum = 0.0;
        for (float s : out)
            sum += s;
        return sum / (double) out.size();
    };
    const auto& set = GetParam().set;
    const double standard = mean(heldNote(48000.0, 48, false, set));
    ASSERT_GT(std::fabs(standard), 0.005) << "the case must put an offset on the standard output";
    EXPECT_LT(std::fabs(mean(heldNote(48000.0, 48, true, set))), 0.01 * std::fabs(standard)) << "standard: " << standard;

    auto e = makeEngine(48000.0);
    e.highQualityOscillators = true;
    e.attack = 0.001f;
    e.release = 0.05f;
    e.delayMix = 0.0f;
    set(e);
    e.reset();
    e.noteOn(48, 1.0f, 1);
    skip(e, 24000);
    e.noteOff(48, 1);
    skip(e, 9600); // the release, and more
    const auto after = render(e, 4800);
    EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](float s) { return s == 0.0f; }));
}

INSTANTIATE_TEST_SUITE_P(
    Offsets, HighQualityOffset,
    ::testing::Values(OffsetCase{"NarrowPulse", [](Engine& e) { e.wave1 = 2; e.shape1 = 1.0f; }},
                      OffsetCase{"RingOfTwoPulses",
                                 [](Engine& e) {
                                     e.ring = 1;
                                     e.wave1 = e.wave2 = 2;
                                     e.shape1 = e.shape2 = 0.8f;
                                     e.level1 = 0.0f;
                                     e.level2 = 0.7f;
                                     e.octave2 = 1;
                                     e.tune2 = 7.0f;
                                 }},
                      OffsetCase{"CrossModulation",
                                 [](Engine& e) { e.crossMod = 0.5f; e.wave2 = 2; e.shape2 = 0.6f; e.level1 = 0.0f; e.level2 = 0.7f; }},
                      OffsetCase{"NarrowPulseFourPoleResonant",
                                 [](Engine& e) { e.wave1 = 2; e.shape1 = 0.9f; e.cutoff = 800.0f; e.resonance = 0.6f; }}),
    [](const auto& info) { return std::string(info.param.name); });

// The echoes carry no offset either: a narrow pulse through the delay at half mix and feedback, where the
// standard oscillators' echoes pile their offset up (the line keeps feeding it back), is as free of it as
// the dry sound, whichever way the delay is routed.
TEST(HighQualityOffset, EchoesCarryNoOffset)
{
    for (int routing : {1, 2})
    {
        const auto set = [routing](Engine& e) {
            e.wave1 = 2;
            e.shape1 = 1.0f;
            e.delayMix = 0.5f;
            e.delayFeedback = 0.5f;
            e.delayRouting = routing;
        };
        const auto mean = [](const std::vector<float>& out) {
            double sum = 0.0;
            for (float s : out)
                sum += s;
            return sum / (double) out.size();
        };
        const double standard = mean(heldNote(48000.0, 48, false, set));
        ASSERT_GT(std::fabs(standard), 0.005) << "routing " << routing;
        EXPECT_LT(std::fabs(mean(heldNote(48000.0, 48, true, set))), 0.01 * std::fabs(standard))
            << "routing " << routing << ", standard: " << standard;
    }
}

// A short note sounds in high quality as in standard, highQualityLatency samples later: the release
// begins from the level the attack reached in the note's length, even a note shorter than the latency.
// VCO 1's triangle alone starts from zero in both qualities, so both begin on the same sample.
class HighQualityShortNote : public ::testing::TestWithParam<int>
{
};

TEST_P(HighQualityShortNote, SoundsAsInStandardLater)
{
    const int length = GetParam();
    struct Played
    {
        int onset = -1;
        double tailEnergy = 0.0;
    };
    const auto play = [length](bool highQuality) {
        auto e = makeEngine(48000.0);
        e.highQualityOscillators = highQuality;
        e.wave1 = 1;
        e.level2 = 0.0f;
        e.attack = 0.001f;
        e.release = 2.0f;
        e.reset();
        e.noteOn(60, 1.0f, 1);
        auto out = render(e, length);
        e.noteOff(60, 1);
        const auto tail = render(e, 48000);
        out.insert(out.end(), tail.begin(), tail.end());
        Played played;
        for (std::size_t i = 0; i < out.size() && played.onset < 0; ++i)
            if (out[i] != 0.0f)
                played.onset = (int) i;
        const int latency = highQuality ? Engine::highQualityLatency : 0;
        for (std::size_t i = (std::size_t) (length + latency); i < out.size(); ++i)
            played.tailEnergy += (double) out[i] * out[i];
        return played;
    };
    const auto standard = play(false);
    const auto high = play(true);
    ASSERT_GE(standard.onset, 0);
    EXPECT_EQ(high.onset, standard.onset + Engine::highQualityLatency);
    ASSERT_GT(standard.tailEnergy, 0.0);
    EXPECT_NEAR(high.tailEnergy / standard.tailEnergy, 1.0, 0.02);
}

INSTANTIATE_TEST_SUITE_P(Lengths, HighQualityShortNote, ::testing::Values(1, 5, 12, 20, 100),
                         [](const auto& info) { return "Samples" + std::to_string(info.param); });

// The triangle has no discontinuity to correct: it stays exactly as clean as the standard one.
TEST(HighQualityOscillators, TheTriangleStaysAsCleanAsItIs)
{
    for (double rate : {44100.0, 48000.0})
        for (int note : {96, 108})
        {
            const auto set = [](Engine& e) { e.wave1 = 1; };
            const double f0 = analysis::noteHz(note);
            const auto standard = analyse(heldNote(rate, note, false, set), rate, f0);
            const auto high = analyse(heldNote(rate, note, true, set), rate, f0);
            EXPECT_LE(high.inharmonicDb, standard.inharmonicDb + 0.5) << rate << " Hz, note " << note;
        }
}

// A voice pushed past every limit at once: the top note, the lever up, cross modulation at its deepest,
// the filter open and resonant. Both qualities stay finite and within the output's range.
TEST(HighQualityOscillators, ExtremePitchStaysFiniteAndBounded)
{
    for (bool highQuality : {false, true})
    {
        auto e = makeEngine(44100.0);
        e.highQualityOscillators = highQuality;
        e.octave1 = e.octave2 = 2;
        e.crossMod = 1.0f;
        e.sync = 1;
        e.wave2 = 2;
        e.cutoff = 20000.0f;
        e.resonance = 1.0f;
        e.bend = 2.0f;
        e.gain = 1.0f;
        e.reset();
        for (int note : {127, 120, 0})
            e.noteOn(note, 1.0f, 1);
        e.channelBend[0] = 12.0f;
        const auto out = render(e, 44100);
        for (std::size_t i = 0; i < out.size(); ++i)
            ASSERT_TRUE(std::isfinite(out[i]) && std::fabs(out[i]) <= 1.0f)
                << (highQuality ? "high quality" : "standard") << ", sample " << i << ": " << out[i];
    }
}

} // namespace
} // namespace zendl::test
