/*
 * Sets parameters on a real processor, runs a short block and reads the engine's own fields to see
 * what arrived. A table holds the one-to-one conversions, while tempo, pitch lever and preparation
 * have tests of their own, because there the value depends on something besides one parameter.
 * Setting a parameter alone is not expected to move the engine: a block, or prepareToPlay, has to
 * run before the fields are read. The play head is a fake whose tempo can be taken away between
 * blocks.
 */
#include "ProcessorFixture.h"

// Parameter values reach the engine only through the performance (Performance::applyValues); choice offsets and scalings are
// where off-by-one mistakes hide.

namespace
{
// One row sets a parameter to a plain value and names the engine field that must then hold the
// expected one. The field is read through a function because the engine's members differ in type;
// the whole-number ones are cast to float there.
struct Conversion
{
    const char* id;
    float plain;
    std::function<float(const zendl::Engine&)> field;
    float expected;
};

class FakePlayHead final : public juce::AudioPlayHead
{
public:
    // Empty stands for a host that reports a position but no tempo, which is a different case from
    // having no play head.
    std::optional<double> bpm;
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        if (bpm)
            info.setBpm(*bpm);
        return info;
    }
};
} // namespace

TEST(ParameterApplication, ConversionTable)
{
    using E = zendl::Engine;
    // Choices travel as an index and may be shifted on the way: octave1 at index 3 becomes 2 and
    // index 0 becomes -1, voiceMode 8 becomes 7, and filterVelocity 1 becomes 0.5.
    const Conversion cases[] = {
        { "wave1", 2.0f, [](const E& e) { return (float) e.wave1; }, 2.0f },
        { "octave1", 3.0f, [](const E& e) { return (float) e.octave1; }, 2.0f },
        { "octave1", 0.0f, [](const E& e) { return (float) e.octave1; }, -1.0f },
        { "octave2", 2.0f, [](const E& e) { return (float) e.octave2; }, 1.0f },
        { "voiceMode", 0.0f, [](const E& e) { return (float) e.voiceMode; }, -1.0f },
        { "voiceMode", 1.0f, [](const E& e) { return (float) e.voiceMode; }, 0.0f },
        { "voiceMode", 8.0f, [](const E& e) { return (float) e.voiceMode; }, 7.0f },
        { "filterVelocity", 1.0f, [](const E& e) { return e.filterVelocity; }, 0.5f },
        { "filterVelocity", 2.0f, [](const E& e) { return e.filterVelocity; }, 1.0f },
        { "poles", 0.0f, [](const E& e) { return (float) e.poles; }, 0.0f },
        { "arp", 1.0f, [](const E& e) { return (float) e.arp; }, 1.0f },
        { "arpPattern", 3.0f, [](const E& e) { return (float) e.arpPattern; }, 3.0f },
        { "lfoWave", 0.0f, [](const E& e) { return (float) e.lfoWave; }, 0.0f },
        { "lfoEgMod", 2.0f, [](const E& e) { return (float) e.lfoEgMod; }, 2.0f },
        { "lfoTarget", 1.0f, [](const E& e) { return (float) e.lfoTarget; }, 1.0f },
        { "delayRouting", 0.0f, [](const E& e) { return (float) e.delayRouting; }, 0.0f },
        { "sync", 1.0f, [](const E& e) { return (float) e.sync; }, 1.0f },
        { "ring", 1.0f, [](const E& e) { return (float) e.ring; }, 1.0f },
        { "sustain", 0.25f, [](const E& e) { return e.sustainLevel; }, 0.25f },
        { "egSustain", 0.5f, [](const E& e) { return e.egSustain; }, 0.5f },
        { "tune1", -5.0f, [](const E& e) { return e.tune1; }, -5.0f },
        { "tune2", 7.0f, [](const E& e) { return e.tune2; }, 7.0f },
        { "pitchEg", -30.0f, [](const E& e) { return e.pitchEg; }, -30.0f },
        { "crossMod", 0.4f, [](const E& e) { return e.crossMod; }, 0.4f },
        { "cutoff", 250.0f, [](const E& e) { return e.cutoff; }, 250.0f },
        { "keyTrack", 0.9f, [](const E& e) { return e.keyTrack; }, 0.9f },
        { "egAmount", -3.0f, [](const E& e) { return e.egAmount; }, -3.0f },
        { "release", 2.0f, [](const E& e) { return e.release; }, 2.0f },
        { "egAttack", 1.5f, [](const E& e) { return e.egAttack; }, 1.5f },
        { "lfoRate", 7.0f, [](const E& e) { return e.lfoRate; }, 7.0f },
        { "delayHighPass", 440.0f, [](const E& e) { return e.delayHighPass; }, 440.0f },
        { "delayTime", 1.2f, [](const E& e) { return e.delayTime; }, 1.2f },
        { "gain", 0.3f, [](const E& e) { return e.gain; }, 0.3f },
        { "gate", 0.8f, [](const E& e) { return e.gate; }, 0.8f },
        { "bpm", 140.0f, [](const E& e) { return e.bpm; }, 140.0f },
        { "voiceDepth", 0.6f, [](const E& e) { return e.voiceDepth; }, 0.6f },
    };
    for (const auto& c : cases)
    {
        // A fresh processor per row, so a value left by an earlier row cannot pass for this one's.
        auto p = makeProcessor();
        setParameter(*p, c.id, c.plain);
        runBlock(*p, 1);
        // The tolerance grows with the value: 0.025 for a cutoff of 250, but never less than
        // 0.0001.
        EXPECT_NEAR(c.field(p->performance.engine), c.expected, 1e-4f * std::max(1.0f, std::abs(c.expected)))
            << c.id << " = " << c.plain;
        // The effective value stays in the parameter's own units, before any offset: octave1 at 3
        // is still 3 here while the engine holds 2.
        const int row = zendl::findControl(c.id);
        EXPECT_NEAR(p->performance.effectiveValues[(size_t) row].load(), c.plain, 1e-4f * std::max(1.0f, std::abs(c.plain))) << c.id;
    }
}

