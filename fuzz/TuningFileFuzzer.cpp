// Fuzzes a tuning's whole road from a file's bytes: chosen in the window ("Load tuning..."), kept by the
// instance, written into the host's state and restored by another instance. The first two bytes give
// the scale file's length (little-endian); the rest after it, if any, is a keyboard mapping file.
// Whatever the bytes, nothing may write out of bounds, the display must show well-formed text, and an
// accepted tuning must come back whole with the rest of the sound.
#include "plugin/PluginProcessor.h"
#include "text/OutsideText.h"
#include "window/ZendlEditor.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
constexpr float markedCutoffHz = 1234.0f;

struct Instances
{
    juce::ScopedJuceInitialiser_GUI juce;
    ZendlProcessor player;
    ZendlProcessor restored;
    ZendlEditor editor{ player };
    juce::TemporaryFile folder;
    juce::File scale, mapping;

    Instances()
    {
        folder.getFile().createDirectory();
        scale = folder.getFile().getChildFile("tuning.scl");
        mapping = folder.getFile().getChildFile("tuning.kbm");
        auto* cutoff = player.parameters.getParameter("cutoff");
        cutoff->setValueNotifyingHost(cutoff->convertTo0to1(markedCutoffHz));
    }
    ~Instances() { folder.getFile().deleteRecursively(); }
};

Instances& instances()
{
    static Instances shared;
    return shared;
}

[[noreturn]] void fault(const char* what)
{
    std::fprintf(stderr, "tuning file fuzzer: %s\n", what);
    std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::size_t scaleBytes = std::min<std::size_t>((std::size_t) data[0] | ((std::size_t) data[1] << 8), size - 2);
    const char* bytes = reinterpret_cast<const char*>(data) + 2;
    const std::string scale(bytes, scaleBytes), mapping(bytes + scaleBytes, size - 2 - scaleBytes);

    auto& in = instances();
    const auto before = in.player.tuningFiles();
    if (!in.scale.replaceWithData(scale.data(), scale.size()))
        fault("cannot write the scale file");
    juce::Array<juce::File> chosen{ in.scale };
    if (!mapping.empty())
    {
        if (!in.mapping.replaceWithData(mapping.data(), mapping.size()))
            fault("cannot write the mapping file");
        chosen.add(in.mapping);
    }

    const bool accepted = in.editor.loadTuningFiles(chosen);
    if (!zendl::text::isUtf8(in.editor.displayText().toStdString()))
        fault("the display shows text that is not well-formed UTF-8");
    const auto kept = in.player.tuningFiles();
    if (!accepted)
    {
        if (kept != before)
            fault("a refused tuning changed the one in use");
        return 0;
    }
    if (kept.first != zendl::text::fromOutside(scale) || kept.second != zendl::text::fromOutside(mapping))
        fault("the instance did not keep the files' text as UTF-8");

    juce::MemoryBlock state;
    in.player.getStateInformation(state);
    in.restored.setStateInformation(state.getData(), (int) state.getSize());
    if (in.restored.tuningFiles() != kept)
        fault("the state did not carry the tuning whole");
    if (std::abs(in.restored.parameters.getParameter("cutoff")->convertFrom0to1(
                     in.restored.parameters.getParameter("cutoff")->getValue())
                 - markedCutoffHz)
        > 0.01f)
        fault("the state with this tuning did not restore the sound");
    juce::MemoryBlock again;
    in.restored.getStateInformation(again);
    if (again != state)
        fault("the restored instance saves other bytes");
    return 0;
}
