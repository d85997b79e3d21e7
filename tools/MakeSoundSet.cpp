// zendrel-make-sound-set: the factory sounds' source files (presets/sounds/*.sound, source/sounds/SoundFile.h)
// written as one set file, the kind EXPORT SET writes and IMPORT reads. The build runs it; the set it
// writes is compiled into the plug-in for ADD STARTER SOUNDS and becomes the hosts' presets.
//
//   zendrel-make-sound-set SOUND_FOLDER OUTPUT.zendlbank --name SET_NAME [--patches FOLDER]
//
// With --patches every sound is also written as its own patch file (for zendrel-render --state).
// The output depends on the sound files alone: the ids the set carries are made from the names, so the
// same sources give the same bytes on every machine (IMPORT gives every set and preset new ids anyway).
// Before it is written the set is imported into a throw-away library, which checks it and every patch
// as IMPORT does.

#include "presets/PresetLibrary.h"
#include "presets/SafeXml.h"
#include "sounds/SoundFile.h"

#include <iostream>

namespace
{
int fail(const juce::String& message)
{
    std::cerr << "zendrel-make-sound-set: " << message << std::endl;
    return 1;
}

// 32 hex digits, as a library's own ids are; unique within the set because the names are.
juce::String idOf(const juce::String& kind, const juce::String& name)
{
    const auto half = [](const juce::String& text)
    { return juce::String::toHexString((juce::int64) text.hashCode64()).paddedLeft('0', 16); };
    return half(kind + "\n" + name) + half(name + "\n" + kind);
}

const char* const usage =
    "usage: zendrel-make-sound-set SOUND_FOLDER OUTPUT.zendlbank --name SET_NAME [--patches FOLDER]";
} // namespace

int main(int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;

    const auto here = juce::File::getCurrentWorkingDirectory();
    juce::File soundFolder, output, patchFolder;
    juce::String setName;
    for (int i = 1; i < argc; ++i)
    {
        const auto arg = zendl::stringFromOutside(argv[i]);
        if (arg == "--patches" && i + 1 < argc)
            patchFolder = here.getChildFile(zendl::stringFromOutside(argv[++i]));
        else if (arg == "--name" && i + 1 < argc)
            setName = zendl::stringFromOutside(argv[++i]).trim();
        else if (soundFolder == juce::File() && !arg.startsWith("-"))
            soundFolder = here.getChildFile(arg);
        else if (output == juce::File() && !arg.startsWith("-"))
            output = here.getChildFile(arg);
        else
            return fail(usage);
    }
    if (output == juce::File() || setName.isEmpty())
        return fail(usage);

    std::string error;
    const auto sources = zendl::sounds::readFolder(soundFolder, error);
    if (sources.empty())
        return fail(error);

    juce::XmlElement set("BANK");
    set.setAttribute("id", idOf("set", setName));
    set.setAttribute("name", setName);
    std::vector<juce::MemoryBlock> patches;
    for (const auto& source : sources)
    {
        const auto name = zendl::stringFromOutside(source.name);
        patches.push_back(zendl::sounds::patchOf(source));
        auto* preset = set.createNewChildElement("PRESET");
        preset->setAttribute("id", idOf("sound", name));
        preset->setAttribute("name", name);
        preset->setAttribute("category", zendl::stringFromOutside(source.category));
        preset->setAttribute("data", patches.back().toBase64Encoding());
        // Read by the hosts' presets (a comment in LV2, the preset's metadata in VST3); a library
        // carries it along unread.
        preset->setAttribute("description", zendl::stringFromOutside(source.description));
    }
    juce::MemoryOutputStream text;
    set.writeTo(text, {});
    const auto bytes = text.getMemoryBlock();

    // IMPORT's own checks, with the processor's check on every patch.
    {
        const juce::TemporaryFile folder;
        if (!folder.getFile().createDirectory())
            return fail("cannot create a temporary folder");
        PresetLibrary library(folder.getFile().getChildFile("Presets.xml"), [](const juce::MemoryBlock& blob)
                              { return zendl::patch::read(blob.getData(), (int) blob.getSize()).has_value(); });
        const auto imported = library.importBank(bytes);
        const auto count = imported.isEmpty() ? 0 : library.presets(imported).size();
        folder.getFile().deleteRecursively();
        if (imported.isEmpty())
            return fail("the set does not import: " + library.lastError);
        if (count != sources.size())
            return fail("the set imports with " + juce::String((int) count) + " of its sounds");
    }

    if (!zendl::replaceFileContent(output, bytes.getData(), bytes.getSize()))
        return fail("cannot write " + output.getFullPathName());

    if (patchFolder != juce::File())
    {
        if (!patchFolder.createDirectory())
            return fail("cannot create " + patchFolder.getFullPathName());
        for (size_t i = 0; i < sources.size(); ++i)
        {
            const auto file = patchFolder.getChildFile(
                juce::String((int) i + 1).paddedLeft('0', 3) + " " +
                juce::File::createLegalFileName(zendl::stringFromOutside(sources[i].name)) + ".zendl");
            if (!file.replaceWithData(patches[i].getData(), patches[i].getSize()))
                return fail("cannot write " + file.getFullPathName());
        }
    }
    std::cout << sources.size() << " sounds -> " << output.getFullPathName() << "\n";
    return 0;
}
