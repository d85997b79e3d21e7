// Fuzzes the patch reader with arbitrary bytes. Whatever it accepts must also survive a write and a
// read unchanged, since hosts and the preset library store exactly what is written, and a processor
// must accept exactly what the reader accepts and save, once loaded, exactly what the codec writes.

#include "plugin/PatchCodec.h"
#include "plugin/PluginProcessor.h"

#include <cstdlib>
#include <cstring>

namespace
{
struct Instances
{
    juce::ScopedJuceInitialiser_GUI juce;
    ZendlProcessor loaded;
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

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

float valueOf(const juce::ValueTree& parameters, int index)
{
    return (float) parameters.getChildWithProperty("id", juce::String(zendl::controls[(size_t) index].id)).getProperty("value");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 1048576 + 16)
        return 0;
    namespace patch = zendl::patch;
    const auto decoded = patch::read(data, (int) size);
    auto& in = instances();
    if (in.loaded.loadPatchData(data, (int) size, false) != decoded.has_value())
        fault("the processor and the reader disagree");
    if (!decoded.has_value())
        return 0;

    const auto* options = decoded->options.has_value() ? &*decoded->options : nullptr;
    const auto saved = patch::write(decoded->sound, options, false);
    const auto reread = patch::read(saved.getData(), (int) saved.getSize());
    if (!reread.has_value())
        fault("a written patch does not read again");

    const auto& a = decoded->sound;
    const auto& b = reread->sound;
    for (int i = 0; i < zendl::numControls; ++i)
        if (!sameBits(valueOf(a.parameters, i), valueOf(b.parameters, i)))
            fault("a parameter changed on the round trip");
    if (a.steps != b.steps)
        fault("a step changed on the round trip");
    if (a.numTracks != b.numTracks)
        fault("a motion track was lost or added on the round trip");
    for (int t = 0; t < a.numTracks; ++t)
    {
        if (a.tracks[(size_t) t].parameter != b.tracks[(size_t) t].parameter)
            fault("a motion track moved on the round trip");
        for (size_t s = 0; s < a.tracks[(size_t) t].values.size(); ++s)
            if (!sameBits(a.tracks[(size_t) t].values[s], b.tracks[(size_t) t].values[s]))
                fault("a motion value changed on the round trip");
    }
    if (a.name != b.name)
        fault("the name changed on the round trip");
    const patch::Options expected = options != nullptr ? *options : patch::Options{};
    if (!reread->options.has_value() || reread->options->followTransport != expected.followTransport
        || reread->options->highQualityOscillators != expected.highQualityOscillators)
        fault("the options changed on the round trip");
    if (patch::write(b, options, false) != saved)
        fault("writing the reread patch gives different bytes");

    // The processor plays what the reader read: loaded, it saves the very bytes the codec writes.
    if (!in.loaded.loadPatchData(data, (int) size, true))
        fault("checking and loading disagree");
    juce::MemoryBlock held;
    in.loaded.getPatchData(held);
    if (held != patch::write(a, nullptr, false))
        fault("the loaded processor saves other bytes than the codec writes");
    return 0;
}
