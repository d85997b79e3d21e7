#pragma once

#include "VoiceChecks.h"
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// Counts heap allocations made by the current thread while counting is on (hook in TestMain.cpp).
namespace allocations
{
void start();
long stop();
} // namespace allocations

struct TimedMessage
{
    int sample;
    juce::MidiMessage message;
};

inline std::unique_ptr<ZendlProcessor> makeProcessor(double sampleRate = 48000.0, int blockSize = 512)
{
    auto processor = std::make_unique<ZendlProcessor>();
    processor->setPlayConfigDetails(0, 2, sampleRate, blockSize);
    processor->prepareToPlay(sampleRate, blockSize);
    return processor;
}

// Runs one block with the given MIDI and returns channel 0 of the output.
inline std::vector<float> runBlock(ZendlProcessor& processor, int numSamples, const std::vector<TimedMessage>& events = {},
                                   int channels = 2)
{
    juce::AudioBuffer<float> buffer(channels, numSamples);
    juce::MidiBuffer midi;
    for (const auto& e : events)
        midi.addEvent(e.message, e.sample);
    processor.processBlock(buffer, midi);
    std::vector<float> out((size_t) numSamples);
    for (int i = 0; i < numSamples; ++i)
        out[(size_t) i] = buffer.getSample(0, i);
    return out;
}

inline void setParameter(ZendlProcessor& processor, const char* id, float plainValue)
{
    auto* parameter = processor.parameters.getParameter(id);
    ASSERT_NE(parameter, nullptr) << id;
    parameter->setValueNotifyingHost(parameter->convertTo0to1(plainValue));
}

inline int soundingVoices(const ZendlProcessor& processor)
{
    int count = 0;
    for (const auto& voice : processor.performance.engine.voices)
        count += voice.ampStage != 0 && voice.ampStage != 4 ? 1 : 0;
    return count;
}

inline bool voiceHoldsKey(const ZendlProcessor& processor, int note)
{
    return engineHoldsKey(processor.performance.engine, note);
}

// A voice plays the note short of its release stage (held by a key or the pedal).
inline bool noteSustains(const ZendlProcessor& processor, int note)
{
    for (const auto& voice : processor.performance.engine.voices)
        if (voice.baseNote == note && voice.ampStage >= 1 && voice.ampStage <= 3)
            return true;
    return false;
}

// ---- the host's state and the instance's options in it ----

// A blob's XML and back, framed as the plug-in frames it.
inline std::unique_ptr<juce::XmlElement> xmlOf(const juce::MemoryBlock& blob)
{
    return juce::AudioProcessor::getXmlFromBinary(blob.getData(), (int) blob.getSize());
}

inline juce::MemoryBlock blobOf(const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary(xml, block);
    return block;
}

inline juce::MemoryBlock stateOf(ZendlProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation(block);
    return block;
}

// What a new instance's sound gives as each of the three things a host or the library restores: a
// library preset, a host's preset and the host's state (with no option on).
struct DefaultSoundAs
{
    juce::MemoryBlock patch, hostPreset, state;
    DefaultSoundAs()
    {
        auto source = makeProcessor();
        source->getPatchData(patch);
        source->getHostPresetData(hostPreset);
        state = stateOf(*source);
    }
};

// The state's OPTIONS element on one line, empty without one.
inline juce::String optionsElement(const juce::MemoryBlock& state)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary(state.getData(), (int) state.getSize());
    if (xml == nullptr)
        return "unreadable";
    const auto* options = xml->getChildByName("OPTIONS");
    return options == nullptr ? juce::String() : options->toString(juce::XmlElement::TextFormat().withoutHeader().singleLine());
}

// A state with `element` added to the root; an empty element adds nothing.
inline juce::MemoryBlock withOptions(const juce::MemoryBlock& state, const juce::String& element)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary(state.getData(), (int) state.getSize());
    if (element.isNotEmpty())
        xml->addChildElement(juce::XmlDocument::parse(element).release());
    juce::MemoryBlock out;
    juce::AudioProcessor::copyXmlToBinary(*xml, out);
    return out;
}
