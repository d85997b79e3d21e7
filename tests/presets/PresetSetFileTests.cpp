#include "PresetFixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

using namespace presetfixtures;

namespace
{

const juce::String invalidSet = "This is not a valid Zendrel preset set.";

class SetFileTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(writeBytes(file, documentBytes(*makeLibrary(0)))); }

    ScratchFolder folder;
    juce::File file = folder.path.getChildFile("Presets.xml");
    PresetLibrary library{ file, acceptsZendlPatch };
};

struct StoredPreset
{
    juce::String name, category;
    juce::MemoryBlock data;
    bool operator<(const StoredPreset& other) const { return name < other.name; }
    bool operator==(const StoredPreset& other) const
    {
        return name == other.name && category == other.category && data == other.data;
    }
};

std::vector<StoredPreset> contentOf(const PresetLibrary& library, const juce::String& setId)
{
    std::vector<StoredPreset> result;
    for (const auto& preset : library.presets(setId))
        result.push_back({ preset.name, preset.category, library.data(preset.id) });
    std::sort(result.begin(), result.end());
    return result;
}

TEST_F(SetFileTest, ExportThenImportRoundTripsEveryPresetUnderFreshIds)
{
    const char* const names[] = { "Sub & Sine", "<Lead> \"1\"", "Pad '\xc3\x84' \xe2\x99\xab", "Line\nBreak" };
    juce::StringArray originalIds;
    for (int i = 0; i < 4; ++i)
    {
        originalIds.add(
            library.save({}, "user", juce::String::fromUTF8(names[i]), i == 3 ? "" : "Keys & <Co>", makePatch(i, i)));
        ASSERT_TRUE(originalIds[i].isNotEmpty()) << library.lastError;
    }

    const auto setFile = library.exportBank("user");
    ASSERT_FALSE(setFile.isEmpty());
    EXPECT_TRUE(setFile.toString().startsWith("<?xml"));
    EXPECT_NE(static_cast<const char*>(setFile.getData())[setFile.getSize() - 1], 0) << "no terminating zero";

    const auto first = library.importBank(setFile);
    ASSERT_TRUE(first.isNotEmpty()) << library.lastError;
    const auto second = library.importBank(setFile);
    ASSERT_TRUE(second.isNotEmpty()) << library.lastError;

    PresetLibrary reread(file, acceptsZendlPatch);
    EXPECT_EQ(reread.bankNode(first)["name"].toString(), "User 2");
    EXPECT_EQ(reread.bankNode(second)["name"].toString(), "User 3");
    EXPECT_EQ(reread.banks().back().id, second);
    EXPECT_EQ(contentOf(reread, first), contentOf(reread, "user"));
    EXPECT_EQ(contentOf(reread, second), contentOf(reread, "user"));

    std::set<juce::String> ids;
    for (const auto& preset : reread.presets({}))
        ids.insert(preset.id);
    EXPECT_EQ(ids.size(), 12u) << "every imported preset has an id of its own";
    for (const auto& id : { first, second })
        EXPECT_TRUE(id.length() == 32 && id.containsOnly("0123456789abcdef"));
}

TEST_F(SetFileTest, SetFileOf16MiBIsExaminedAndOneByteMoreIsTooLarge)
{
    ASSERT_TRUE(library.save({}, "user", "Bass", "Bass", makePatch(1)).isNotEmpty());
    auto setFile = library.exportBank("user");
    const auto size = setFile.getSize();
    setFile.setSize(16777216, true);
    memset(static_cast<char*>(setFile.getData()) + size, ' ', setFile.getSize() - size);

    EXPECT_TRUE(library.importBank(setFile).isNotEmpty()) << library.lastError;

    setFile.append(" ", 1);
    const auto bytesBefore = readBytes(file);
    EXPECT_TRUE(library.importBank(setFile).isEmpty());
    EXPECT_EQ(library.lastError, "The set is too large.");
    EXPECT_TRUE(readBytes(file) == bytesBefore);
}

struct BadSet
{
    const char* label;
    std::function<juce::MemoryBlock()> bytes;
};

