#include "HostFixture.h"
#include "plugin/PatchCodec.h"
#include "presets/SafeXml.h"

#include <cstring>
#include <functional>
#include <map>
#include <vector>

// The starter sounds in the hosts' own preset menus: each LV2 preset of the built bundle and each
// .vstpreset written beside it, loaded the way a host loads them, plays exactly what the same sound
// plays when loaded from the set file as the library loads it, and carries its whole patch. Damaged
// or hand-edited presets change nothing.

namespace
{
struct StarterSound
{
    juce::String name;
    juce::MemoryBlock patch; // the set's patch blob, as the library hands it to the processor
};

std::vector<StarterSound> starterSounds()
{
    std::vector<StarterSound> sounds;
    const auto set = juce::parseXML(juce::File(zendl::test::starterSet));
    if (set == nullptr)
        return sounds;
    for (const auto* preset : set->getChildIterator())
    {
        StarterSound sound{ preset->getStringAttribute("name"), {} };
        sound.patch.fromBase64Encoding(preset->getStringAttribute("data"));
        sounds.push_back(std::move(sound));
    }
    return sounds;
}

juce::File vst3PresetFolder()
{
    return juce::File(zendl::test::vst3Presets);
}

juce::File vstPresetFor(const juce::String& name)
{
    return vst3PresetFolder().getChildFile(juce::File::createLegalFileName(name) + ".vstpreset");
}

// JUCE's loader for .vstpreset files (deprecated in favour of the extensions visitor, which reaches
// the same loader through the instance).
bool loadVstPreset(juce::AudioPluginInstance& instance, const juce::MemoryBlock& file)
{
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE("-Wdeprecated-declarations")
    return juce::VST3PluginFormat::setStateFromVSTPresetFile(&instance, file);
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE
}

int programNamed(juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (int i = 0; i < instance.getNumPrograms(); ++i)
        if (instance.getProgramName(i) == name)
            return i;
    return -1;
}

// Chords held and released, long enough for envelopes, echoes and an arpeggio to show.
juce::AudioBuffer<float> play(juce::AudioPluginInstance& instance)
{
    return zendl::host::render(instance, notesAt({ 57, 60, 64 }, 0.02, 0.9), 48000.0, 512, 1.5);
}

// The first sample (on any channel) where two renders differ, or -1.
int firstDifference(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return 0;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (a.getSample(ch, i) != b.getSample(ch, i))
                return i;
    return -1;
}

// The plug-in's own state inside what JUCE's hosting of each format gives: the component state for
// VST3, the text of the state property in the saved LV2 state.
juce::MemoryBlock pluginState(juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock state;
    if (instance.getPluginDescription().pluginFormatName == "VST3")
    {
        zendl::host::getPluginState(instance, state);
        return state;
    }
    instance.getStateInformation(state);
    const auto text = state.toString();
    const auto value = text.fromFirstOccurrenceOf("StateString", false, false);
    juce::MemoryBlock blob;
    blob.fromBase64Encoding(value.fromFirstOccurrenceOf("\"", false, false).upToFirstOccurrenceOf("\"", false, false));
    return blob;
}

// The state as XML text with its name taken out, and the name.
std::pair<juce::String, juce::String> soundAndName(const juce::MemoryBlock& state)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary(state.getData(), (int) state.getSize());
    if (xml == nullptr)
        return {};
    juce::String name;
    if (auto* patch = xml->getChildByName("PATCH"))
    {
        name = patch->getStringAttribute("name");
        xml->removeChildElement(patch, true);
    }
    return { xml->toString(), name };
}

class HostPresets : public ::testing::TestWithParam<Format>
{
};
} // namespace

INSTANTIATE_TEST_SUITE_P(Formats, HostPresets, ::testing::Values(Format::vst3, Format::lv2),
                         [](const auto& test) { return std::string(formatName(test.param)); });

