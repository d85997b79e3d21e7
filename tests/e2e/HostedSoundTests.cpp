#include "HostFixture.h"

// Whole-sound behaviour through the built VST3, with the host's transport in the loop.

namespace
{
// Start samples of sound bursts separated by at least `minimumGap` silent samples.
std::vector<int> burstStarts(const juce::AudioBuffer<float>& audio, int minimumGap)
{
    std::vector<int> starts;
    int silentRun = minimumGap;
    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        if (audio.getSample(0, i) != 0.0f)
        {
            if (silentRun >= minimumGap)
                starts.push_back(i);
            silentRun = 0;
        }
        else
        {
            ++silentRun;
        }
    }
    return starts;
}
} // namespace

TEST(HostedSound, ArpeggiatorFollowsTheHostTempo)
{
    auto loaded = loadBuilt(Format::vst3, 48000.0, 480);
    ASSERT_NE(loaded.instance, nullptr) << loaded.error;
    auto& plugin = *loaded.instance;
    zendl::host::TempoPlayHead head;
    head.bpm = 90.0;
    plugin.setPlayHead(&head);

    setPlain(plugin, "voiceMode", 7.0f); // "Arp"
    setPlain(plugin, "bpm", 140.0f);     // the host's tempo wins
    setPlain(plugin, "attack", 0.001f);
    setPlain(plugin, "decay", 0.005f);
    setPlain(plugin, "sustain", 0.0f);
    setPlain(plugin, "delayMix", 0.0f);

    const auto audio = zendl::host::render(plugin, notesAt({ 60 }, 0.0, 1.0), 48000.0, 480, 1.0);
    const auto starts = burstStarts(audio, 1000);
    ASSERT_GE(starts.size(), 5u);
    for (size_t k = 1; k < starts.size(); ++k)
        EXPECT_EQ(starts[k] - starts[k - 1], 8000) << "step " << k;
    plugin.setPlayHead(nullptr);
}

TEST(HostedSound, ExtremePatchStaysFiniteAndWithinFullScale)
{
    auto loaded = loadBuilt(Format::vst3, 48000.0, 512);
    ASSERT_NE(loaded.instance, nullptr) << loaded.error;
    auto& plugin = *loaded.instance;
    const std::pair<const char*, float> patch[] = {
        { "resonance", 1.0f }, { "delayFeedback", 0.9f }, { "delayMix", 0.7f }, { "gain", 1.0f },
        { "noise", 1.0f },     { "crossMod", 1.0f },      { "sync", 1.0f },     { "ring", 1.0f },
        { "lfoDepth", 4.0f },  { "lfoTarget", 2.0f },     { "egAmount", 8.0f }, { "cutoff", 20000.0f },
        { "delayRouting", 2.0f }, { "delayHighPass", 20.0f }, { "delayTime", 0.01f }, { "pitchEg", 48.0f },
    };
    for (const auto& [id, value] : patch)
        setPlain(plugin, id, value);

    const auto audio = zendl::host::render(plugin, notesAt({ 24, 36, 43, 48, 60, 67, 84, 108 }, 0.0, 5.0), 48000.0,
                                           512, 5.5);
    EXPECT_EQ(firstBadSample(audio), -1);
    EXPECT_GT(peakOf(audio), 0.1f);
}
