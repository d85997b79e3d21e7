// Fuzzes the patch loader with arbitrary bytes. Whatever it accepts must also survive a save and a
// reload unchanged, since hosts and the preset library store exactly what the processor writes.

#include "plugin/PluginProcessor.h"

#include <cstdlib>
#include <cstring>

namespace
{
struct Instances
{
    juce::ScopedJuceInitialiser_GUI juce;
    ZendlProcessor loaded, reloaded;
};

Instances& instances()
{
    static Instances shared;
    return shared;
}

[[noreturn]] void fault(const char* what)
{
    std::fprintf(stderr, "patch fuzzer: %s\n", what);
    std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 1048576 + 16)
        return 0;
    auto& in = instances();
    const bool valid = in.loaded.loadPatchData(data, (int) size, false);
    if (in.loaded.loadPatchData(data, (int) size, true) != valid)
        fault("checking and loading disagree");
    if (!valid)
        return 0;

    juce::MemoryBlock saved;
    in.loaded.getStateInformation(saved);
    if (!in.reloaded.loadPatchData(saved.getData(), (int) saved.getSize(), true))
        fault("a saved patch does not load again");

    for (size_t i = 0; i < zendl::controls.size(); ++i)
        if (in.loaded.rawValues[i]->load() != in.reloaded.rawValues[i]->load())
            fault("a parameter changed on the round trip");
    for (size_t s = 0; s < in.loaded.sequencer.steps.size(); ++s)
        if (in.loaded.sequencer.steps[s].load() != in.reloaded.sequencer.steps[s].load())
            fault("a step changed on the round trip");
    for (size_t t = 0; t < in.loaded.motion.tracks.size(); ++t)
    {
        const auto& a = in.loaded.motion.tracks[t];
        const auto& b = in.reloaded.motion.tracks[t];
        if (a.parameter.load() != b.parameter.load())
            fault("a motion track moved on the round trip");
        for (size_t s = 0; a.parameter.load() >= 0 && s < a.values.size(); ++s)
            if (a.values[s].load() != b.values[s].load())
                fault("a motion value changed on the round trip");
    }

    juce::MemoryBlock savedAgain;
    in.reloaded.getStateInformation(savedAgain);
    if (savedAgain != saved)
        fault("saving the reloaded patch gives different bytes");
    return 0;
}
