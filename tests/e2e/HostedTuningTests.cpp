// A tuning through the built VST3 and LV2: restored from the host's state, every note source (host
// MIDI, the arpeggiator, the step sequencer following the host) plays nineteen equal steps to the
// octave, each key within a tenth of a cent.

#include "HostFixture.h"

#include <string>

namespace
{
constexpr double middleC = 261.6255653005986;

std::string nineteenScale()
{
    std::string text = "! nineteen.scl\n19 equal steps to the octave\n19\n";
    for (int k = 1; k < 19; ++k)
        text += juce::String(1200.0 * k / 19.0, 9).toStdString() + "\n";
    return text + "2/1\n";
}

double expectedHz(int key) { return middleC * std::pow(2.0, (key - 60) / 19.0); }

// The host's state with a tuning, and, for the sequencer, the transport followed and a step of `stepKey`.
void restoreTuned(juce::AudioPluginInstance& plugin, int stepKey = -1)
{
    juce::MemoryBlock state;
    ASSERT_TRUE(zendl::host::getPluginState(plugin, state));
    auto xml = juce::AudioProcessor::getXmlFromBinary(state.getData(), (int) state.getSize());
    ASSERT_NE(xml, nullptr);
    auto* tuning = xml->createNewChildElement("TUNING");
    tuning->setAttribute("scl", juce::String(nineteenScale()));
    tuning->setAttribute("kbm", "");
    if (stepKey >= 0)
    {
        auto* options = xml->getChildByName("OPTIONS");
        if (options == nullptr)
            options = xml->createNewChildElement("OPTIONS");
        options->setAttribute("followTransport", "1");
        // One note on every step, its gate the longest.
        const auto word = (std::uint64_t{ 0x79 } << 56) | (std::uint64_t{ 63 } << 8) | (std::uint64_t) (stepKey + 1);
        for (auto* step : xml->getChildByName("SEQUENCE")->getChildIterator())
            step->setAttribute("data", juce::String::toHexString((juce::int64) word));
    }
    juce::MemoryBlock tuned;
    juce::AudioProcessor::copyXmlToBinary(*xml, tuned);
    ASSERT_TRUE(zendl::host::setPluginState(plugin, tuned));
}

// The pitch of channel 0 from `from` to `to` by rising zero crossings, 0 without enough of them.
double measuredHz(const juce::AudioBuffer<float>& audio, int from, int to)
{
    const auto crossings = risingZeroCrossings(audio, from, to);
    const auto n = crossings.size();
    return n > 10 ? (double) (n - 1) / ((crossings.back() - crossings.front()) / 48000.0) : 0.0;
}


class HostedTuning : public ::testing::TestWithParam<Format>
{
};
} // namespace

TEST_P(HostedTuning, KeysFromTheHostPlayTheScale)
{
    auto loaded = loadBuilt(GetParam());
    ASSERT_NE(loaded.instance, nullptr) << loaded.error;
    auto& plugin = *loaded.instance;
    sinePatch(plugin);
    restoreTuned(plugin);
    const int keys[] = { 36, 59, 60, 61, 79, 98 };
    juce::MidiMessageSequence midi;
    for (int k = 0; k < 6; ++k)
    {
        midi.addEvent(juce::MidiMessage::noteOn(1, keys[k], 0.9f), 0.5 * k);
        midi.addEvent(juce::MidiMessage::noteOff(1, keys[k]), 0.5 * k + 0.4);
    }
    midi.sort();
    const auto audio = zendl::host::render(plugin, midi, 48000.0, 512, 3.0);
    for (int k = 0; k < 6; ++k)
        EXPECT_NEAR(cents(measuredHz(audio, 24000 * k + 4800, 24000 * k + 19000), expectedHz(keys[k])), 0.0, 0.1)
            << formatName(GetParam()) << ", key " << keys[k];
}

TEST_P(HostedTuning, TheArpeggiatorPlaysTheScale)
{
    auto loaded = loadBuilt(GetParam());
    ASSERT_NE(loaded.instance, nullptr) << loaded.error;
    auto& plugin = *loaded.instance;
    sinePatch(plugin);
    setPlain(plugin, "voiceMode", 7.0f); // "Arp"
    setPlain(plugin, "gate", 0.95f);
    setPlain(plugin, "bpm", 60.0f); // a sixteenth of a quarter second
    restoreTuned(plugin);
    const auto audio = zendl::host::render(plugin, notesAt({ 67 }, 0.0, 2.0), 48000.0, 512, 2.0);
    for (int step = 1; step < 6; ++step)
        EXPECT_NEAR(cents(measuredHz(audio, 12000 * step + 1500, 12000 * step + 10000), expectedHz(67)), 0.0, 0.1)
            << formatName(GetParam()) << ", step " << step;
}

TEST_P(HostedTuning, TheSequencerFollowingTheHostPlaysTheScale)
{
    auto loaded = loadBuilt(GetParam());
    ASSERT_NE(loaded.instance, nullptr) << loaded.error;
    auto& plugin = *loaded.instance;
    sinePatch(plugin);
    restoreTuned(plugin, 72);
    zendl::host::TempoPlayHead head;
    head.bpm = 60.0;
    head.transport = zendl::host::Transport{};
    plugin.setPlayHead(&head);
    const auto audio = zendl::host::render(plugin, {}, 48000.0, 512, 2.0, nullptr, nullptr, &head);
    plugin.setPlayHead(nullptr);
    for (int step = 1; step < 6; ++step)
        EXPECT_NEAR(cents(measuredHz(audio, 12000 * step + 1500, 12000 * step + 10000), expectedHz(72)), 0.0, 0.1)
            << formatName(GetParam()) << ", step " << step;
}

INSTANTIATE_TEST_SUITE_P(Formats, HostedTuning, ::testing::Values(Format::vst3, Format::lv2),
                         [](const auto& info) { return std::string(formatName(info.param)); });
