// Tempo sync through the built VST3 and LV2, restored from the host's state: an LFO synced to a
// quarter note wobbles the pitch twice a second at the host's 120 bpm and follows it to 90; a delay
// synced to an eighth echoes a short note a quarter of a second later at the TEMPO knob's 120 bpm; a
// state whose TEMPO syncs nothing plays as one without it.

#include "HostFixture.h"

#include <string>
#include <utility>
#include <vector>

namespace
{
constexpr double rate = 48000.0;

// The host's state with `element` as its TEMPO (none when empty), then a block of silence in which the
// instance takes the restored sound: MIDI in that block would go with the reset.
void restoreWith(juce::AudioPluginInstance& plugin, const juce::String& element)
{
    juce::MemoryBlock state;
    ASSERT_TRUE(zendl::host::getPluginState(plugin, state));
    auto xml = juce::AudioProcessor::getXmlFromBinary(state.getData(), (int) state.getSize());
    ASSERT_NE(xml, nullptr);
    xml->deleteAllChildElementsWithTagName("TEMPO");
    if (element.isNotEmpty())
        xml->addChildElement(juce::parseXML(element).release());
    juce::MemoryBlock changed;
    juce::AudioProcessor::copyXmlToBinary(*xml, changed);
    ASSERT_TRUE(zendl::host::setPluginState(plugin, changed));
    zendl::host::render(plugin, {}, rate, 512, 512 / rate);
}

// A sine whose pitch the LFO moves a semitone and a half either way, the knobs' own rate and tempo far
// from what sync plays.
void wobblingSine(juce::AudioProcessor& plugin)
{
    sinePatch(plugin);
    setPlain(plugin, "lfoTarget", 2.0f); // pitch
    setPlain(plugin, "lfoWave", 1.0f);   // triangle
    setPlain(plugin, "lfoDepth", 0.5f);
    setPlain(plugin, "lfoRate", 7.0f);
    setPlain(plugin, "bpm", 60.0f);
}

// The carrier's frequency cycle by cycle: for each pair of neighbouring rising zero crossings, the time
// halfway between them and the frequency of the cycle they bound.
std::vector<std::pair<double, double>> cycleFrequencies(const juce::AudioBuffer<float>& audio, int from, int to)
{
    const auto crossings = risingZeroCrossings(audio, from, to);
    std::vector<std::pair<double, double>> cycles;
    for (size_t k = 1; k < crossings.size(); ++k)
        cycles.emplace_back(0.5 * (crossings[k - 1] + crossings[k]) / rate, rate / (crossings[k] - crossings[k - 1]));
    return cycles;
}

// The rate of the pitch's wobble: the carrier's frequency crossing its middle upwards, once per LFO
// cycle; a crossing counts only after the frequency was well below the middle, so that the per-cycle
// jitter of the measurement never counts twice. 0 without three crossings.
double wobbleHz(const std::vector<std::pair<double, double>>& cycles)
{
    double lowest = 1e9, highest = 0.0;
    for (const auto& [time, hz] : cycles)
    {
        lowest = std::min(lowest, hz);
        highest = std::max(highest, hz);
    }
    const double middle = 0.5 * (lowest + highest), margin = 0.25 * (highest - lowest);
    double first = -1.0, last = -1.0;
    int crossings = 0;
    bool wasLow = false;
    for (size_t k = 1; k < cycles.size(); ++k)
    {
        const auto [t0, f0] = cycles[k - 1];
        const auto [t1, f1] = cycles[k];
        wasLow = wasLow || f0 < middle - margin;
        if (!(wasLow && f0 < middle && f1 >= middle))
            continue;
        const double at = t0 + (t1 - t0) * (middle - f0) / (f1 - f0);
        if (first < 0.0)
            first = at;
        last = at;
        ++crossings;
        wasLow = false;
    }
    return crossings >= 3 ? (crossings - 1) / (last - first) : 0.0;
}

// The pitch's wobble over a held A of `seconds` at the host's tempo `bpm`.
double wobbleAtHostTempo(juce::AudioPluginInstance& plugin, double bpm, double seconds)
{
    zendl::host::TempoPlayHead head;
    head.bpm = bpm;
    plugin.setPlayHead(&head);
    const auto audio = zendl::host::render(plugin, notesAt({ 69 }, 0.0, seconds), rate, 512, seconds, nullptr,
                                           nullptr, &head);
    plugin.setPlayHead(nullptr);
    return wobbleHz(cycleFrequencies(audio, (int) (0.05 * rate), (int) ((seconds - 0.05) * rate)));
}

class HostedTempoSync : public ::testing::TestWithParam<Format>
{
};
} // namespace

