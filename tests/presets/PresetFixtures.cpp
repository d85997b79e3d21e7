/*
 * Builds the patches, library documents and scratch files that the preset tests run on. makePatch
 * draws its values from a seeded generator and hands the XML to wrapPatchXml, which puts an
 * eight-byte header before the text; acceptsZendlPatch reads that layout back. makeLibrary spreads
 * such patches over its sets through addPreset, and documentBytes and writeBytes bring a document
 * to disk. Equal arguments give makePatch equal blobs, so a test can compare stored data with a
 * newly made patch, while makeLibrary draws new preset ids on each call.
 */
#include "PresetFixtures.h"

#include "presets/SafeXml.h"

namespace presetfixtures
{
namespace
{
constexpr juce::uint32 binaryXmlMagic = 0x21324356;
constexpr int parameterCount = 49;

juce::String parameterId(int index)
{
    return "parameter" + juce::String(index).paddedLeft('0', 2);
}
} // namespace

juce::MemoryBlock wrapPatchXml(const juce::XmlElement& document)
{
    juce::MemoryBlock blob;
    {
        // The stream keeps spare room in the block while it is open. Its destructor trims the
        // block to the bytes written, so this scope must close before getSize() is read.
        juce::MemoryOutputStream out(blob, false);
        out.writeInt((int) binaryXmlMagic);
        out.writeInt(0);
        document.writeTo(out, juce::XmlElement::TextFormat().singleLine());
        out.writeByte(0);
    }
    // The text length, little-endian like the rest of the header.
    const auto length = (juce::uint32) blob.getSize() - 9;
    // Nine bytes are not text: the eight of the header and the terminating zero. A text of 300
    // bytes, 0x12C, makes bytes 4 to 7 read 2C 01 00 00.
    auto* bytes = static_cast<juce::uint8*>(blob.getData());
    for (int i = 0; i < 4; ++i)
        bytes[4 + i] = (juce::uint8)(length >> (8 * i));
    return blob;
}

juce::MemoryBlock makePatch(int seed, int motionTracks)
{
    juce::Random random(seed + 1);
    juce::XmlElement root("ZENDL");
    for (int i = 0; i < parameterCount; ++i)
    {
        auto* param = root.createNewChildElement("PARAM");
        param->setAttribute("id", parameterId(i));
        // Plain values as a host state holds them: floats widened to double, written in full.
        param->setAttribute("value", juce::var((double) (random.nextFloat() * 100.0f)).toString());
    }

    auto* sequence = root.createNewChildElement("SEQUENCE");
    for (int step = 0; step < 16; ++step)
    {
        // About two steps in three get a low byte from 37 to 84 and a second byte from 1 to 63;
        // the rest keep the bare constant. The smallest draws give 0x4600000000000125.
        juce::uint64 word = 0x4600000000000000ull;
        if (random.nextInt(3) != 0)
            word |= (juce::uint64)(36 + random.nextInt(48) + 1) | ((juce::uint64)(1 + random.nextInt(63)) << 8);
        sequence->createNewChildElement("STEP")->setAttribute("data", juce::String::toHexString((juce::int64) word));
    }

    // Drawn last, so motionTracks does not alter the parameters and steps that a seed gives.
    auto* motions = root.createNewChildElement("MOTIONS");
    for (int track = 0; track < motionTracks; ++track)
    {
        auto* trackElement = motions->createNewChildElement("TRACK");
        // Tracks 0 to 3 take parameter00, 03, 06 and 09. Up to 17 tracks stay within the 49 ids,
        // as 16 * 3 = 48.
        trackElement->setAttribute("parameter", parameterId(track * 3));
        for (int step = 0; step < 16; ++step)
            trackElement->createNewChildElement("VALUE")->setAttribute(
                "value", juce::var((double) random.nextFloat()).toString());
    }
    return wrapPatchXml(root);
}

bool acceptsZendlPatch(const juce::MemoryBlock& blob)
{
    // More than eight bytes must be there before both header words can be read.
    if (blob.getSize() <= 8 || juce::ByteOrder::littleEndianInt(blob.getData()) != binaryXmlMagic)
        return false;
    const auto length = (std::size_t) juce::ByteOrder::littleEndianInt(juce::addBytesToPointer(blob.getData(), 4));
    // The header's length is a mere claim, so the bytes present cap it: a blob of 20 bytes
    // claiming 5000 gives the parser 12.
    auto xml = zendl::parseXmlSafely(juce::addBytesToPointer(blob.getData(), 8), juce::jmin(blob.getSize() - 8, length),
                                     zendl::XmlLimits{ 8, 10000, 8 });
    return xml != nullptr && xml->hasTagName("ZENDL");
}

juce::XmlElement* addPreset(juce::XmlElement& set, const juce::String& id, const juce::String& name,
                            const juce::String& category, const juce::MemoryBlock& patch)
{
    auto* preset = set.createNewChildElement("PRESET");
    preset->setAttribute("id", id);
    preset->setAttribute("name", name);
    preset->setAttribute("category", category);
    preset->setAttribute("data", patch.toBase64Encoding());
    return preset;
}

std::unique_ptr<juce::XmlElement> makeLibrary(int presetCount, int extraSets)
{
    auto library = std::make_unique<juce::XmlElement>("ZENDL_LIBRARY");
    library->setAttribute("version", 1);
    juce::Array<juce::XmlElement*> sets;
    auto addSet = [&](const juce::String& id, const juce::String& name)
    {
        auto* set = library->createNewChildElement("BANK");
        set->setAttribute("id", id);
        set->setAttribute("name", name);
        sets.add(set);
    };
    addSet("factory", "Factory");
    addSet("user", "User");
    for (int i = 1; i <= extraSets; ++i)
        addSet(juce::Uuid().toString(), "Set " + juce::String(i));

    const juce::StringArray categories{ "Bass", "Lead", "Pad", "Keys", "Pluck", "Arp", "Sequence", "FX", "Other" };
    for (int i = 0; i < presetCount; ++i)
        addPreset(*sets[i % sets.size()], juce::Uuid().toString(), "Preset " + juce::String(i + 1),
                  categories[i % categories.size()], makePatch(i, i % 3 == 0 ? 4 : 0));
    return library;
}

juce::MemoryBlock documentBytes(const juce::XmlElement& document)
{
    juce::MemoryOutputStream out;
    document.writeTo(out, {});
    return out.getMemoryBlock();
}

bool writeBytes(const juce::File& file, const juce::MemoryBlock& bytes)
{
    if (bytes.isEmpty()) // replaceWithData would delete the file instead
        return file.deleteFile() && file.create().wasOk();
    return file.replaceWithData(bytes.getData(), bytes.getSize());
}

juce::MemoryBlock readBytes(const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData(bytes);
    return bytes;
}

// Named by a fresh UUID: a name merely unused when asked for could be taken by a test running in
// another process at the same moment, and the two would then share a library file.
ScratchFolder::ScratchFolder() :
    path(juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("zendl-presets-" + juce::Uuid().toString()))
{
    path.createDirectory();
}

ScratchFolder::~ScratchFolder()
{
    path.deleteRecursively();
}

} // namespace presetfixtures
