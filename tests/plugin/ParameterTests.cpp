/*
 * Compares the control table with the parameter objects that JUCE shows to the host: IDs, names,
 * defaults, ranges and choice texts, and then the conversions between plain and normalised values.
 * Position is the shared key, since row i of the table, parameter i of the processor and the named
 * index must all mean the same control. The processor is only constructed, never prepared, because
 * no audio is needed. The last test is the strictest and compares floats by their bits.
 */
#include "ProcessorFixture.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

// The host-visible parameter set is what saved projects and automation depend on.

TEST(ParameterSet, FortyNineParametersInTableOrderWithTheirNamesAndDefaults)
{
    ZendlProcessor processor;
    const auto& parameters = processor.getParameters();
    ASSERT_EQ(parameters.size(), zendl::numControls);
    for (int i = 0; i < zendl::numControls; ++i)
    {
        const auto& row = zendl::controls[(size_t) i];
        // JUCE lists parameters by their base class, while the ID and the range conversions need
        // the ranged type. A parameter of another kind ends the test here instead of crashing
        // below.
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*>(parameters[i]);
        ASSERT_NE(parameter, nullptr);
        EXPECT_EQ(parameter->getParameterID(), juce::String(row.id)) << i;
        EXPECT_EQ(parameter->getName(100), juce::String(juce::CharPointer_UTF8(row.name))) << row.id;
        EXPECT_EQ(parameter->getVersionHint(), 1) << row.id;
        // JUCE keeps the default normalised, so it is converted back before comparing. The
        // tolerance is a millionth of the range, about 0.02 for cutoff's 19980.
        EXPECT_NEAR(parameter->convertFrom0to1(parameter->getDefaultValue()), row.defaultValue,
                    1e-6 * (row.maximum - row.minimum))
            << row.id;
    }
}

TEST(ParameterSet, NormalisedValuesFollowRangeAndSkew)
{
    ZendlProcessor processor;
    struct Case
    {
        const char* id;
        float plain;
        float normalised;
    };
    // Cutoff is skewed by a fourth root: (4000 - 20) / 19980 is about 0.1992, which lands near
    // 0.668. The others are linear, so voice mode 1 out of 0 to 8 is 0.125 and tune2's zero sits
    // in the middle.
    const Case cases[] = {
        { "cutoff", 4000.0f, std::pow((4000.0f - 20.0f) / 19980.0f, 0.25f) },
        { "voiceMode", 8.0f, 1.0f },
        { "voiceMode", 1.0f, 0.125f },
        { "keyboardOctave", 2.0f, 0.5f },
        { "attack", 8.0f, 1.0f },
        { "tune2", 0.0f, 0.5f },
    };
    for (const auto& c : cases)
    {
        auto* parameter = processor.parameters.getParameter(c.id);
        EXPECT_NEAR(parameter->convertTo0to1(c.plain), c.normalised, 1e-6) << c.id;
    }
    // The same figure the 4000 row above works out to, rounded to four places.
    EXPECT_NEAR(processor.parameters.getParameter("cutoff")->getDefaultValue(), 0.6681, 1e-4);
}

TEST(ParameterSet, ChoiceTextsAreExact)
{
    ZendlProcessor processor;
    // The cast is not checked, so the ID passed in has to belong to a choice parameter.
    auto choices = [&](const char* id) {
        return dynamic_cast<juce::AudioParameterChoice*>(processor.parameters.getParameter(id))->choices;
    };
    // The three bytes are the prime sign in UTF-8. They go through CharPointer_UTF8 because a
    // juce::String made from a plain char pointer expects ASCII.
    EXPECT_EQ(choices("octave1")[0], juce::String(juce::CharPointer_UTF8("16\xe2\x80\xb2")));
    EXPECT_EQ(choices("octave2")[3], juce::String(juce::CharPointer_UTF8("2\xe2\x80\xb2")));
    EXPECT_EQ(choices("arpPattern")[2], "Up / Down");
    EXPECT_EQ(choices("voiceMode").size(), 9);
    EXPECT_EQ(choices("voiceMode")[8], "Sidechain");
    EXPECT_EQ(choices("keyboardOctave")[2], "0");
    EXPECT_EQ(choices("delayRouting").joinIntoString("|"), "Bypass|Pre Filter|Post Filter");
}

