#include "ProcessorFixture.h"

// The host-visible parameter set is what saved projects and automation depend on.

TEST(ParameterSet, FortyNineParametersInTableOrderWithTheirNamesAndDefaults)
{
    ZendlProcessor processor;
    const auto& parameters = processor.getParameters();
    ASSERT_EQ(parameters.size(), zendl::numControls);
    for (int i = 0; i < zendl::numControls; ++i)
    {
        const auto& row = zendl::controls[(size_t) i];
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*>(parameters[i]);
        ASSERT_NE(parameter, nullptr);
        EXPECT_EQ(parameter->getParameterID(), juce::String(row.id)) << i;
        EXPECT_EQ(parameter->getName(100), juce::String(juce::CharPointer_UTF8(row.name))) << row.id;
        EXPECT_EQ(parameter->getVersionHint(), 1) << row.id;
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
    EXPECT_NEAR(processor.parameters.getParameter("cutoff")->getDefaultValue(), 0.6681, 1e-4);
}

TEST(ParameterSet, ChoiceTextsAreExact)
{
    ZendlProcessor processor;
    auto choices = [&](const char* id) {
        return dynamic_cast<juce::AudioParameterChoice*>(processor.parameters.getParameter(id))->choices;
    };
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
    EXPECT_EQ(zendl::motionExclusionMask, 0x1800400000000ull);
    EXPECT_STREQ(zendl::controls[34].id, "keyboardOctave");
    EXPECT_STREQ(zendl::controls[47].id, "motionEnabled");
    EXPECT_STREQ(zendl::controls[48].id, "motionSmooth");
}