TEST_P(HostPresets, EveryStarterSoundPlaysAsFromTheLibraryWithItsWholePatchAndName)
{
    const auto sounds = starterSounds();
    ASSERT_EQ((int) sounds.size(),
              juce::File(zendl::test::soundFolder).getNumberOfChildFiles(juce::File::findFiles, "*.sound"));

    // The library's load: the set's patch blob, given to the built VST3 as its whole state.
    auto reference = loadBuilt(Format::vst3);
    ASSERT_NE(reference.instance, nullptr) << reference.error;
    auto loaded = loadBuilt(GetParam());
    ASSERT_NE(loaded.instance, nullptr) << loaded.error;
    auto& instance = *loaded.instance;
    // The reference, restored from a patch with no OPTIONS, plays the standard oscillators; a host's
    // preset leaves the instance's option as it is, so this instance plays them too.
    ASSERT_TRUE(zendl::host::setHighQualityOscillators(instance, false));
    if (GetParam() == Format::vst3)
    {
        std::vector<juce::File> files;
        for (const auto& entry : juce::RangedDirectoryIterator(vst3PresetFolder(), false, "*.vstpreset"))
            files.push_back(entry.getFile());
        EXPECT_EQ(files.size(), sounds.size()) << "one file per sound, nothing stale";
    }
    else
        EXPECT_EQ(instance.getNumPrograms(), (int) sounds.size()) << "the sounds, and not JUCE's Init";

    for (const auto& sound : sounds)
    {
        SCOPED_TRACE(sound.name.toStdString());
        ASSERT_TRUE(zendl::host::setPluginState(*reference.instance, sound.patch));
        const auto expected = play(*reference.instance);
        ASSERT_GT(peakOf(expected), 1.0e-3f) << "the sound plays";

        if (GetParam() == Format::vst3)
        {
            juce::MemoryBlock file;
            ASSERT_TRUE(vstPresetFor(sound.name).loadFileAsData(file));
            ASSERT_TRUE(loadVstPreset(instance, file));
        }
        else
        {
            const int program = programNamed(instance, sound.name);
            ASSERT_GE(program, 0);
            instance.setCurrentProgram(program);
        }
        EXPECT_EQ(firstDifference(play(instance), expected), -1);

        // Sequence, motion and every parameter as the library's load leaves them, under the sound's name.
        const auto [heard, name] = soundAndName(pluginState(instance));
        const auto [fromLibrary, unnamed] = soundAndName(pluginState(*reference.instance));
        ASSERT_TRUE(fromLibrary.contains("<SEQUENCE") && fromLibrary.contains("<MOTIONS"));
        EXPECT_EQ(heard, fromLibrary);
        EXPECT_EQ(name, sound.name);
        EXPECT_TRUE(unnamed.isEmpty());
    }
}

