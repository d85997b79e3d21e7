// Writes the starting corpora: real library files and set files as the store writes them, small
// enough for the fuzzers' input limit. Usage: zendl_fuzz_seed_writer <library-folder> <set-folder>

#include "PresetFixtures.h"

#include <iostream>

using namespace presetfixtures;

namespace
{
// Legal but unusual content: escaped characters, non-ASCII names, a comment, content carried inside
// a preset, an empty category.
std::unique_ptr<juce::XmlElement> unusualLibrary()
{
    auto library = makeLibrary(1);
    auto* set = library->createNewChildElement("BANK");
    set->setAttribute("id", "odd");
    set->setAttribute("name", juce::String::fromUTF8("Caf\xc3\xa9 & <Bar> \"1\" \xe2\x99\xab"));
    auto* preset = addPreset(*set, "odd-1", "Tab\there", "", makePatch(7));
    preset->createNewChildElement("NOTE")->setAttribute("text", "kept as it is");
    addPreset(*set, "odd-2", "  spaced  ", "Pad", makePatch(8, 1));
    library->addChildElement(juce::XmlElement::createTextElement("stray text"));
    return library;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: zendl_fuzz_seed_writer <library-folder> <set-folder>\n";
        return 2;
    }
    const juce::File libraryFolder(juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]));
    const juce::File setFolder(juce::File::getCurrentWorkingDirectory().getChildFile(argv[2]));
    libraryFolder.createDirectory();
    setFolder.createDirectory();

    std::vector<std::unique_ptr<juce::XmlElement>> libraries;
    libraries.push_back(makeLibrary(0));
    libraries.push_back(makeLibrary(3, 1));
    libraries.push_back(unusualLibrary());

    int written = 0;
    for (size_t i = 0; i < libraries.size(); ++i)
    {
        written += writeBytes(libraryFolder.getChildFile("library-" + juce::String((int) i) + ".xml"),
                              documentBytes(*libraries[i]))
                       ? 1
                       : 0;
        int setIndex = 0;
        for (auto* set : libraries[i]->getChildIterator())
            if (set->getNumChildElements() > 0)
                written += writeBytes(setFolder.getChildFile("set-" + juce::String((int) i) + "-" +
                                                             juce::String(setIndex++) + ".zendlbank"),
                                      documentBytes(*set))
                               ? 1
                               : 0;
    }
    std::cout << "wrote " << written << " seed files\n";
    return written > 0 ? 0 : 1;
}
