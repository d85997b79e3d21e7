#include "HostFixture.h"
#include "ScopedHome.h"

#include "plugin/PluginProcessor.h"

#include <string>

// MIDI controllers through the built bundles: a controller moves the sound and the host's parameter,
// and a binding learned in one instance reaches the next, through a damaged settings file too.

namespace
{
// How much of the signal's energy lies in its sample-to-sample change: the higher, the brighter.
double brightness(const juce::AudioBuffer<float>& audio, int from, int to)
{
    double energy = 0.0, change = 0.0;
    for (int i = from + 1; i < to; ++i)
    {
        const double x = audio.getSample(0, i), d = x - audio.getSample(0, i - 1);
        energy += x * x;
        change += d * d;
    }
    return energy > 0.0 ? change / energy : 0.0;
}

// A held low note, with the controller's values spread over its first second.
juce::MidiMessageSequence noteWithController(int controller, int fromValue, int toValue)
{
    auto sequence = notesAt({ 36 }, 0.0, 1.9);
    if (controller >= 0)
        for (int k = 0; k <= 50; ++k)
            sequence.addEvent(juce::MidiMessage::controllerEvent(1, controller, fromValue + (toValue - fromValue) * k / 50),
                              0.1 + 0.9 * k / 50.0);
    sequence.sort();
    return sequence;
}

void preparePatch(juce::AudioProcessor& plugin)
{
    setPlain(plugin, "cutoff", 8000.0f);
    setPlain(plugin, "egAmount", 0.0f);
    setPlain(plugin, "delayMix", 0.0f);
    setPlain(plugin, "resonance", 0.0f);
}

// The message thread's turn, as a host's event loop gives it, and one more block, in which an LV2
// instance reports its parameters' changes.
void letTheHostCatchUp(juce::AudioProcessor& plugin)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(400);
    juce::AudioBuffer<float> buffer(plugin.getTotalNumOutputChannels(), 64);
    juce::MidiBuffer midi;
    plugin.processBlock(buffer, midi);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(100);
}

float hostValue(juce::AudioProcessor& plugin, const char* id)
{
    auto* parameter = zendl::host::findParameter(plugin, id);
    return parameter != nullptr ? parameter->getValue() : -1.0f;
}

// The plain value the instance itself holds, as the state a host saves says it.
float instanceValue(juce::AudioProcessor& plugin, const char* id)
{
    juce::MemoryBlock state;
    if (!zendl::host::getPluginState(*dynamic_cast<juce::AudioPluginInstance*>(&plugin), state))
        return -1.0f;
    const auto xml = juce::AudioProcessor::getXmlFromBinary(state.getData(), (int) state.getSize());
    if (xml == nullptr)
        return -1.0f;
    for (auto* param : xml->getChildWithTagNameIterator("PARAM"))
        if (param->getStringAttribute("id") == id)
            return (float) param->getDoubleAttribute("value");
    return -1.0f;
}

// A plain value as the host's own 0..1: a VST3 host is given the plug-in's mapping, skew included; an
// LV2 host knows only the range the bundle's data declares and maps it linearly.
float hostNormalised(Format format, const char* id, float plain)
{
    const auto& row = zendl::controls[(size_t) zendl::findControl(id)];
    return format == Format::vst3 ? normalisedFor(id, plain) : (plain - row.minimum) / (row.maximum - row.minimum);
}

class HostedControllers : public ::testing::TestWithParam<Format>
{
};
} // namespace

