#include "StateFile.h"

#include "PluginProcessor.h"

#include <cstring>

namespace zendl::state
{

std::optional<juce::MemoryBlock> ofVstPreset(const juce::MemoryBlock& file)
{
    // "VST3", the format version, the class ID in 32 hex digits, the chunk list's offset; the list is
    // "List", a count and per chunk its ID, offset and size (all little-endian).
    const auto* bytes = static_cast<const char*>(file.getData());
    const auto size = (juce::int64) file.getSize();
    constexpr juce::int64 headerBytes = 4 + 4 + 32 + 8;
    if (size < headerBytes || std::memcmp(bytes, "VST3", 4) != 0)
        return std::nullopt;
    const auto list = (juce::int64) juce::ByteOrder::littleEndianInt64(bytes + 40);
    if (list < headerBytes || list > size - 8 || std::memcmp(bytes + list, "List", 4) != 0)
        return std::nullopt;
    const auto count = (juce::int64) juce::ByteOrder::littleEndianInt(bytes + list + 4);
    constexpr juce::int64 entryBytes = 4 + 8 + 8;
    if (count < 0 || count > (size - list - 8) / entryBytes)
        return std::nullopt;
    for (juce::int64 i = 0; i < count; ++i)
    {
        const auto* entry = bytes + list + 8 + i * entryBytes;
        const auto offset = (juce::int64) juce::ByteOrder::littleEndianInt64(entry + 4);
        const auto length = (juce::int64) juce::ByteOrder::littleEndianInt64(entry + 12);
        if (std::memcmp(entry, "Comp", 4) != 0)
            continue;
        if (offset < headerBytes || length <= 0 || offset > list || length > list - offset)
            return std::nullopt;
        return juce::MemoryBlock(bytes + offset, (size_t) length);
    }
    return std::nullopt;
}

std::optional<juce::MemoryBlock> readFile(const juce::File& file, juce::String& error)
{
    juce::MemoryBlock data;
    if (!file.existsAsFile() || !file.loadFileAsData(data))
    {
        error = "cannot read the state file " + file.getFullPathName();
        return std::nullopt;
    }
    if (file.hasFileExtension("vstpreset"))
    {
        auto state = ofVstPreset(data);
        if (!state)
            error = "not a well-formed .vstpreset file: " + file.getFullPathName();
        return state;
    }
    return data;
}

juce::String refusal(const juce::MemoryBlock& state, const juce::File& file)
{
    // An empty file is a state too, and one the processor refuses; it gets words of its own, since
    // "not a valid patch" would send the reader looking inside a file with nothing in it.
    if (state.isEmpty())
        return "the state file is empty, refused: " + file.getFullPathName();
    ZendlProcessor checker;
    if (!checker.loadPatchData(state.getData(), (int) state.getSize(), false))
        return "the state file was refused (not a valid Zendrel patch): " + file.getFullPathName();
    return {};
}

} // namespace zendl::state
