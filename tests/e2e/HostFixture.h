#pragma once

#include "BuildPaths.h"
#include "parameters/Parameters.h"
#include "PluginHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

enum class Format
{
    vst3,
    lv2
};

inline const char* formatName(Format f) { return f == Format::vst3 ? "VST3" : "LV2"; }

inline juce::File bundleFor(Format f) { return juce::File(f == Format::vst3 ? zendl::test::vst3Bundle : zendl::test::lv2Bundle); }

inline zendl::host::LoadedPlugin loadBuilt(Format f, double sampleRate = 48000.0, int blockSize = 512)
{
    auto loaded = zendl::host::loadPlugin(bundleFor(f), sampleRate, blockSize);
    if (loaded.instance != nullptr)
    {
        // Only prepareToPlay, as a host does: JUCE's VST3 hosting skips the set-up when the play
        // configuration already matches.
        loaded.instance->enableAllBuses();
        loaded.instance->prepareToPlay(sampleRate, blockSize);
    }
    return loaded;
}

inline float normalisedFor(const char* id, float plain)
{
    const auto& row = zendl::controls[(size_t) zendl::findControl(id)];
    const float proportion = (plain - row.minimum) / (row.maximum - row.minimum);
    return row.isChoice() ? proportion : std::pow(proportion, row.skew);
}

// JUCE's LV2 hosting lays a parameter's 0..1 straight over the range the bundle declares, without the
// skew the plug-in itself (and so a VST3 host) uses.
inline void setPlain(juce::AudioProcessor& processor, const char* id, float plain)
{
    auto* parameter = zendl::host::findParameter(processor, id);
    ASSERT_NE(parameter, nullptr) << id;
    const auto* hosted = dynamic_cast<juce::AudioPluginInstance*>(&processor);
    if (hosted != nullptr && hosted->getPluginDescription().pluginFormatName == "LV2")
    {
        const auto& row = zendl::controls[(size_t) zendl::findControl(id)];
        parameter->setValueNotifyingHost((plain - row.minimum) / (row.maximum - row.minimum));
        return;
    }
    parameter->setValueNotifyingHost(normalisedFor(id, plain));
}

// A pure sine from VCO 1 alone, the filter open and still, each note ending at once.
inline void sinePatch(juce::AudioProcessor& plugin)
{
    setPlain(plugin, "wave1", 0.0f);
    setPlain(plugin, "shape1", 1.0f);
    setPlain(plugin, "level2", 0.0f);
    setPlain(plugin, "egAmount", 0.0f);
    setPlain(plugin, "cutoff", 20000.0f);
    setPlain(plugin, "delayMix", 0.0f);
    setPlain(plugin, "sustain", 1.0f);
    setPlain(plugin, "release", 0.005f); // a note's tail must not overlap the next one measured
}

inline juce::MidiMessageSequence notesAt(std::initializer_list<int> notes, double onSeconds, double offSeconds,
                                         int channel = 1)
{
    juce::MidiMessageSequence sequence;
    for (int n : notes)
    {
        sequence.addEvent(juce::MidiMessage::noteOn(channel, n, 0.9f), onSeconds);
        if (offSeconds > onSeconds)
            sequence.addEvent(juce::MidiMessage::noteOff(channel, n), offSeconds);
    }
    sequence.sort();
    return sequence;
}

// First index where the channel-0 signal departs from silence by more than `threshold`, or -1.
inline int onset(const juce::AudioBuffer<float>& audio, float threshold = 1e-6f, int from = 0)
{
    for (int i = from; i < audio.getNumSamples(); ++i)
        if (std::abs(audio.getSample(0, i)) > threshold)
            return i;
    return -1;
}

// Where channel 0 crosses zero rising from `from` to `to`, each crossing placed between its two samples.
inline std::vector<double> risingZeroCrossings(const juce::AudioBuffer<float>& audio, int from, int to)
{
    std::vector<double> crossings;
    for (int i = std::max(from, 1); i < std::min(to, audio.getNumSamples()); ++i)
    {
        const float a = audio.getSample(0, i - 1), b = audio.getSample(0, i);
        if (a < 0.0f && b >= 0.0f)
            crossings.push_back((double) (i - 1) + a / (double) (a - b));
    }
    return crossings;
}

inline float peakOf(const juce::AudioBuffer<float>& audio)
{
    return audio.getMagnitude(0, audio.getNumSamples());
}

inline double cents(double hz, double reference) { return 1200.0 * std::log2(hz / reference); }

// NaN, infinity, subnormal or outside [-1, 1]: what hosts and validators reject.
inline int firstBadSample(const juce::AudioBuffer<float>& audio)
{
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const float x = audio.getSample(ch, i);
            if (!std::isfinite(x) || std::fpclassify(x) == FP_SUBNORMAL || x < -1.0f || x > 1.0f)
                return i;
        }
    return -1;
}