TEST(ParameterSet, MotionExclusionMaskNamesTheThreeUnrecordableParameters)
{
    // The mask has one bit per table position: bits 34, 47 and 48 together make this number.
    // Moving a row changes which control a bit excludes, so the three IDs are checked beside it.
    EXPECT_EQ(zendl::motionExclusionMask, 0x1800400000000ull);
    EXPECT_STREQ(zendl::controls[34].id, "keyboardOctave");
    EXPECT_STREQ(zendl::controls[47].id, "motionEnabled");
    EXPECT_STREQ(zendl::controls[48].id, "motionSmooth");
}

// Code that reads parameters by position names the position; each name must be its row's ID.
TEST(ParameterSet, NamedIndicesPointAtTheirRows)
{
    namespace i = zendl::index;
    const std::pair<int, const char*> named[] = {
        { i::wave1, "wave1" },       { i::octave1, "octave1" },     { i::shape1, "shape1" },
        { i::level1, "level1" },     { i::wave2, "wave2" },         { i::octave2, "octave2" },
        { i::shape2, "shape2" },     { i::tune2, "tune2" },         { i::level2, "level2" },
        { i::noise, "noise" },       { i::cutoff, "cutoff" },       { i::resonance, "resonance" },
        { i::poles, "poles" },       { i::keyTrack, "keyTrack" },   { i::egAmount, "egAmount" },
        { i::attack, "attack" },     { i::decay, "decay" },         { i::sustain, "sustain" },
        { i::release, "release" },   { i::egAttack, "egAttack" },   { i::egDecay, "egDecay" },
        { i::egSustain, "egSustain" }, { i::egRelease, "egRelease" }, { i::lfoRate, "lfoRate" },
        { i::lfoDepth, "lfoDepth" }, { i::delayTime, "delayTime" }, { i::delayFeedback, "delayFeedback" },
        { i::delayMix, "delayMix" }, { i::arp, "arp" },             { i::arpPattern, "arpPattern" },
        { i::bpm, "bpm" },           { i::gate, "gate" },           { i::gain, "gain" },
        { i::lfoWave, "lfoWave" },   { i::keyboardOctave, "keyboardOctave" }, { i::tune1, "tune1" },
        { i::crossMod, "crossMod" }, { i::pitchEg, "pitchEg" },     { i::sync, "sync" },
        { i::ring, "ring" },         { i::filterVelocity, "filterVelocity" }, { i::lfoEgMod, "lfoEgMod" },
        { i::lfoTarget, "lfoTarget" }, { i::delayHighPass, "delayHighPass" }, { i::delayRouting, "delayRouting" },
        { i::voiceMode, "voiceMode" }, { i::voiceDepth, "voiceDepth" }, { i::motionEnabled, "motionEnabled" },
        { i::motionSmooth, "motionSmooth" },
    };
    // A control added to the table without a line above fails here, where the loop alone would not
    // notice it.
    EXPECT_EQ(std::size(named), (size_t) zendl::numControls);
    for (const auto& [index, id] : named)
        EXPECT_STREQ(zendl::controls[(size_t) index].id, id);
}

