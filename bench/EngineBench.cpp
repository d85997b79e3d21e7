// Cost of one engine sample with four held voices, for the default patch, a worst case and the delay,
// arpeggiator and four-voice modes, on the vectorised lanes (the widest instruction set here) and, for
// comparison in the same run, on the scalar reference. Counters: ns_per_sample and x_realtime (at
// 48 kHz, one core, thread CPU time).
//
// ZENDL_LANE_TARGET=AVX2 (any name widestLaneTarget gives) caps the instruction set, e.g. under
// valgrind, which does not run AVX-512.
#include "engine/Engine.h"

#include "ThreadClock.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace
{

constexpr double rate = 48000.0;
constexpr int samplesPerIteration = 480;

using zendl::bench::threadSeconds;

enum Patch
{
    defaultPatch,
    worstCase,
    defaultWithDelay,
    worstWithDelay,
    arpeggiator,
    unison,
    chords, // the default patch playing a chord every 2 s, held 1.5 s: every envelope stage in turn
    expressive // the default patch's four notes each on its own MPE channel, pressed (vibrato) and slid
};

// The chords of the processor and hosted benchmarks; `position` is in samples.
void playChords(zendl::Engine& e, long position)
{
    static const int chordNotes[][4] = {{48, 55, 60, 64}, {45, 52, 57, 60}, {41, 48, 53, 57}, {43, 50, 55, 59}};
    const long period = (long) rate * 2, held = (long) (rate * 1.5);
    const long phase = position % period;
    const auto& notes = chordNotes[(position / period) % 4];
    if (phase == 0)
        for (int note : notes)
            e.noteOn(note, 0.8f, 1);
    if (phase == held)
        for (int note : notes)
            e.noteOff(note, 1);
}

// Both oscillators triangle (the longest harmonic series), sync + ring + cross modulation (four times
// oversampled), 4-pole filter, LFO to pitch (pitch recomputed every sample) and noise.
void makeWorst(zendl::Engine& e)
{
    e.wave1 = e.wave2 = 1;
    e.sync = 1;
    e.ring = 1;
    e.crossMod = 0.4f;
    e.poles = 1;
    e.lfoTarget = 2;
    e.lfoDepth = 0.5f;
    e.lfoRate = 5.0f;
    e.noise = 0.2f;
}

void makeDelay(zendl::Engine& e)
{
    e.delayRouting = 2;
    e.delayMix = 0.35f;
    e.delayHighPass = 200.0f;
    e.delayFeedback = 0.5f;
}

// The measured work, kept out of line so that a profiler can count it alone, e.g.
// valgrind --tool=callgrind --toggle-collect='*renderBlock*' zendl_bench --benchmark_filter=fixed_worst_case/
#if defined(_MSC_VER)
__declspec(noinline)
#else
[[gnu::noinline]]
#endif
float renderBlock(zendl::Engine& e)
{
    // Two stretches, as the processor renders between events in a host's blocks of a few hundred.
    static float out[samplesPerIteration];
    e.render(out, samplesPerIteration / 2);
    e.render(out + samplesPerIteration / 2, samplesPerIteration / 2);
    float sum = 0.0f;
    for (float s : out)
        sum += s;
    return sum;
}

void engineSample(benchmark::State& state, Patch patch, zendl::LanePath path = zendl::LanePath::widest,
                  bool highQuality = false)
{
    static const bool capped = [] {
        const char* name = std::getenv("ZENDL_LANE_TARGET");
        if (name != nullptr && !zendl::capLaneTarget(name))
            std::fprintf(stderr, "ZENDL_LANE_TARGET: %s is not available here\n", name);
        return name != nullptr;
    }();
    (void) capped;
    state.SetLabel(std::string(path == zendl::LanePath::scalar ? "scalar" : zendl::widestLaneTarget())
                   + (highQuality ? ", high-quality oscillators" : ""));

    zendl::Engine e;
    e.lanePath = path;
    e.highQualityOscillators = highQuality;
    e.prepare(rate);
    if (patch == worstCase || patch == worstWithDelay)
        makeWorst(e);
    if (patch == defaultWithDelay || patch == worstWithDelay)
        makeDelay(e);
    if (patch == arpeggiator)
        e.voiceMode = 6;
    if (patch == unison)
        e.voiceMode = 2;
    if (patch == expressive)
        e.expressionMaster = 1;
    e.reset();
    if (patch == expressive)
        for (int channel = 2; channel <= 5; ++channel)
        {
            e.channelPressure[(size_t) (channel - 1)] = 0.5f;
            e.channelSlide[(size_t) (channel - 1)] = 0.25f;
        }
    if (patch != chords)
    {
        int channel = 1;
        for (int note : {48, 55, 60, 64})
            e.noteOn(note, 0.9f, patch == expressive ? ++channel : 1, patch == expressive);
        for (int i = 0; i < (int) rate; ++i) // one second: envelopes reach their sustain
            e.sample();
    }

    float sink = 0.0f;
    long position = 0;
    const double begin = threadSeconds();
    for (auto _ : state)
    {
        if (patch == chords)
            playChords(e, position);
        position += samplesPerIteration;
        sink += renderBlock(e);
        benchmark::DoNotOptimize(sink);
    }
    const double seconds = threadSeconds() - begin;
    const double samples = (double) state.iterations() * samplesPerIteration;
    state.counters["ns_per_sample"] = seconds * 1e9 / samples;
    state.counters["x_realtime"] = samples / rate / seconds;
}

} // namespace