void PrintTo(const BadSet& set, std::ostream* out)
{
    *out << set.label;
}

juce::MemoryBlock setWith(const std::function<void(juce::XmlElement&)>& edit)
{
    juce::XmlElement set("BANK");
    set.setAttribute("id", "any");
    set.setAttribute("name", "Shared");
    addPreset(set, "a", "One", "Bass", makePatch(1));
    addPreset(set, "b", "Two", "Lead", makePatch(2));
    edit(set);
    return documentBytes(set);
}

juce::MemoryBlock rawBytes(const char* text)
{
    return { text, strlen(text) };
}

const BadSet badSets[] = {
    { "NotXml", [] { return rawBytes("just some words"); } },
    { "Empty", [] { return juce::MemoryBlock(); } },
    { "SetWithEmptyName", [] { return setWith([](auto& s) { s.setAttribute("name", " "); }); } },
    { "SetWithoutId", [] { return setWith([](auto& s) { s.removeAttribute("id"); }); } },
    { "PresetWithEmptyData", [] { return setWith([](auto& s) { s.getChildElement(1)->setAttribute("data", ""); }); } },
    { "PresetTheValidatorRefuses",
      []
      {
          return setWith(
              [](auto& s) {
                  s.getChildElement(1)->setAttribute("data",
                                                     wrapPatchXml(juce::XmlElement("OTHER")).toBase64Encoding());
              });
      } },
    { "PresetNamesDifferingOnlyInCase",
      [] { return setWith([](auto& s) { s.getChildElement(1)->setAttribute("name", "ONE"); }); } },
    { "WholeLibraryInsteadOfASet", [] { return documentBytes(*makeLibrary(2)); } },
    { "DataCountFarBeyondItsText",
      [] { return setWith([](auto& s) { s.getChildElement(0)->setAttribute("data", "4000000000.AAAA"); }); } },
    { "TruncatedUtf8", [] { return rawBytes("<BANK id=\"x\" name=\"caf\xc3\"/>"); } },
    { "ProcessingInstructionBeforeText", [] { return rawBytes("<BANK id=\"x\" name=\"y\"><?note?>text</BANK>"); } },
    { "ElementWithTooManyAttributes",
      []
      {
          return setWith(
              [](auto& s)
              {
                  for (int i = 0; i < 63; ++i)
                      s.setAttribute("extra" + juce::String(i), i);
              });
      } },
    { "SetNameInOtherCase",
      [] { return rawBytes("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<bank id=\"x\" name=\"y\"/>"); } },
    { "PresetNameInOtherCase", [] { return setWith([](auto& s) { s.getChildElement(1)->setTagName("Preset"); }); } },
    { "DeeplyNested",
      []
      {
          const auto text = "<BANK id=\"x\" name=\"y\">" + juce::String::repeatedString("<PRESET>", 300000) + "</BANK>";
          return juce::MemoryBlock(text.toRawUTF8(), text.getNumBytesAsUTF8());
      } },
};

// Set files the set reader accepts but which, inside the library, would break the library's own
// read: one level deeper than the reader allows, or more elements than it takes. Importing one must
// fail without writing, or every set would vanish at the next reload.
struct OversizedSet
{
    const char* label;
    std::function<juce::MemoryBlock()> bytes;
};

void PrintTo(const OversizedSet& set, std::ostream* out)
{
    *out << set.label;
}

const OversizedSet oversizedSets[] = {
    { "ThirtyTwoLevelsInAPreset",
      []
      {
          return setWith(
              [](auto& s)
              {
                  auto* e = s.getChildElement(0);
                  // As deep as the set reader goes: 32 open elements and an empty one inside.
                  for (int depth = 3; depth <= 33; ++depth)
                      e = e->createNewChildElement("DEEPER");
              });
      } },
    { "HundredThousandElements",
      []
      {
          return setWith(
              [](auto& s)
              {
                  auto* preset = s.getChildElement(0);
                  for (int k = 0; k < 100000 - 3; ++k)
                      preset->createNewChildElement("X");
              });
      } },
};

