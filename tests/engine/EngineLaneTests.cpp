// The vectorised voice lanes against the scalar reference: whole renders of a table of patches at three
// sample rates must agree sample for sample, on the widest instruction set this processor has and on
// the build's baseline. And a performance rendered in stretches of any length must be the same samples
// as one rendered a sample at a time.
#include "EngineTestSupport.h"

#include "engine/Noise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

namespace zendl::test
{
namespace
{

struct LanePatch
{
    const char* name;
    std::function<void(Engine&)> set;
};

void worst(Engine& e)
{
    e.wave1 = e.wave2 = 1;
    e.sync = 1;
    e.ring = 1;
    e.crossMod = 0.4f;
    e.lfoTarget = 2;
    e.lfoDepth = 0.5f;
    e.lfoRate = 5.0f;
    e.noise = 0.2f;
}

const LanePatch lanePatches[] = {
    {"Default", [](Engine&) {}},
    {"SawIntoTriangleShaped", [](Engine& e) { e.wave2 = 1; e.shape1 = 0.3f; e.shape2 = 0.6f; }},
    {"SquarePulses", [](Engine& e) { e.wave1 = e.wave2 = 2; e.shape1 = 1.0f; e.shape2 = 0.4f; e.octave2 = 2; }},
    {"TriangleIntoSquare", [](Engine& e) { e.wave1 = 1; e.wave2 = 2; e.octave1 = 2; e.octave2 = -1; }},
    {"TrianglesHighUp", [](Engine& e) { e.wave1 = e.wave2 = 1; e.octave1 = e.octave2 = 2; e.tune2 = 7.0f; }},
    {"SquareIntoSaw", [](Engine& e) { e.wave1 = 2; e.wave2 = 0; e.shape2 = 1.0f; }},
    {"Sync", [](Engine& e) { e.sync = 1; e.wave2 = 2; e.tune2 = 5.5f; e.pitchEg = 12.0f; e.egSustain = 0.3f; }},
    {"Ring", [](Engine& e) { e.ring = 1; e.wave1 = 1; e.level2 = 0.9f; }},
    {"CrossModulation", [](Engine& e) { e.crossMod = 0.8f; e.wave1 = 2; e.wave2 = 1; e.shape1 = 0.5f; }},
    {"WorstCase", worst},
    {"TwoPoleResonant", [](Engine& e) { e.poles = 0; e.resonance = 1.0f; e.cutoff = 300.0f; e.egAmount = 5.0f; }},
    {"FilterExtremes", [](Engine& e) { e.cutoff = 20.0f; e.egAmount = -4.0f; e.keyTrack = 1.0f; e.filterVelocity = 1.0f; }},
    {"OpenFilterNoise", [](Engine& e) { e.cutoff = 20000.0f; e.noise = 1.0f; e.resonance = 0.7f; }},
    // Released voices fall silent within a few milliseconds while the others sound on, and the noise
    // they no longer draw must not be drawn.
    {"ShortReleaseNoise", [](Engine& e) { e.noise = 0.5f; e.release = 0.004f; }},
    {"LfoCutoffSaw", [](Engine& e) { e.lfoTarget = 0; e.lfoWave = 0; e.lfoDepth = 4.0f; e.lfoRate = 7.0f; }},
    {"LfoShapeSquareEgIntensity",
     [](Engine& e) { e.lfoTarget = 1; e.lfoWave = 2; e.lfoDepth = 3.0f; e.lfoEgMod = 2; e.egSustain = 0.5f; }},
    {"LfoPitchEgRate",
     [](Engine& e) { e.lfoTarget = 2; e.lfoWave = 1; e.lfoDepth = 1.0f; e.lfoEgMod = 1; e.lfoRate = 3.0f; }},
    {"Envelopes", [](Engine& e) { e.attack = 0.0f; e.decay = 0.01f; e.sustainLevel = 0.0f; e.release = 0.0f;
                                  e.egAttack = 0.05f; e.egDecay = 0.0f; e.egSustain = 1.0f; e.egRelease = 0.5f; }},
    {"DelayPreFilter", [](Engine& e) { e.delayRouting = 1; e.delayMix = 0.5f; e.delayFeedback = 0.9f;
                                       e.delayTime = 0.01f; }},
    {"DelayPostFilterHighPass", [](Engine& e) { e.delayRouting = 2; e.delayMix = 0.7f; e.delayHighPass = 800.0f;
                                                e.delayTime = 0.003f; }},
    {"DelayBypass", [](Engine& e) { e.delayRouting = 0; e.gain = 4.0f; }},
    // Lines shorter than a run of samples: what a sample writes is read back within the same run.
    {"DelayShortest", [](Engine& e) { e.delayTime = 0.0f; e.delayMix = 0.6f; e.delayFeedback = 0.9f; }},
    {"DelayAFewSamples", [](Engine& e) { e.delayRouting = 2; e.delayTime = 0.00005f; e.delayMix = 0.6f;
                                         e.delayFeedback = 0.9f; e.delayHighPass = 300.0f; }},
    {"LegacyArp", [](Engine& e) { e.arp = 1; e.arpPattern = 2; e.bpm = 300.0f; }},
    {"PolyInversions", [](Engine& e) { e.voiceMode = 0; e.voiceDepth = 0.6f; }},
    {"Duo", [](Engine& e) { e.voiceMode = 1; e.voiceDepth = 1.0f; }},
    {"Unison", [](Engine& e) { e.voiceMode = 2; e.voiceDepth = 0.7f; e.bend = 2.0f; }},
    {"Mono", [](Engine& e) { e.voiceMode = 3; e.voiceDepth = 0.8f; }},
    {"Chord", [](Engine& e) { e.voiceMode = 4; e.voiceDepth = 0.5f; }},
    {"DelayMode", [](Engine& e) { e.voiceMode = 5; e.voiceDepth = 0.0f; e.bpm = 300.0f; }},
    {"Arpeggiator", [](Engine& e) { e.voiceMode = 6; e.voiceDepth = 0.9f; e.bpm = 250.0f; }},
    {"Sidechain", [](Engine& e) { e.voiceMode = 7; e.voiceDepth = 0.8f; }},
};

// A performance that visits every voice state: a chord, a fifth key stealing a voice (de-click tail),
// pitch bend, releases, a repeated key and a mode-independent all-notes-off, with a tempo change to
// move the delay and smoothed settings moving.
// Rendered in stretches of `stretch` samples between the events (1: sample() on every sample).
std::vector<float> perform(const LanePatch& patch, double rate, LanePath path, int stretch = 256,
                           bool highQuality = false)
{
    auto e = makeEngine(rate);
    e.lanePath = path;
    e.highQualityOscillators = highQuality;
    patch.set(e);
    e.reset();
    const int step = (int) (rate * 0.02);
    auto play = [&](int samples) { return stretch == 1 ? render(e, samples) : renderInStretches(e, samples, stretch); };
    for (int note : {48, 55, 60, 64})
        e.noteOn(note, 0.25f * (float) (note % 4) + 0.2f, 1);
    std::vector<float> out = play(3 * step);
    auto more = [&](int samples) {
        const auto next = play(samples);
        out.insert(out.end(), next.begin(), next.end());
    };
    e.noteOn(71, 1.0f, 2);
    e.channelBend[1] = -1.5f;
    more(step);
    e.noteOff(55, 1);
    e.noteOff(48, 1);
    e.delayTime *= 0.5f;
    e.cutoff *= 0.5f; // smoothed: moves over the next milliseconds
    e.tune2 += 1.0f;
    more(step);
    e.noteOn(60, 0.5f, 1);
    e.sustain(2, true);
    e.noteOff(71, 2);
    more(2 * step);
    e.sustain(2, false);
    e.noteOn(36, 0.8f, 1);
    more(step);
    e.allNotesOff(0);
    more(2 * step);
    return out;
}

class EngineLanes : public ::testing::TestWithParam<std::tuple<LanePatch, double, bool>>
{
};

TEST_P(EngineLanes, VectorisedRendersMatchTheScalarReference)
{
    const auto& [patch, rate, highQuality] = GetParam();
    const auto reference = perform(patch, rate, LanePath::scalar, 256, highQuality);
    bool audible = false;
    for (float s : reference)
        audible = audible || std::fabs(s) > 1e-4f;
    EXPECT_TRUE(audible) << "the case must make sound to test anything";

    for (LanePath path : {LanePath::widest, LanePath::baseline})
    {
        const auto rendered = perform(patch, rate, path, 256, highQuality);
        ASSERT_EQ(rendered.size(), reference.size());
        for (std::size_t i = 0; i < reference.size(); ++i)
            ASSERT_NEAR(rendered[i], reference[i], 1e-9)
                << (path == LanePath::widest ? widestLaneTarget() : "baseline") << " at sample " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Patches, EngineLanes,
                         ::testing::Combine(::testing::ValuesIn(lanePatches), ::testing::Values(44100.0, 48000.0, 96000.0),
                                            ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_"
                                    + std::to_string((int) std::get<1>(info.param))
                                    + (std::get<2>(info.param) ? "_highQuality" : "");
                         });

// Processors without the widest set run a narrower one: every vectorised set this processor can run must
// give the scalar reference's samples too, not only the widest and the baseline.
TEST(EngineLanes, EveryInstructionSetHereMatchesTheScalarReference)
{
    const std::string widest = widestLaneTarget();
    struct Uncap
    {
        std::string name;
        ~Uncap() { capLaneTarget(name.c_str()); }
    } uncap{widest};
    int tried = 0;
    for (const char* target : {"AVX3", "AVX2", "SSE4"})
    {
        if (!capLaneTarget(target) || std::string(widestLaneTarget()) != target)
            continue; // not compiled in, or this processor lacks it
        ++tried;
        for (const auto& patch : lanePatches)
            for (bool highQuality : {false, true})
            {
                const auto reference = perform(patch, 48000.0, LanePath::scalar, 256, highQuality);
                const auto rendered = perform(patch, 48000.0, LanePath::widest, 256, highQuality);
                ASSERT_EQ(rendered.size(), reference.size());
                for (std::size_t i = 0; i < reference.size(); ++i)
                    ASSERT_NEAR(rendered[i], reference[i], 1e-9)
                        << target << ", " << patch.name << (highQuality ? " (high quality)" : "") << ", sample " << i;
            }
    }
#if defined(__x86_64__) || defined(_M_X64)
    EXPECT_GE(tried, 1) << "an x86-64 build compiles its SSE4 lanes at least";
#endif
}

// The settings are looked at once per stretch and the output saturated a run at a time; none of that
// may show in the samples. Stretch lengths around the saturation's run and vector widths.
TEST(EngineStretches, AnySplitGivesTheSamplesOfOneAtATime)
{
    for (const auto& patch : lanePatches)
    {
        const auto reference = perform(patch, 48000.0, LanePath::widest, 1);
        for (int stretch : {2, 3, 63, 64, 65, 256, 1000})
        {
            const auto rendered = perform(patch, 48000.0, LanePath::widest, stretch);
            ASSERT_EQ(rendered.size(), reference.size());
            for (std::size_t i = 0; i < reference.size(); ++i)
                ASSERT_EQ(rendered[i], reference[i]) << patch.name << ", stretches of " << stretch << ", sample " << i;
        }
    }
}

// Voice-mode levels that move while every envelope holds its sustain (a depth turned under held
// notes), and levels that stop a rounding short of their target: steady runs must follow both.
TEST(EngineStretches, VoiceLevelsMovingUnderHeldNotes)
{
    struct Change
    {
        const char* name;
        int mode;
        float depthBefore, depthAfter;
    };
    for (const Change& change : {Change{"Mono", 3, 0.8f, 0.3f}, Change{"Unison", 2, 0.7f, 0.2f}, Change{"Duo", 1, 1.0f, 0.0f}})
    {
        auto perform = [&](LanePath path, int stretch) {
            auto e = makeEngine();
            e.lanePath = path;
            e.voiceMode = change.mode;
            e.voiceDepth = change.depthBefore;
            e.attack = e.decay = e.egAttack = e.egDecay = 0.0f;
            for (int note : {48, 55, 60, 64})
                e.noteOn(note, 0.8f, 1);
            auto out = renderInStretches(e, 24000, stretch);
            e.voiceDepth = change.depthAfter;
            const auto after = renderInStretches(e, 4800, stretch);
            out.insert(out.end(), after.begin(), after.end());
            return out;
        };
        const auto reference = perform(LanePath::scalar, 1);
        const auto oneAtATime = perform(LanePath::widest, 1);
        const auto widest = perform(LanePath::widest, 256);
        const auto baseline = perform(LanePath::baseline, 256);
        const auto scalar = perform(LanePath::scalar, 256);
        for (std::size_t i = 0; i < reference.size(); ++i)
        {
            ASSERT_EQ(widest[i], oneAtATime[i]) << change.name << ", sample " << i;
            ASSERT_NEAR(widest[i], reference[i], 1e-9) << change.name << ", sample " << i;
            ASSERT_NEAR(baseline[i], reference[i], 1e-9) << change.name << ", sample " << i;
            ASSERT_EQ(scalar[i], reference[i]) << change.name << ", sample " << i;
        }
    }
}

// A voice's own LFO phase runs only while the EG drives the LFO's rate, and starts from the shared phase
// when that is switched on: what it did before must not be heard.
TEST(EngineStretches, EgDrivenLfoStartsFromTheSharedPhase)
{
    auto make = [] {
        auto e = makeEngine();
        e.lfoTarget = 2;
        e.lfoDepth = 0.0f; // the LFO's mode cannot be heard yet
        e.lfoRate = 2.0f;
        e.egSustain = 0.6f;
        for (int note : {45, 57, 64, 69})
            e.noteOn(note, 0.8f, 1);
        return e;
    };
    Engine ownPhases = make(), sharedPhase = make();
    ownPhases.lfoEgMod = 1; // each voice's phase runs at its EG's rate, apart from the shared one
    const auto a1 = renderInStretches(ownPhases, 48000, 256);
    const auto b1 = renderInStretches(sharedPhase, 48000, 256);
    ownPhases.lfoEgMod = 0;
    const auto a2 = renderInStretches(ownPhases, 100, 256);
    const auto b2 = renderInStretches(sharedPhase, 100, 256);
    for (auto* e : {&ownPhases, &sharedPhase})
    {
        e->lfoEgMod = 1;
        e->lfoDepth = 1.0f;
    }
    const auto a3 = renderInStretches(ownPhases, 24000, 256);
    const auto b3 = renderInStretches(sharedPhase, 24000, 256);
    EXPECT_EQ(a1, b1);
    EXPECT_EQ(a2, b2);
    EXPECT_EQ(a3, b3);
}

// The high-quality output clip's vectorised forms against its scalar one, on stretches of every length
// around the vectors' widths (whole vectors and remainders), over inputs that reach each of its
// branches: silence (held at 0), ordinary levels, hot ones (held at full scale, the saturation at 1),
// and numbers gone wrong upstream, which must come out as the scalar form lets them.
TEST(EngineLanes, HighQualityClipMatchesItsScalarForm)
{
    struct ClipInput
    {
        const char* name;
        std::function<double(int)> at; // the input at sample i, i >= -clipLatency
    };
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const ClipInput inputs[] = {
        {"Silence", [](int i) { return 1e-10 * std::sin(0.7 * i); }},
        {"Ordinary", [](int i) { return 0.9 * std::sin(0.37 * i + 0.2); }},
        {"Hot", [](int i) { return 30.0 * std::sin(0.37 * i); }},
        {"NotANumber", [nan](int i) { return i % 5 == 2 ? nan : 0.5 * std::sin(0.37 * i); }},
        {"Infinite", [inf](int i) { return i % 7 == 3 ? (i % 2 == 0 ? inf : -inf) : 0.5 * std::sin(0.37 * i); }},
    };
    const auto same = [](double a, double b) { return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0; };
    constexpr int h = VoiceLanes::clipLatency;
    const VoiceLanes lanes;
    for (const auto& input : inputs)
        for (int n : {1, 2, 3, 4, 5, 7, 8, 9, 13, 64})
        {
            std::vector<double> x((std::size_t) (h + n)), between((std::size_t) (h + n)), at((std::size_t) (h + n));
            // The voices' offsets the clip takes away after it, moving a little from sample to sample.
            std::vector<double> removed((std::size_t) (h + n));
            for (int i = -h; i < n; ++i)
            {
                x[(std::size_t) (h + i)] = input.at(i);
                removed[(std::size_t) (h + i)] = std::string(input.name) == "Silence" ? 0.0 : -0.08 + 1e-3 * i;
            }
            for (int i = 0; i < h; ++i)
            {
                between[(std::size_t) i] = 0.01 * (i + 1);
                at[(std::size_t) i] = -0.02 * (i + 1);
            }
            auto referenceBetween = between, referenceAt = at;
            std::vector<float> reference((std::size_t) n);
            VoiceLanes::clipScalar(x.data(), removed.data(), referenceBetween.data(), referenceAt.data(), reference.data(), n);
            for (LanePath path : {LanePath::widest, LanePath::baseline})
            {
                auto clippedBetween = between, clippedAt = at;
                std::vector<float> clipped((std::size_t) n);
                lanes.clip(x.data(), removed.data(), clippedBetween.data(), clippedAt.data(), clipped.data(), n, path);
                const std::string where = std::string(input.name) + ", " + std::to_string(n) + " samples"
                                          + (path == LanePath::widest ? ", widest" : ", baseline");
                for (std::size_t i = 0; i < (std::size_t) n; ++i)
                    ASSERT_TRUE(same(clipped[i], reference[i])) << where << ", sample " << i << ": " << clipped[i]
                                                                << " against " << reference[i];
                for (std::size_t i = 0; i < (std::size_t) (h + n); ++i)
                    ASSERT_TRUE(same(clippedBetween[i], referenceBetween[i]) && same(clippedAt[i], referenceAt[i]))
                        << where << ", what the clip takes away at " << i;
            }
        }
}

// Noise that is not heard is skipped over in a steady run instead of drawn a step at a time; where it
// lands must be where the steps lead.
TEST(EngineNoise, SkippingStepsLandsWhereTakingThemLeads)
{
    for (std::uint32_t seed : {0x12345678u, 1u, 0x80000000u, 0xffffffffu})
        for (std::uint64_t steps : {0ull, 1ull, 2ull, 3ull, 31ull, 64ull, 255ull, 256ull, 1000ull, 65535ull, 65536ull, 200003ull})
        {
            std::uint32_t x = seed;
            for (std::uint64_t i = 0; i < steps; ++i)
                x = dsp::noiseStep(x);
            EXPECT_EQ(dsp::skipNoise(seed, steps), x) << "seed " << seed << ", " << steps << " steps";
        }
}

// Silent noise through steady runs, with a voice falling silent on the way, then turned up: it must
// come back exactly as an engine drawing it sample by sample has it.
TEST(EngineStretches, UnheardNoiseComesBackInStep)
{
    Engine engines[2] = {makeEngine(), makeEngine()};
    std::vector<float> outs[2];
    for (int k = 0; k < 2; ++k)
    {
        auto& e = engines[k];
        e.release = 0.01f;
        for (int note : {48, 55, 60, 64})
            e.noteOn(note, 0.8f, 1);
        auto play = [&](int samples) {
            const auto next = k == 0 ? render(e, samples) : renderInStretches(e, samples, 256);
            outs[k].insert(outs[k].end(), next.begin(), next.end());
        };
        play(3000);
        e.noteOff(55, 1);
        play(3000);
        e.noise = 0.5f;
        play(3000);
    }
    EXPECT_EQ(engines[0].noiseState, engines[1].noiseState);
    ASSERT_EQ(outs[0].size(), outs[1].size());
    for (std::size_t i = 0; i < outs[0].size(); ++i)
        ASSERT_EQ(outs[0][i], outs[1][i]) << "sample " << i;
}

// The per-voice state the lanes carry from sample to sample must match too, not only the sum that
// reaches the output (a lane that drifts while silent would show only later).
TEST(EngineLanes, LaneStateMatchesTheScalarReference)
{
    Engine engines[2] = {makeEngine(), makeEngine()};
    engines[0].lanePath = LanePath::scalar;
    for (auto& e : engines)
    {
        worst(e);
        e.poles = 1;
        e.lfoEgMod = 1;
        e.pitchEg = 5.0f;
        for (int note : {40, 52, 59, 67})
            e.noteOn(note, 0.7f, 1);
        skip(e, 5000);
        e.noteOff(52, 1);
        skip(e, 5000);
    }
    const auto& a = engines[0].lanes;
    const auto& b = engines[1].lanes;
    for (int i = 0; i < VoiceLanes::lanes; ++i)
    {
        EXPECT_EQ(a.phase1[i], b.phase1[i]) << i;
        EXPECT_EQ(a.phase2[i], b.phase2[i]) << i;
        EXPECT_EQ(a.lfoPhase[i], b.lfoPhase[i]) << i;
        EXPECT_EQ(a.svf1a[i], b.svf1a[i]) << i;
        EXPECT_EQ(a.svf2b[i], b.svf2b[i]) << i;
        EXPECT_EQ(a.ampLevel[i], b.ampLevel[i]) << i;
        EXPECT_EQ(a.egLevel[i], b.egLevel[i]) << i;
        EXPECT_EQ(a.modeLevel[i], b.modeLevel[i]) << i;
        EXPECT_EQ(engines[0].voices[(std::size_t) i].ampStage, engines[1].voices[(std::size_t) i].ampStage) << i;
    }
}

// Cross modulation bending VCO 2 far past the speeds it keeps to, high up and with a pitch envelope on
// top: in high quality what VCO 2 lags at each of VCO 1's jumps stays within its cycle, so its phase
// stays a phase and every path plays the same finite samples.
TEST(EngineLanes, DeepCrossModulationHighUpKeepsVco2InItsCycle)
{
    const auto play = [](LanePath path, double& lowestPhase)
    {
        auto e = makeEngine(48000.0);
        e.lanePath = path;
        e.highQualityOscillators = true;
        e.wave1 = 2;
        e.shape1 = 0.7f;
        e.wave2 = 1;
        e.octave1 = 1;
        e.octave2 = 2;
        e.tune1 = 6.08f;
        e.tune2 = 11.94f;
        e.crossMod = 1.0f;
        e.pitchEg = 32.4f;
        e.reset();
        e.noteOn(96, 1.0f, 1);
        std::vector<float> out;
        lowestPhase = 0.0;
        for (int block = 0; block < 20; ++block)
        {
            const auto next = renderInStretches(e, 256, 256);
            out.insert(out.end(), next.begin(), next.end());
            for (int i = 0; i < 4; ++i)
                lowestPhase = std::min(lowestPhase, e.lanes.phase2[i]);
        }
        return out;
    };
    double lowest = 0.0;
    const auto reference = play(LanePath::scalar, lowest);
    EXPECT_GE(lowest, 0.0) << "VCO 2's phase left its cycle";
    for (LanePath path : {LanePath::widest, LanePath::baseline})
    {
        const auto rendered = play(path, lowest);
        ASSERT_EQ(rendered.size(), reference.size());
        for (std::size_t i = 0; i < reference.size(); ++i)
        {
            ASSERT_TRUE(std::isfinite(rendered[i])) << "at sample " << i;
            ASSERT_NEAR(rendered[i], reference[i], 1e-9) << "at sample " << i;
        }
    }
}

// Every control at the end of its range that makes the voices hardest to keep in check: the output
// must stay a number inside [-1, 1] on every path, with either oscillators.
TEST(EngineLanes, ExtremePatchStaysFiniteAndBounded)
{
    for (bool highQuality : {false, true})
    for (LanePath path : {LanePath::widest, LanePath::baseline, LanePath::scalar})
    {
        SCOPED_TRACE(highQuality ? "high quality" : "standard");
        auto e = makeEngine(44100.0);
        e.lanePath = path;
        e.highQualityOscillators = highQuality;
        worst(e);
        e.crossMod = 1.0f;
        e.octave1 = e.octave2 = 2;
        e.tune1 = 24.0f;
        e.pitchEg = 48.0f;
        e.egSustain = 1.0f;
        e.egAmount = 8.0f;
        e.cutoff = 20000.0f;
        e.resonance = 1.0f;
        e.poles = 0;
        e.noise = 1.0f;
        e.level1 = e.level2 = 1.0f;
        e.lfoDepth = 4.0f;
        e.lfoRate = 320.0f;
        e.lfoEgMod = 1;
        e.attack = e.decay = e.release = 0.0f;
        e.delayFeedback = 0.9f;
        e.delayMix = 0.7f;
        e.delayTime = 0.001f;
        e.gain = 100.0f;
        e.bend = 24.0f;
        e.reset();
        for (int note : {0, 127, 64, 120})
            e.noteOn(note, 1.0f, 1);
        for (int n = 0; n < 44100; n += 500)
        {
            // In stretches, so the output's saturation runs on whole vectors.
            const auto out = renderInStretches(e, 500, 500);
            for (std::size_t i = 0; i < out.size(); ++i)
                ASSERT_TRUE(std::isfinite(out[i]) && std::fabs(out[i]) <= 1.0f) << out[i] << " at " << n + (int) i;
            if (n % 5000 == 0)
                e.lfoTarget = (e.lfoTarget + 1) % 3;
        }
    }
}

} // namespace
} // namespace zendl::test
