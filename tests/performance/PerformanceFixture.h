#pragma once

#include "VoiceChecks.h"
#include "performance/Performance.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <vector>

// The performance as a plug-in drives it, without one: the parameters' values the host would hold,
// a block's MIDI, and the rendered samples.
struct Player
{
    explicit Player(double sampleRate = 48000.0)
    {
        for (int i = 0; i < zendl::numControls; ++i)
            parameters[(size_t) i] = zendl::controls[(size_t) i].defaultValue;
        performance->prepare(sampleRate, parameters, nullptr);
    }

    // Renders a block of `numSamples` with `events` (sorted by sample) and the host's `report`.
    std::vector<float> block(int numSamples, std::vector<zendl::MidiEvent> events = {},
                             const zendl::HostReport* report = nullptr)
    {
        performance->beginBlock(parameters, report);
        if (performance->takeReset())
            events.clear();
        std::vector<float> out((size_t) numSamples, 0.0f);
        performance->render(events.data(), (int) events.size(), out.data(), numSamples);
        return out;
    }

    // A knob or the host moving a parameter: the value its parameter would hold.
    void setNormalised(int parameter, float normalised)
    {
        parameters[(size_t) parameter] = zendl::fromNormalised(parameter, normalised);
    }
    void set(int parameter, float plain) { parameters[(size_t) parameter] = plain; }

    zendl::Performance& operator*() { return *performance; }
    zendl::Performance* operator->() { return performance.get(); }

    // Big (the engine's delay line, the sequences): on the heap.
    std::unique_ptr<zendl::Performance> performance = std::make_unique<zendl::Performance>();
    zendl::ControlValues parameters{};
};

inline zendl::MidiEvent midiEvent(int sample, int status, int first, int second)
{
    zendl::MidiEvent event;
    event.sample = sample;
    event.size = 3;
    event.bytes = { (std::uint8_t) status, (std::uint8_t) first, (std::uint8_t) second };
    return event;
}
inline zendl::MidiEvent noteOn(int sample, int note, int channel = 1, int velocity = 100)
{
    return midiEvent(sample, 0x90 | (channel - 1), note, velocity);
}
inline zendl::MidiEvent noteOff(int sample, int note, int channel = 1)
{
    return midiEvent(sample, 0x80 | (channel - 1), note, 0);
}
inline zendl::MidiEvent controller(int sample, int number, int value, int channel = 1)
{
    return midiEvent(sample, 0xb0 | (channel - 1), number, value);
}

inline bool voiceHoldsKey(const zendl::Performance& performance, int note)
{
    return engineHoldsKey(performance.engine, note);
}
