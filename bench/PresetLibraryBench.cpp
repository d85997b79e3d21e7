// The preset library with 1,000 presets of realistic size (49 parameters, 16 steps, every third
// preset with four motion tracks): about 5 MB of library file. Every change reads, checks and writes
// all of it, so these figures are what a user with a large library waits for on each click.

#include "PresetFixtures.h"

#include <benchmark/benchmark.h>

using namespace presetfixtures;

namespace
{

constexpr int libraryPresets = 1000;

struct BenchLibrary
{
    BenchLibrary() { writeBytes(file, documentBytes(*makeLibrary(libraryPresets, 3))); }

    ScratchFolder folder;
    juce::File file = folder.path.getChildFile("Presets.xml");
};

BenchLibrary& benchLibrary()
{
    static BenchLibrary library;
    return library;
}

// Opening a library: the first read validates every preset.
void firstRead(benchmark::State& state)
{
    const auto& file = benchLibrary().file;
    for (auto _ : state)
    {
        PresetLibrary library(file, acceptsZendlPatch);
        benchmark::DoNotOptimize(library.lastError);
    }
    state.counters["fileMB"] = (double) file.getSize() / 1.0e6;
}

// Reading again, as every transaction does: unchanged data texts keep their verdicts.
void reload(benchmark::State& state)
{
    PresetLibrary library(benchLibrary().file, acceptsZendlPatch);
    for (auto _ : state)
        if (!library.reload())
            state.SkipWithError("reload failed");
}

// One save over an existing preset with new data, the library staying at 1,000 presets.
void save(benchmark::State& state)
{
    PresetLibrary library(benchLibrary().file, acceptsZendlPatch);
    const auto target = library.presets("user").front();
    const juce::MemoryBlock patches[] = { makePatch(5000, 4), makePatch(5001, 4) };
    int n = 0;
    for (auto _ : state)
        if (library.save(target.id, "user", target.name, "Lead", patches[n++ % 2]).isEmpty())
            state.SkipWithError(("save failed: " + library.lastError).toRawUTF8());
}

// The validator alone over every preset, for comparison with a first read.
void validateAll(benchmark::State& state)
{
    PresetLibrary library(benchLibrary().file, acceptsZendlPatch);
    std::vector<juce::MemoryBlock> patches;
    for (const auto& preset : library.presets({}))
        patches.push_back(library.data(preset.id));
    for (auto _ : state)
        for (const auto& patch : patches)
            benchmark::DoNotOptimize(acceptsZendlPatch(patch));
}

} // namespace

BENCHMARK(firstRead)->Unit(benchmark::kMillisecond);
BENCHMARK(reload)->Unit(benchmark::kMillisecond);
BENCHMARK(save)->Unit(benchmark::kMillisecond);
BENCHMARK(validateAll)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
