// The whole processor as a host drives it: 256-sample blocks, a 4-note chord every 2 s (held 1.5 s),
// 48 kHz, the default patch and the worst patch of the engine benchmark; and the default patch played by
// the step sequencer (chords of three on every other sixteenth at 120 bpm). Beside the engine-only
// figures of EngineBench.cpp, the difference is the cost of hosting: parameter application, MIDI,
// the sequencers and the buffer. Counters: x_realtime (thread CPU time) and the lanes' instruction set.
#include "engine/Engine.h"
#include "plugin/PluginProcessor.h"

#include "ThreadClock.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <ctime>
#include <memory>

namespace
{

constexpr double rate = 48000.0;
constexpr int blockSize = 256;
constexpr int chordSeconds = 2;

using zendl::bench::threadSeconds;

void setPlain(ZendlProcessor& p, const char* id, float value)
{
    auto* parameter = p.parameters.getParameter(id);
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

// The engine benchmark's worst case, through the parameters.
void makeWorst(ZendlProcessor& p)
{
    setPlain(p, "wave1", 1.0f);
    setPlain(p, "wave2", 1.0f);
    setPlain(p, "sync", 1.0f);
    setPlain(p, "ring", 1.0f);
    setPlain(p, "crossMod", 0.4f);
    setPlain(p, "poles", 1.0f);
    setPlain(p, "lfoTarget", 2.0f);
    setPlain(p, "lfoDepth", 0.5f);
    setPlain(p, "lfoRate", 5.0f);
    setPlain(p, "noise", 0.2f);
}

enum class Play
{
    chords,      // the default patch
    worstChords, // the worst patch
    sequencer    // the default patch, the step sequencer playing a pattern instead of the chords
};

void processorBlocks(benchmark::State& state, Play play)
{
    const bool worst = play == Play::worstChords;
    juce::ScopedJuceInitialiser_GUI juce;
    ZendlProcessor p;
    p.setPlayConfigDetails(0, 2, rate, blockSize);
    if (worst)
        makeWorst(p);
    p.prepareToPlay(rate, blockSize);
    if (play == Play::sequencer)
    {
        using Step = zendl::SequenceStep;
        for (int s = 0; s < zendl::StepSequencer::numSteps; s += 2)
            p.performance.sequencer.steps[(size_t) s] = Step{ { { 48 + s, 55 + s, 60 + s, -1 } }, { { 0.8f, 0.7f, 0.6f, 0 } }, 0.55f, false }.pack();
        p.performance.sequencer.playing = true;
    }
    state.SetLabel(zendl::widestLaneTarget());

    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize(1024);
    const int chords[][4] = {{48, 55, 60, 64}, {45, 52, 57, 60}, {41, 48, 53, 57}, {43, 50, 55, 59}};
    const long period = (long) rate * chordSeconds, held = (long) (rate * 1.5);
    long position = 0;
    int chord = 0;

    long samples = 0;
    const double begin = threadSeconds();
    for (auto _ : state)
    {
        midi.clear();
        for (int i = 0; i < blockSize && play != Play::sequencer; ++i)
        {
            const long phase = (position + i) % period;
            if (phase == 0)
                for (int note : chords[chord])
                    midi.addEvent(juce::MidiMessage::noteOn(1, note, 0.8f), i);
            if (phase == held)
            {
                for (int note : chords[chord])
                    midi.addEvent(juce::MidiMessage::noteOff(1, note), i);
                chord = (chord + 1) % 4;
            }
        }
        p.processBlock(buffer, midi);
        benchmark::DoNotOptimize(buffer.getReadPointer(0)[blockSize - 1]);
        position += blockSize;
        samples += blockSize;
    }
    const double seconds = threadSeconds() - begin;
    state.counters["ns_per_sample"] = seconds * 1e9 / (double) samples;
    state.counters["x_realtime"] = (double) samples / rate / seconds;
}

} // namespace

BENCHMARK_CAPTURE(processorBlocks, default_patch, Play::chords)->MinTime(2.0);
BENCHMARK_CAPTURE(processorBlocks, worst_case, Play::worstChords)->MinTime(2.0);
BENCHMARK_CAPTURE(processorBlocks, step_sequencer, Play::sequencer)->MinTime(2.0);
