#pragma once

// How the starter set is heard: a patch played through the processor, as a new instance plays it, to
// a phrase that suits it. The loudness meter (analysis/Loudness.h) then measures what comes out.

#include "LibraryPhrases.h"
#include "plugin/PluginProcessor.h"

#include <cmath>
#include <vector>

namespace zendl::audition
{

inline bool hasSteps(const zendl::StepSequencer& sequencer)
{
    for (const auto& word : sequencer.steps)
        for (const int note : zendl::SequenceStep::unpack(word.load()).notes)
            if (note >= 0)
                return true;
    return false;
}

// A sound with a step sequence is heard playing it (8 s: several bars at any of the set's tempi); any
// other sound plays the same four chords, a second each, and rings out for two more seconds, so that
// pads, plucks, arps and drones are compared on one phrase. Played with the high-quality oscillators,
// as a new instance plays it, unless asked for the original ones. Empty for a patch the processor
// refuses.
inline std::vector<float> play(const juce::MemoryBlock& patch, double sampleRate = 48000.0, bool highQuality = true)
{
    constexpr int block = 512;
    ZendlProcessor processor;
    processor.setHighQualityOscillators(highQuality);
    processor.setPlayConfigDetails(0, 2, sampleRate, block);
    processor.prepareToPlay(sampleRate, block);
    if (!processor.loadPatchData(patch.getData(), (int) patch.getSize(), true))
        return {};

    juce::AudioBuffer<float> buffer(2, 0);
    juce::MidiBuffer midi;
    processor.processBlock(buffer, midi); // takes the reset the load asked for

    struct Event
    {
        double seconds;
        int note;
        bool on;
    };
    std::vector<Event> events;
    double seconds = 8.0;
    if (hasSteps(processor.performance.sequencer))
        processor.performance.sequencer.playing.store(true);
    else
    {
        // A minor, F major, C major, G major around middle C.
        const int chords[4][3] = { { 57, 60, 64 }, { 53, 57, 60 }, { 52, 55, 60 }, { 55, 59, 62 } };
        for (int c = 0; c < 4; ++c)
            for (const int note : chords[c])
            {
                events.push_back({ (double) c, note, true });
                events.push_back({ c + 0.98, note, false });
            }
        seconds = 6.0;
    }

    const int total = (int) (seconds * sampleRate);
    std::vector<float> take;
    take.reserve((size_t) total);
    for (int start = 0; start < total; start += block)
    {
        const int n = std::min(block, total - start);
        buffer.setSize(2, n, false, false, true);
        buffer.clear();
        midi.clear();
        for (const auto& e : events)
        {
            const int at = (int) std::lround(e.seconds * sampleRate) - start;
            if (at >= 0 && at < n)
                midi.addEvent(e.on ? juce::MidiMessage::noteOn(1, e.note, 0.8f) : juce::MidiMessage::noteOff(1, e.note),
                              at);
        }
        processor.processBlock(buffer, midi);
        take.insert(take.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + n);
    }
    return take;
}

// The patch played on a library phrase (LibraryPhrases.h) as a new instance plays it: the phrase's notes
// at their times, or for a sequenced sound PLAY from the start until the phrase's last note ends. Empty
// for a patch the processor refuses.
inline std::vector<float> play(const juce::MemoryBlock& patch, const zendl::library::Phrase& phrase,
                               double sampleRate = 48000.0)
{
    constexpr int block = 512;
    ZendlProcessor processor;
    processor.setHighQualityOscillators(true);
    processor.setPlayConfigDetails(0, 2, sampleRate, block);
    processor.prepareToPlay(sampleRate, block);
    if (!processor.loadPatchData(patch.getData(), (int) patch.getSize(), true))
        return {};

    juce::AudioBuffer<float> buffer(2, 0);
    juce::MidiBuffer midi;
    processor.processBlock(buffer, midi); // takes the reset the load asked for
    if (phrase.sequenced)
        processor.performance.sequencer.playing.store(true);

    // The processor reports the high-quality oscillators' latency; the take starts that much later.
    const int latency = processor.getLatencySamples();
    const int total = (int) std::ceil(phrase.seconds * sampleRate);
    const int stopAt = (int) std::lround(phrase.lastEnd * sampleRate);
    std::vector<float> take;
    take.reserve((size_t) (total + latency));
    for (int start = 0; start < total + latency; start += block)
    {
        const int n = std::min(block, total + latency - start);
        if (phrase.sequenced && start >= stopAt)
            processor.performance.sequencer.playing.store(false);
        buffer.setSize(2, n, false, false, true);
        buffer.clear();
        midi.clear();
        for (const auto* event : phrase.midi)
        {
            const int at = (int) std::lround(event->message.getTimeStamp() * sampleRate) - start;
            if (at >= 0 && at < n)
                midi.addEvent(event->message, at);
        }
        processor.processBlock(buffer, midi);
        take.insert(take.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + n);
    }
    take.erase(take.begin(), take.begin() + std::min<size_t>(take.size(), (size_t) latency));
    return take;
}

} // namespace zendl::audition