namespace
{
// Rewrites the first occurrence of `from` with `to`, of the same length, so every offset and size in
// the file stays as it was and only the content is wrong.
juce::MemoryBlock sameLengthEdit(juce::MemoryBlock bytes, const char* from, const char* to)
{
    const auto length = std::strlen(from);
    EXPECT_EQ(length, std::strlen(to));
    auto* data = static_cast<char*>(bytes.getData());
    for (size_t i = 0; i + length <= bytes.getSize(); ++i)
        if (std::memcmp(data + i, from, length) == 0)
        {
            std::memcpy(data + i, to, length);
            return bytes;
        }
    ADD_FAILURE() << "no " << from << " in the file";
    return bytes;
}

// The last entry of the chunk list is the state's ("Comp"), so the file's last eight bytes are its size.
juce::int64 int64At(const juce::MemoryBlock& bytes, size_t offset)
{
    return (juce::int64) juce::ByteOrder::littleEndianInt64(static_cast<const char*>(bytes.getData()) + offset);
}

void putInt64(juce::MemoryBlock& bytes, size_t offset, juce::int64 value)
{
    value = (juce::int64) juce::ByteOrder::swapIfBigEndian((juce::uint64) value); // the format is little-endian
    bytes.copyFrom(&value, offset, sizeof(value));
}

// One character written over the first character after `key`: the file keeps its length, offsets and
// sizes, and only the content is wrong.
juce::MemoryBlock overwriteAfter(juce::MemoryBlock bytes, const char* key, char replacement)
{
    const auto length = std::strlen(key);
    auto* data = static_cast<char*>(bytes.getData());
    for (size_t i = 0; i + length < bytes.getSize(); ++i)
        if (std::memcmp(data + i, key, length) == 0)
        {
            data[i + length] = replacement;
            return bytes;
        }
    ADD_FAILURE() << "no " << key << " in the file";
    return bytes;
}

struct DamagedPreset
{
    const char* name;
    std::function<juce::MemoryBlock(juce::MemoryBlock)> damage;
};

std::ostream& operator<<(std::ostream& out, const DamagedPreset& c)
{
    return out << c.name;
}

const DamagedPreset damagedVstPresets[] = {
    { "Empty", [](juce::MemoryBlock) { return juce::MemoryBlock(); } },
    { "HeaderOnly", [](juce::MemoryBlock b) { b.setSize(48); return b; } },
    { "CutInTheState", [](juce::MemoryBlock b) { b.setSize(b.getSize() / 2); return b; } },
    { "AnotherPlugInsClass", [](juce::MemoryBlock b) { return sameLengthEdit(b, "5A647231", "5A647232"); } },
    { "ListOffsetPastTheEnd", [](juce::MemoryBlock b) { putInt64(b, 40, (juce::int64) b.getSize() + 100); return b; } },
    { "ChunkSizeCutsTheState",
      [](juce::MemoryBlock b) { putInt64(b, b.getSize() - 8, int64At(b, b.getSize() - 8) / 2); return b; } },
    { "StateRootRenamed", [](juce::MemoryBlock b) { return sameLengthEdit(b, "<ZENDL", "<XENDL"); } },
    // A minus sign over the cutoff's first digit: below the parameter's range.
    { "ParameterOutOfRange", [](juce::MemoryBlock b) { return overwriteAfter(b, "id=\"cutoff\" value=\"", '-'); } },
    { "StepTextDamaged", [](juce::MemoryBlock b) { return overwriteAfter(b, "<STEP data=\"", '!'); } },
    { "StateBytesZeroed",
      [](juce::MemoryBlock b) {
          std::memset(static_cast<char*>(b.getData()) + 56, 0, juce::jmin<size_t>(200, b.getSize() - 56));
          return b;
      } },
};

class DamagedVstPreset : public ::testing::TestWithParam<DamagedPreset>
{
};
} // namespace