BENCHMARK_CAPTURE(engineSample, default_patch, defaultPatch);
BENCHMARK_CAPTURE(engineSample, worst_case, worstCase);
BENCHMARK_CAPTURE(engineSample, default_delay, defaultWithDelay);
BENCHMARK_CAPTURE(engineSample, worst_delay, worstWithDelay);
BENCHMARK_CAPTURE(engineSample, arpeggiator, arpeggiator);
BENCHMARK_CAPTURE(engineSample, unison, unison);
BENCHMARK_CAPTURE(engineSample, chords, chords);
BENCHMARK_CAPTURE(engineSample, expressive, expressive);
BENCHMARK_CAPTURE(engineSample, default_patch_high, defaultPatch, zendl::LanePath::widest, true);
BENCHMARK_CAPTURE(engineSample, worst_case_high, worstCase, zendl::LanePath::widest, true);
BENCHMARK_CAPTURE(engineSample, chords_high, chords, zendl::LanePath::widest, true);
BENCHMARK_CAPTURE(engineSample, default_patch_scalar, defaultPatch, zendl::LanePath::scalar);
BENCHMARK_CAPTURE(engineSample, worst_case_scalar, worstCase, zendl::LanePath::scalar);

// The same work in a fixed amount (half a second of audio, four arpeggiator steps; for the chords two
// whole chords), for instruction
// counts that compare between builds: --benchmark_filter=fixed under callgrind.
BENCHMARK_CAPTURE(engineSample, fixed_default_patch, defaultPatch)->Iterations(50);
BENCHMARK_CAPTURE(engineSample, fixed_worst_case, worstCase)->Iterations(50);
BENCHMARK_CAPTURE(engineSample, fixed_default_delay, defaultWithDelay)->Iterations(50);
BENCHMARK_CAPTURE(engineSample, fixed_worst_delay, worstWithDelay)->Iterations(50);
BENCHMARK_CAPTURE(engineSample, fixed_arpeggiator, arpeggiator)->Iterations(50);
BENCHMARK_CAPTURE(engineSample, fixed_unison, unison)->Iterations(50);
BENCHMARK_CAPTURE(engineSample, fixed_chords, chords)->Iterations(400); // two chords, 4 s
BENCHMARK_CAPTURE(engineSample, fixed_default_patch_high, defaultPatch, zendl::LanePath::widest, true)->Iterations(50);
BENCHMARK_CAPTURE(engineSample, fixed_worst_case_high, worstCase, zendl::LanePath::widest, true)->Iterations(50);
BENCHMARK_CAPTURE(engineSample, fixed_chords_high, chords, zendl::LanePath::widest, true)->Iterations(400);
BENCHMARK_CAPTURE(engineSample, fixed_default_patch_scalar, defaultPatch, zendl::LanePath::scalar)->Iterations(50);
BENCHMARK_CAPTURE(engineSample, fixed_worst_case_scalar, worstCase, zendl::LanePath::scalar)->Iterations(50);