// Code without the plug-in (the patch check, motion, controllers) converts through zendl's own
// functions and must land on the very floats the host's parameters give, or a value loaded or played
// would drift from the one the host keeps and a saved state would change on every save. Compared bit
// for bit, over the whole 0..1 scale in steps of 1/65536 and a dense grid across and beyond each
// range, with the edges, the default, the halves between choices and the floats next to each.
TEST(ParameterSet, ConversionsWithoutThePluginMatchTheParametersBitForBit)
{
    ZendlProcessor processor;
    // Compared as integers because == on floats calls 0.0 and -0.0 equal and a NaN unequal to
    // itself.
    auto bits = [](float f) {
        std::uint32_t u = 0;
        std::memcpy(&u, &f, sizeof u);
        return u;
    };
    long compared = 0;
    for (int i = 0; i < zendl::numControls; ++i)
    {
        const auto& row = zendl::controls[(size_t) i];
        const auto* parameter = processor.parameterObjects[(size_t) i];
        int mismatches = 0;
        // Only the first three mismatches of a control are printed, but all are counted, so the
        // check after the loops still reports the full number.
        auto check = [&](bool toUnit, float input) {
            const float ours = toUnit ? zendl::toNormalised(i, input) : zendl::fromNormalised(i, input);
            const float theirs = toUnit ? parameter->convertTo0to1(input) : parameter->convertFrom0to1(input);
            ++compared;
            if (bits(ours) != bits(theirs) && ++mismatches <= 3)
                ADD_FAILURE() << row.id << (toUnit ? " to 0..1 of " : " from 0..1 of ") << juce::String(input, 9)
                              << ": " << juce::String(ours, 9) << " here, " << juce::String(theirs, 9) << " the parameter's";
        };

        // 65536 is a power of two, so each k / 65536 is an exact float and the grid has no
        // rounding of its own.
        for (int k = 0; k <= 65536; ++k)
            check(false, (float) k / 65536.0f);
        // Values outside 0..1, the negative zero and the nearest floats on both sides of 1 show
        // whether both conversions clamp alike.
        for (const float u : { -1.0f, -1.0e-7f, -0.0f, 1.0e-30f, 1.0e-7f, std::nextafter(1.0f, 0.0f), 1.0f + 1.0e-7f, 2.0f })
            check(false, u);

        std::vector<float> plain{ row.minimum, row.maximum, row.defaultValue };
        const float span = row.maximum - row.minimum;
        // The grid starts a quarter of the range below the minimum and ends a quarter above the
        // maximum: 16384 + 65536 + 16384 + 1 = 98305 points.
        for (int k = -16384; k <= 65536 + 16384; ++k)
            plain.push_back(row.minimum + span * ((float) k / 65536.0f));
        for (const float edge : { row.minimum, row.maximum, row.defaultValue })
        {
            plain.push_back(std::nextafter(edge, -1.0e30f));
            plain.push_back(std::nextafter(edge, 1.0e30f));
            plain.push_back(edge - span * 1.0e-6f);
            plain.push_back(edge + span * 1.0e-6f);
        }
        // Choices round to a whole index, so the delicate inputs are the exact halves and the
        // floats just beside them, such as 2.5 and its two neighbours.
        if (row.isChoice())
            for (float c = row.minimum; c <= row.maximum; c += 1.0f)
                for (const float d : { -0.5f, 0.5f, -0.25f, 0.25f })
                {
                    plain.push_back(c + d);
                    plain.push_back(std::nextafter(c + d, -1.0e30f));
                    plain.push_back(std::nextafter(c + d, 1.0e30f));
                }
        for (const float x : plain)
        {
            check(true, x);
            // The round trip the patch check settles values with.
            const float settledOurs = zendl::fromNormalised(i, zendl::toNormalised(i, x));
            // The normalised value in the middle of this trip is rarely on the 1/65536 grid, so
            // the way back is tested here with inputs the first loop did not try.
            const float settledTheirs = parameter->convertFrom0to1(parameter->convertTo0to1(x));
            ++compared;
            if (bits(settledOurs) != bits(settledTheirs) && ++mismatches <= 3)
                ADD_FAILURE() << row.id << " settles " << juce::String(x, 9) << " on " << juce::String(settledOurs, 9)
                              << " here, " << juce::String(settledTheirs, 9) << " as the parameter";
        }
        EXPECT_EQ(mismatches, 0) << row.id;
    }
    // Guards against loops that quietly stop covering the ranges. The bound is 8028258, and since
    // each plain value is also counted for its round trip, the real number lies well above it.
    EXPECT_GT(compared, 49L * (65537 + 98305));
}
