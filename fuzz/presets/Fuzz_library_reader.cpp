// The library-file reader on arbitrary bytes. Whatever it accepts must also survive our own writer:
// every set exports to a set file that imports again, and a preset saved into the library leaves a
// file that reads back.

#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const auto patch = presetfixtures::makePatch(1, 2);
    const auto file = fuzzLibraryFile("Presets.xml");
    if (!presetfixtures::writeBytes(file, juce::MemoryBlock(data, size)))
        propertyBroken("the fuzz input could not be written");

    PresetLibrary library(file, presetfixtures::acceptsZendlPatch);
    if (library.lastError.isNotEmpty())
        return 0;

    for (const auto& preset : library.presets({}))
        library.data(preset.id);
    for (const auto& set : library.banks())
    {
        library.categories(set.id);
        const auto other = fuzzLibraryFile("Other.xml");
        other.deleteFile();
        PresetLibrary importer(other, presetfixtures::acceptsZendlPatch);
        if (importer.importBank(library.exportBank(set.id)).isEmpty())
            propertyBroken("a set of a readable library does not import");
    }

    if (library.uniquePreset("user", "Fuzzed", {}))
    {
        const auto id = library.save({}, "user", "Fuzzed", "FX", patch);
        if (id.isEmpty())
            propertyBroken("a save into a readable library failed");
        PresetLibrary reread(file, presetfixtures::acceptsZendlPatch);
        if (reread.lastError.isNotEmpty() || !reread.presetNode(id).isValid())
            propertyBroken("the library the store wrote does not read back");
    }
    return 0;
}