TEST_P(HostedControllers, ACutoffSweepMovesTheParameterAndDarkensTheSound)
{
    const ScopedHome home;
    auto plain = loadBuilt(GetParam());
    auto swept = loadBuilt(GetParam());
    ASSERT_NE(plain.instance, nullptr) << plain.error;
    ASSERT_NE(swept.instance, nullptr) << swept.error;
    preparePatch(*plain.instance);
    preparePatch(*swept.instance);

    const auto reference = zendl::host::render(*plain.instance, noteWithController(-1, 0, 0), 48000.0, 512, 2.0);
    const auto audio = zendl::host::render(*swept.instance, noteWithController(74, 127, 40), 48000.0, 512, 2.0);
    const double before = brightness(audio, 0, 4000), referenceBefore = brightness(reference, 0, 4000);
    const double after = brightness(audio, 60000, 90000), referenceAfter = brightness(reference, 60000, 90000);
    EXPECT_NEAR(before, referenceBefore, referenceBefore * 0.05) << "the same sound before the sweep";
    EXPECT_LT(after, referenceAfter * 0.25) << "the swept filter takes the highs away";

    letTheHostCatchUp(*swept.instance);
    const auto& cutoff = zendl::controls[zendl::index::cutoff];
    const float sweptTo = cutoff.minimum + (cutoff.maximum - cutoff.minimum) * std::pow(40.0f / 127.0f, 1.0f / cutoff.skew);
    EXPECT_NEAR(instanceValue(*swept.instance, "cutoff"), sweptTo, sweptTo * 0.001f)
        << "the instance keeps the controller's value in the state a host saves";
    EXPECT_NEAR(instanceValue(*plain.instance, "cutoff"), 8000.0f, 8.0f);
    // With no window open the change reaches an LV2 host on the output port and a VST3 host in an
    // audio block's output parameter changes (the format's way for changes a plug-in makes itself,
    // never a call into the host from a thread of the plug-in's). JUCE's LV2 hosting takes the first
    // into its parameter; its VST3 hosting hands the second to the plug-in's edit controller only.
    if (GetParam() == Format::lv2)
        EXPECT_NEAR(hostValue(*swept.instance, "cutoff"), hostNormalised(GetParam(), "cutoff", sweptTo), 0.0005f)
            << "the host sees the controller";
}

INSTANTIATE_TEST_SUITE_P(Formats, HostedControllers, ::testing::Values(Format::vst3, Format::lv2),
                         [](const auto& test) { return std::string(formatName(test.param)); });

// Learned in one instance (the processor as the window drives it), heard in the next built one; a
// settings file damaged afterwards gives the default map, not silence and not a crash.
TEST(HostedControllerSettings, ALearnedBindingReachesANewInstanceAndADamagedFileFallsBackToTheDefaults)
{
    const ScopedHome home;
    {
        ZendlProcessor learner;
        learner.learning.startLearning();
        auto* resonance = learner.parameters.getParameter("resonance");
        resonance->beginChangeGesture();
        resonance->endChangeGesture();
        const std::uint8_t controller3[] = { 0xb0, 3, 64 };
        learner.performance.handleMidi(controller3, 3);
        learner.handOver.serviceControllers(0.0);
        ASSERT_EQ(learner.performance.controllers.map.parameterFor(3), zendl::index::resonance);
    }

    const auto resonanceAfter = [](juce::AudioProcessor& plugin, int controller)
    {
        preparePatch(plugin);
        zendl::host::render(plugin, noteWithController(controller, 0, 127), 48000.0, 512, 1.2);
        letTheHostCatchUp(plugin);
        return instanceValue(plugin, "resonance");
    };

    auto next = loadBuilt(Format::vst3);
    ASSERT_NE(next.instance, nullptr) << next.error;
    EXPECT_NEAR(resonanceAfter(*next.instance, 3), 1.0f, 0.002f) << "the learned controller moves resonance";
    EXPECT_NEAR(resonanceAfter(*next.instance, 71), 0.0f, 0.002f) << "resonance left its default controller";

    const auto file = zendl::ControllerLearning::defaultFile();
    ASSERT_TRUE(file.existsAsFile());
    ASSERT_TRUE(file.replaceWithText(file.loadFileAsString().dropLastCharacters(40)));
    auto afterDamage = loadBuilt(Format::vst3);
    ASSERT_NE(afterDamage.instance, nullptr) << afterDamage.error;
    EXPECT_NEAR(resonanceAfter(*afterDamage.instance, 3), 0.0f, 0.002f) << "the damaged binding is gone";
    EXPECT_NEAR(resonanceAfter(*afterDamage.instance, 71), 1.0f, 0.002f) << "the default map is back";
}