TEST(ParameterApplication, LegacyArpeggiatorIsVoiceModeMinusOneWithArpOn)
{
    auto p = makeProcessor();
    setParameter(*p, "voiceMode", 0.0f);
    setParameter(*p, "arp", 1.0f);
    runBlock(*p, 1);
    EXPECT_EQ(p->performance.engine.voiceMode, -1);
    EXPECT_EQ(p->performance.engine.arp, 1);
}

TEST(ParameterApplication, HostTempoWinsAndFallsBackWhenItDisappears)
{
    auto p = makeProcessor();
    FakePlayHead head;
    p->setPlayHead(&head);
    setParameter(*p, "bpm", 140.0f);

    head.bpm = 90.0;
    runBlock(*p, 16);
    EXPECT_FLOAT_EQ(p->performance.engine.bpm, 90.0f);

    // Not clamped here: the clocks clamp where they use it.
    head.bpm = 400.0;
    runBlock(*p, 16);
    EXPECT_FLOAT_EQ(p->performance.engine.bpm, 400.0f);

    // The play head still answers, now without a tempo. The engine must return to the parameter's
    // 140 and not hold on to the last 400.
    head.bpm.reset();
    runBlock(*p, 16);
    EXPECT_FLOAT_EQ(p->performance.engine.bpm, 140.0f);
    // The play head was declared after the processor and is destroyed before it, so the pointer is
    // taken back first.
    p->setPlayHead(nullptr);
}

TEST(ParameterApplication, PitchLeverFullyUpBendsTwoSemitones)
{
    auto p = makeProcessor();
    // The lever's value is doubled into semitones: 1 gives 2, and -0.5 gives -1.
    p->performance.pitchLever = 1.0f;
    runBlock(*p, 1);
    EXPECT_FLOAT_EQ(p->performance.engine.bend, 2.0f);
    p->performance.pitchLever = -0.5f;
    runBlock(*p, 1);
    EXPECT_FLOAT_EQ(p->performance.engine.bend, -1.0f);
}

TEST(ParameterApplication, PrepareAppliesParametersBeforeTheEngineIsReset)
{
    ZendlProcessor p;
    setParameter(p, "cutoff", 300.0f);
    p.setPlayConfigDetails(0, 2, 44100.0, 256);
    p.prepareToPlay(44100.0, 256);
    // No block has run yet, so only prepareToPlay can have brought the cutoff over.
    EXPECT_FLOAT_EQ(p.performance.engine.cutoff, 300.0f);
    // 88201 is 2 x 44100 + 1, so the buffer was sized from the rate just given.
    EXPECT_EQ(p.performance.engine.delayBuffer.size(), (size_t) 88201);
    EXPECT_DOUBLE_EQ(p.performance.engine.sampleRate, 44100.0);
}