class OversizedSetFile : public SetFileTest, public testing::WithParamInterface<OversizedSet>
{
};

TEST_P(OversizedSetFile, FailsToImportAndTheLibraryStaysReadable)
{
    ASSERT_TRUE(library.save({}, "user", "Kept", "Pad", makePatch(4)).isNotEmpty()) << library.lastError;
    const auto bytesBefore = readBytes(file);

    EXPECT_TRUE(library.importBank(GetParam().bytes()).isEmpty());
    EXPECT_EQ(library.lastError, "The preset library could not be saved. Your previous library is unchanged.");
    EXPECT_TRUE(readBytes(file) == bytesBefore);
    EXPECT_TRUE(library.reload()) << library.lastError;
    EXPECT_EQ(library.banks().size(), 2u);
    EXPECT_TRUE(library.save({}, "user", "Later", "Pad", makePatch(5)).isNotEmpty()) << library.lastError;
}

INSTANTIATE_TEST_SUITE_P(Files, OversizedSetFile, testing::ValuesIn(oversizedSets),
                         [](const auto& info) { return std::string(info.param.label); });

class InvalidSetFile : public SetFileTest, public testing::WithParamInterface<BadSet>
{
};

TEST_P(InvalidSetFile, IsRefusedAndChangesNothing)
{
    const auto bytesBefore = readBytes(file);
    EXPECT_TRUE(library.importBank(GetParam().bytes()).isEmpty());
    EXPECT_EQ(library.lastError, invalidSet);
    EXPECT_TRUE(readBytes(file) == bytesBefore);
    EXPECT_EQ(library.banks().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Files, InvalidSetFile, testing::ValuesIn(badSets),
                         [](const auto& info) { return std::string(info.param.label); });

} // namespace

namespace
{
// A set file "Starter" holding the sounds "Sound 1" .. "Sound n", each with a patch of its own.
juce::MemoryBlock starterFile(int sounds)
{
    juce::XmlElement set("BANK");
    set.setAttribute("id", "starter");
    set.setAttribute("name", "Starter");
    for (int i = 1; i <= sounds; ++i)
        addPreset(set, "s" + juce::String(i), "Sound " + juce::String(i), "Pad", makePatch(i));
    return documentBytes(set);
}

juce::StringArray namesIn(const PresetLibrary& library, const juce::String& setId)
{
    juce::StringArray names;
    for (const auto& preset : library.presets(setId))
        names.add(preset.name);
    return names;
}
} // namespace

// Two instances open the library on one file, each holding its own (stale) view: the newer set's
// sounds arrive once, and the second finds nothing to add inside its transaction and writes nothing.
TEST_F(SetFileTest, ANewerSetsSoundsArriveOnceAcrossInstancesAndDeletedOnesStayAway)
{
    const auto setId = library.importBankOnce(starterFile(3));
    ASSERT_TRUE(setId.isNotEmpty()) << library.lastError;
    PresetLibrary other{ file, acceptsZendlPatch };

    EXPECT_EQ(library.addNewSoundsOfSet(starterFile(5)), 2);
    const auto written = readBytes(file);
    EXPECT_EQ(other.addNewSoundsOfSet(starterFile(5)), 0);
    EXPECT_TRUE(other.lastError.isEmpty()) << other.lastError;
    EXPECT_TRUE(readBytes(file) == written);
    EXPECT_EQ(namesIn(other, setId), juce::StringArray({ "Sound 1", "Sound 2", "Sound 3", "Sound 4", "Sound 5" }));
    EXPECT_TRUE(library.data(library.presets(setId)[4].id) == makePatch(5));

    for (const auto& preset : other.presets(setId))
        if (preset.name == "Sound 2" || preset.name == "Sound 5")
            ASSERT_TRUE(other.erase(preset.id));
    EXPECT_EQ(library.addNewSoundsOfSet(starterFile(6)), 1);
    EXPECT_EQ(namesIn(library, setId), juce::StringArray({ "Sound 1", "Sound 3", "Sound 4", "Sound 6" }));
}
