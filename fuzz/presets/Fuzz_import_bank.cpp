// Set-file import on arbitrary bytes. A set that imports must export and import again, and the
// library holding it must read back.

#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto file = fuzzLibraryFile("Presets.xml");
    file.deleteFile();
    PresetLibrary library(file, presetfixtures::acceptsZendlPatch);

    const auto id = library.importBank(juce::MemoryBlock(data, size));
    if (id.isEmpty())
    {
        if (library.lastError != "This is not a valid Zendrel preset set." &&
            library.lastError != "The set is too large.")
            propertyBroken("an import failed for a reason other than the set file");
        return 0;
    }

    if (library.importBank(library.exportBank(id)).isEmpty())
        propertyBroken("an imported set does not import again after export");
    PresetLibrary reread(file, presetfixtures::acceptsZendlPatch);
    if (reread.lastError.isNotEmpty() || reread.banks().size() != 4)
        propertyBroken("the library with imported sets does not read back");
    return 0;
}