INSTANTIATE_TEST_SUITE_P(Files, DamagedVstPreset, ::testing::ValuesIn(damagedVstPresets),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_P(DamagedVstPreset, IsRefusedAndNothingChanges)
{
    juce::MemoryBlock kept, other;
    ASSERT_TRUE(vstPresetFor("Warm Pad").loadFileAsData(kept));
    ASSERT_TRUE(vstPresetFor("Acid Bass").loadFileAsData(other));
    // The edits are made to another sound's file, so a partial load would show.
    const auto damaged = GetParam().damage(other);

    // Two instances with one history, but for the damaged file given to the second.
    auto untouched = loadBuilt(Format::vst3), offered = loadBuilt(Format::vst3);
    ASSERT_NE(untouched.instance, nullptr) << untouched.error;
    ASSERT_NE(offered.instance, nullptr) << offered.error;
    for (auto* instance : { untouched.instance.get(), offered.instance.get() })
    {
        ASSERT_TRUE(loadVstPreset(*instance, kept));
        play(*instance);
    }
    const auto stateBefore = pluginState(*offered.instance);
    loadVstPreset(*offered.instance, damaged); // refused, or read and refused by the plug-in

    EXPECT_TRUE(pluginState(*offered.instance) == stateBefore);
    EXPECT_EQ(firstDifference(play(*offered.instance), play(*untouched.instance)), -1);
}

namespace
{
// A copy of the built LV2 bundle whose "Acid Bass" preset has its state text replaced.
struct EditedBundle
{
    juce::TemporaryFile folder;
    juce::File bundle = folder.getFile().getChildFile("Zendrel.lv2");

    explicit EditedBundle(const std::function<juce::String(const juce::String&)>& edit)
    {
        folder.getFile().createDirectory();
        bundleFor(Format::lv2).copyDirectoryTo(bundle);
        const auto preset = bundle.getChildFile("presets/acid-bass.ttl");
        preset.replaceWithText(edit(preset.loadFileAsString()));
    }
    ~EditedBundle() { folder.getFile().deleteRecursively(); }
};

// The Turtle text with the state literal replaced by `literal` (quotes and type included).
juce::String withStateLiteral(const juce::String& ttl, const juce::String& literal)
{
    const auto before = ttl.upToFirstOccurrenceOf(":StateString> ", true, false);
    const auto after = ttl.fromFirstOccurrenceOf(":StateString> ", false, false).fromFirstOccurrenceOf("\"", false, false)
                           .fromFirstOccurrenceOf("\"", false, false);
    return before + literal + after;
}

// The preset's own state, decoded, edited as text, encoded again.
juce::String withEditedState(const juce::String& ttl, const juce::String& from, const juce::String& to)
{
    const auto text = ttl.fromFirstOccurrenceOf(":StateString> \"", false, false).upToFirstOccurrenceOf("\"", false, false);
    juce::MemoryBlock blob;
    blob.fromBase64Encoding(text);
    auto xml = juce::AudioProcessor::getXmlFromBinary(blob.getData(), (int) blob.getSize());
    if (xml == nullptr)
        return ttl;
    auto edited = xml->toString().replace(from, to);
    juce::MemoryBlock out;
    juce::AudioProcessor::copyXmlToBinary(*juce::parseXML(edited), out);
    return withStateLiteral(ttl, "\"" + out.toBase64Encoding() + "\"");
}

struct DamagedLv2Preset
{
    const char* name;
    std::function<juce::String(const juce::String&)> edit;
};

std::ostream& operator<<(std::ostream& out, const DamagedLv2Preset& c)
{
    return out << c.name;
}

const DamagedLv2Preset damagedLv2Presets[] = {
    { "EmptyText", [](const juce::String& t) { return withStateLiteral(t, "\"\""); } },
    { "NotBase64", [](const juce::String& t) { return withStateLiteral(t, "\"this is no state\""); } },
    { "CutShort", [](const juce::String& t) {
          const auto text = t.fromFirstOccurrenceOf(":StateString> \"", false, false).upToFirstOccurrenceOf("\"", false, false);
          return withStateLiteral(t, "\"" + text.substring(0, text.length() / 2) + "\"");
      } },
    { "AnInteger", [](const juce::String& t) { return withStateLiteral(t, "\"7\"^^<http://www.w3.org/2001/XMLSchema#int>"); } },
    { "RootRenamed", [](const juce::String& t) { return withEditedState(t, "<ZENDL", "<XENDL"); } },
    { "ParameterOutOfRange", [](const juce::String& t) { return withEditedState(t, "id=\"cutoff\" value=\"", "id=\"cutoff\" value=\"-9"); } },
    { "StepRenamed", [](const juce::String& t) { return withEditedState(t, "<STEP ", "<STEPX "); } },
};

class DamagedLv2State : public ::testing::TestWithParam<DamagedLv2Preset>
{
};
} // namespace

INSTANTIATE_TEST_SUITE_P(States, DamagedLv2State, ::testing::ValuesIn(damagedLv2Presets),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_P(DamagedLv2State, IsRefusedAndNothingChanges)
{
    EditedBundle copy(GetParam().edit);
    ASSERT_NE(copy.bundle.getChildFile("presets/acid-bass.ttl").loadFileAsString(),
              bundleFor(Format::lv2).getChildFile("presets/acid-bass.ttl").loadFileAsString());

    // Two instances with one history, but for the damaged preset chosen in the second.
    std::vector<zendl::host::LoadedPlugin> instances;
    for (int i = 0; i < 2; ++i)
    {
        instances.push_back(zendl::host::loadPlugin(copy.bundle, 48000.0, 512));
        auto& loaded = instances.back();
        ASSERT_NE(loaded.instance, nullptr) << loaded.error;
        loaded.instance->enableAllBuses();
        loaded.instance->prepareToPlay(48000.0, 512);
        const int kept = programNamed(*loaded.instance, "Warm Pad");
        ASSERT_GE(kept, 0);
        loaded.instance->setCurrentProgram(kept);
        play(*loaded.instance);
    }
    auto& untouched = *instances[0].instance;
    auto& offered = *instances[1].instance;
    const int damaged = programNamed(offered, "Acid Bass");
    ASSERT_GE(damaged, 0) << "a preset whose state is bad is still listed";
    const auto stateBefore = pluginState(offered);
    ASSERT_GT(stateBefore.getSize(), 0u);

    offered.setCurrentProgram(damaged);
    EXPECT_TRUE(pluginState(offered) == stateBefore);
    EXPECT_EQ(firstDifference(play(offered), play(untouched)), -1);
}

namespace
{
struct SetSound
{
    juce::String name, category, description;
    juce::MemoryBlock patch;
};

std::vector<SetSound> setSounds()
{
    std::vector<SetSound> sounds;
    if (const auto set = juce::parseXML(juce::File(zendl::test::starterSet)))
        for (const auto* preset : set->getChildIterator())
        {
            SetSound sound{ preset->getStringAttribute("name"), preset->getStringAttribute("category"),
                            preset->getStringAttribute("description"), {} };
            sound.patch.fromBase64Encoding(preset->getStringAttribute("data"));
            sounds.push_back(std::move(sound));
        }
    return sounds;
}

// A .vstpreset's chunks by ID, read from its chunk list.
std::map<juce::String, juce::MemoryBlock> chunksOf(const juce::MemoryBlock& file)
{
    std::map<juce::String, juce::MemoryBlock> chunks;
    const auto* data = static_cast<const char*>(file.getData());
    if (file.getSize() < 48 || std::memcmp(data, "VST3", 4) != 0)
        return chunks;
    const auto list = (size_t) int64At(file, 40);
    if (list + 8 > file.getSize() || std::memcmp(data + list, "List", 4) != 0)
        return chunks;
    const int count = (int) juce::ByteOrder::littleEndianInt(data + list + 4);
    for (int i = 0; i < count && list + 8 + 20 * (size_t) (i + 1) <= file.getSize(); ++i)
    {
        const auto entry = list + 8 + 20 * (size_t) i;
        const auto offset = (size_t) int64At(file, entry + 4), size = (size_t) int64At(file, entry + 12);
        if (offset + size <= file.getSize())
            chunks[juce::String(data + entry, 4)] = juce::MemoryBlock(data + offset, size);
    }
    return chunks;
}

// The first Turtle string literal after `key` in `text`, its escapes (\\, \", \n) undone.
juce::String turtleLiteralAfter(const juce::String& text, const juce::String& key)
{
    const int at = text.indexOf(key);
    if (at < 0)
        return {};
    auto c = text.getCharPointer() + text.indexOf(at, "\"") + 1;
    juce::String value;
    for (; !c.isEmpty() && *c != '"'; ++c)
    {
        if (*c == '\\')
        {
            ++c;
            value << (*c == 'n' ? juce::String("\n") : juce::String::charToString(*c));
        }
        else
            value << juce::String::charToString(*c);
    }
    return value;
}

// A state as a host hands it to the plug-in, if the plug-in accepts it: its XML with the name and the
// preset mark taken out, and those two. Compared as text, so a value that reads back as a float step
// away counts as changed.
struct ReadState
{
    juce::String sound;
    juce::String name;
    bool isPreset = false;
};

ReadState readState(const juce::MemoryBlock& state)
{
    if (state.getSize() <= 8 || !zendl::patch::read(state.getData(), (int) state.getSize()).has_value())
        return {};
    auto xml = zendl::parseXmlSafely(static_cast<const char*>(state.getData()) + 8, state.getSize() - 8, {});
    if (xml == nullptr)
        return {};
    ReadState read;
    if (auto* patch = xml->getChildByName("PATCH"))
    {
        read.name = patch->getStringAttribute("name");
        xml->removeChildElement(patch, true);
    }
    if (auto* mark = xml->getChildByName("PRESET"))
    {
        read.isPreset = true;
        xml->removeChildElement(mark, true);
    }
    read.sound = xml->toString();
    return read;
}
} // namespace

// The sound's stored data round-trips unchanged through the set file, its LV2 preset and its
// .vstpreset: each preset's state holds the set's patch value for value, named and marked as a preset, and each format carries the category and description where it keeps them (the LV2 preset's
// bank and rdfs:comment, the .vstpreset's metadata chunk).
TEST(HostPresetFiles, EverySoundsDataCategoryAndDescriptionRoundTrip)
{
    const auto sounds = setSounds();
    ASSERT_FALSE(sounds.empty());
    const auto lv2 = bundleFor(Format::lv2);
    const auto manifest = lv2.getChildFile("manifest.ttl").loadFileAsString();

    for (const auto& sound : sounds)
    {
        SCOPED_TRACE(sound.name.toStdString());
        EXPECT_TRUE(sound.description.isNotEmpty());

        juce::MemoryBlock file;
        ASSERT_TRUE(vstPresetFor(sound.name).loadFileAsData(file));
        const auto chunks = chunksOf(file);
        ASSERT_EQ(chunks.count("Comp"), 1u);
        const auto stored = readState(sound.patch);
        ASSERT_TRUE(stored.sound.isNotEmpty());
        const auto fromVst3 = readState(chunks.at("Comp"));
        EXPECT_TRUE(fromVst3.isPreset);
        EXPECT_EQ(fromVst3.sound, stored.sound);
        EXPECT_EQ(fromVst3.name, sound.name);

        ASSERT_EQ(chunks.count("Info"), 1u);
        const auto info = zendl::parseXmlSafely(chunks.at("Info").getData(), chunks.at("Info").getSize(), {});
        ASSERT_NE(info, nullptr);
        std::map<juce::String, juce::String> attributes;
        for (const auto* attribute : info->getChildWithTagNameIterator("Attr"))
            attributes[attribute->getStringAttribute("id")] = attribute->getStringAttribute("value");
        EXPECT_EQ(attributes["MediaType"], "VstPreset");
        EXPECT_EQ(attributes["PlugInName"], "Zendrel");
        EXPECT_EQ(attributes["Name"], sound.name);
        EXPECT_EQ(attributes["MusicalInstrument"], sound.category);
        EXPECT_EQ(attributes["MediaComment"], sound.description);

        // The LV2 preset the manifest lists under the sound's name.
        const auto listed = manifest.fromFirstOccurrenceOf("rdfs:label \"" + sound.name + "\"", false, false);
        const auto ttl = lv2.getChildFile(listed.fromFirstOccurrenceOf("rdfs:seeAlso <", false, false)
                                              .upToFirstOccurrenceOf(">", false, false));
        ASSERT_TRUE(ttl.existsAsFile()) << ttl.getFullPathName();
        const auto text = ttl.loadFileAsString();
        juce::MemoryBlock state;
        ASSERT_TRUE(state.fromBase64Encoding(turtleLiteralAfter(text, ":StateString>")));
        const auto fromLv2 = readState(state);
        EXPECT_TRUE(fromLv2.isPreset);
        EXPECT_EQ(fromLv2.sound, stored.sound);
        EXPECT_EQ(fromLv2.name, sound.name);
        EXPECT_EQ(turtleLiteralAfter(text, "rdfs:label"), sound.name);
        EXPECT_EQ(turtleLiteralAfter(text, "rdfs:comment"), sound.description);
        const auto bank = text.fromFirstOccurrenceOf("pset:bank <", false, false).upToFirstOccurrenceOf(">", false, false);
        ASSERT_TRUE(bank.isNotEmpty());
        EXPECT_EQ(turtleLiteralAfter(manifest.fromFirstOccurrenceOf("<" + bank + ">", false, false), "rdfs:label"),
                  sound.category);
    }
}
