#pragma once

#include "presets/PresetLibrary.h"

#include <juce_core/juce_core.h>

// Patch blobs, library files and set files made to measure, shared by the preset tests, the
// benchmark and the fuzzing seed writer.
namespace presetfixtures
{

// A patch blob shaped like the processor's: JUCE's binary-wrapped XML (magic number, text length,
// single-line text, terminating zero) with root "ZENDL", 49 "PARAM" children, a "SEQUENCE" of 16
// "STEP" and a "MOTIONS" holding `motionTracks` tracks of 16 "VALUE". `seed` varies the values.
juce::MemoryBlock makePatch(int seed, int motionTracks = 0);

// Wraps any document the way makePatch does, for blobs with a foreign root.
juce::MemoryBlock wrapPatchXml(const juce::XmlElement& document);

// Stands in for the processor's check-only load: accepts a binary-wrapped document whose root is
// "ZENDL". Parses through the same guard as the store, so it is safe on hostile bytes.
bool acceptsZendlPatch(const juce::MemoryBlock& blob);

// A library document as the store writes it: the built-in sets, then `extraSets` sets named
// "Set 1", "Set 2" ..., and `presetCount` presets spread over all of them in turn, every third one
// with four motion tracks.
std::unique_ptr<juce::XmlElement> makeLibrary(int presetCount, int extraSets = 0);

// One "PRESET" element with the given attributes and the patch's data.
juce::XmlElement* addPreset(juce::XmlElement& set, const juce::String& id, const juce::String& name,
                            const juce::String& category, const juce::MemoryBlock& patch);

// The document's text in the store's format (XML declaration, indented), as bytes.
juce::MemoryBlock documentBytes(const juce::XmlElement& document);

bool writeBytes(const juce::File& file, const juce::MemoryBlock& bytes);
juce::MemoryBlock readBytes(const juce::File& file);

// A fresh folder under the temporary folder, removed with everything in it.
struct ScratchFolder
{
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    juce::File path;
};

} // namespace presetfixtures