TEST_P(HostedTempoSync, AQuarterNoteLfoWobblesThePitchAtTheHostsTempo)
{
    auto loaded = loadBuilt(GetParam());
    ASSERT_NE(loaded.instance, nullptr) << loaded.error;
    auto& plugin = *loaded.instance;
    wobblingSine(plugin);
    restoreWith(plugin, "<TEMPO lfo=\"1/4\" delay=\"off\"/>");
    EXPECT_NEAR(wobbleAtHostTempo(plugin, 120.0, 3.0), 2.0, 0.004) << formatName(GetParam());
    EXPECT_NEAR(wobbleAtHostTempo(plugin, 90.0, 4.0), 1.5, 0.003) << formatName(GetParam()) << ", the tempo changed";

    // Unsynced, the same sound wobbles at its knob's own rate.
    restoreWith(plugin, "");
    setPlain(plugin, "lfoRate", 3.0f);
    EXPECT_NEAR(wobbleAtHostTempo(plugin, 120.0, 2.0), 3.0, 0.006) << formatName(GetParam()) << ", not synced";
}

TEST_P(HostedTempoSync, AnEighthNoteDelayEchoesAQuarterSecondLater)
{
    auto loaded = loadBuilt(GetParam());
    ASSERT_NE(loaded.instance, nullptr) << loaded.error;
    auto& plugin = *loaded.instance;
    sinePatch(plugin);
    setPlain(plugin, "delayMix", 0.5f);
    setPlain(plugin, "delayFeedback", 0.0f);
    setPlain(plugin, "delayTime", 0.6f); // the knob's own time, which sync replaces
    setPlain(plugin, "bpm", 120.0f);
    restoreWith(plugin, "<TEMPO lfo=\"off\" delay=\"1/8\"/>");
    const auto audio = zendl::host::render(plugin, notesAt({ 69 }, 0.1, 0.13), rate, 512, 0.6);

    const int note = onset(audio, 1e-4f);
    ASSERT_GT(note, 0) << formatName(GetParam());
    // The note and its release are over well before its echo: the first sound after a silence is the echo.
    int silentFrom = -1;
    for (int i = note; i < audio.getNumSamples() && silentFrom < 0; ++i)
        if (audio.getMagnitude(0, i, std::min(480, audio.getNumSamples() - i)) < 1e-4f)
            silentFrom = i;
    ASSERT_GT(silentFrom, note) << formatName(GetParam());
    const int echo = onset(audio, 1e-4f, silentFrom);
    ASSERT_GT(echo, 0) << formatName(GetParam()) << ": no echo";
    EXPECT_NEAR(echo - note, 0.25 * rate, 2) << formatName(GetParam()) << ": the echo's delay in samples";
}

// A TEMPO that syncs nothing (as a state written by hand may have) plays exactly what a state without
// one plays, the LFO and the delay both heard: each restore starts the sound over.
TEST_P(HostedTempoSync, UnsyncedPlaysAsBefore)
{
    auto loaded = loadBuilt(GetParam());
    ASSERT_NE(loaded.instance, nullptr) << loaded.error;
    auto& plugin = *loaded.instance;
    wobblingSine(plugin);
    setPlain(plugin, "delayMix", 0.4f);
    std::vector<juce::AudioBuffer<float>> renders;
    for (const auto* element : { "", "<TEMPO lfo=\"off\" delay=\"off\"/>", "<TEMPO lfo=\"1/3\" delay=\"8/1\"/>" })
    {
        restoreWith(plugin, element);
        renders.push_back(zendl::host::render(plugin, notesAt({ 57, 64 }, 0.0, 0.8), rate, 512, 1.5));
    }
    ASSERT_GT(peakOf(renders[0]), 0.05f);
    for (size_t r = 1; r < renders.size(); ++r)
        for (int ch = 0; ch < renders[0].getNumChannels(); ++ch)
            for (int i = 0; i < renders[0].getNumSamples(); ++i)
                ASSERT_EQ(renders[0].getSample(ch, i), renders[r].getSample(ch, i))
                    << formatName(GetParam()) << ", render " << r << ", channel " << ch << ", sample " << i;
}

INSTANTIATE_TEST_SUITE_P(Formats, HostedTempoSync, ::testing::Values(Format::vst3, Format::lv2),
                         [](const auto& info) { return std::string(formatName(info.param)); });
