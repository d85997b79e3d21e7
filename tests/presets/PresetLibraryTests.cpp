/*
 * Tests PresetLibrary against real files: how it starts, which files it refuses to read, what each
 * change stores or rejects, and how it behaves when writing fails. Most tests begin with
 * baseDocument written to a scratch folder, open a library on it and make a change. They then look
 * in three places: the returned value with lastError, the tree in memory, and the file, either
 * byte for byte or through a second library that reads it afresh. A refused change must leave both
 * tree and file as they were, so the state before it is captured first.
 */
#include "PresetFixtures.h"

#include <gtest/gtest.h>

#include <functional>

using namespace presetfixtures;

namespace
{

// These four texts are compared whole with lastError, so they must match the library's wording to
// the letter. They also tell the kinds of failure apart: a test expecting a refused name does not
// pass on a failed read.
const juce::String readFailure = "The preset library could not be read. The saved library has been left untouched.";
const juce::String refusedChange = "Choose a valid name and set. Names must be unique within a set.";
const juce::String folderFailure = "The preset library folder could not be created.";
const juce::String saveFailure = "The preset library could not be saved. Your previous library is unchanged.";

// The built-in sets plus "Mine"; "user" holds "bass 1" and "Lead", "Mine" holds "Pad".
std::unique_ptr<juce::XmlElement> baseDocument()
{
    // Gives the "factory" and "user" sets without presets; "factory" stays empty here. The ids and
    // patch seeds below are fixed because tests refer to them, for instance by comparing the data
    // of "bass-id" with makePatch(1).
    auto document = makeLibrary(0);
    auto* user = document->getChildByAttribute("id", "user");
    addPreset(*user, "bass-id", "bass 1", "Bass", makePatch(1));
    addPreset(*user, "lead-id", "Lead", "Lead", makePatch(2, 3));
    auto* mine = document->createNewChildElement("BANK");
    mine->setAttribute("id", "mine-id");
    mine->setAttribute("name", "Mine");
    addPreset(*mine, "pad-id", "Pad", "Pad", makePatch(3));
    return document;
}

juce::MemoryBlock textBytes(const juce::String& text)
{
    // The byte count leaves out the terminating zero, so the file holds the text alone.
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

juce::String presetSetId(const PresetLibrary& library, const juce::String& presetId)
{
    // A preset's parent node is its set. For an unknown preset the invalid node has an invalid
    // parent, and the result is an empty string.
    return library.presetNode(presetId).getParent()["id"].toString();
}

int occurrences(const PresetLibrary& library, const juce::String& presetId)
{
    // Counts over the listing of all sets, because presetNode returns a single node and would not
    // show a second one. A move that left the old entry behind would give 2.
    int count = 0;
    for (const auto& preset : library.presets({}))
        count += preset.id == presetId ? 1 : 0;
    return count;
}

class LibraryTest : public testing::Test
{
protected:
    // GoogleTest builds a new fixture for each test, so each starts from this document in a folder
    // of its own and no change carries over to the next.
    void SetUp() override { ASSERT_TRUE(writeBytes(file, documentBytes(*baseDocument()))); }

    PresetLibrary open() const { return PresetLibrary(file, acceptsZendlPatch); }

    // Must be declared before the file: members are initialised in order of declaration, and the
    // file's path is made from the folder's.
    ScratchFolder folder;
    juce::File file = folder.path.getChildFile("Presets.xml");
};

//==============================================================================
TEST(PresetLibraryStart, NoFileGivesTwoEmptyBuiltInSetsAndWritesNothingUntilTheFirstChange)
{
    ScratchFolder folder;
    // Neither the file nor its parent folder exists yet, so the first save has to create both.
    const auto file = folder.path.getChildFile("Zendrel").getChildFile("Presets.xml");
    PresetLibrary library(file, acceptsZendlPatch);

    EXPECT_TRUE(library.lastError.isEmpty());
    const auto sets = library.banks();
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[0].id, "factory");
    EXPECT_EQ(sets[0].name, "Factory");
    EXPECT_EQ(sets[1].id, "user");
    EXPECT_EQ(sets[1].name, "User");
    EXPECT_TRUE(library.presets({}).empty());
    // A missing file counts as an empty library and not as a read failure, so reloading succeeds,
    // and it must not create the folder either.
    EXPECT_TRUE(library.reload());
    EXPECT_FALSE(file.getParentDirectory().exists());

    const auto id = library.save({}, "user", "First", "Bass", makePatch(1));
    ASSERT_TRUE(id.isNotEmpty()) << library.lastError;
    ASSERT_TRUE(file.existsAsFile());
    // A second library reads what reached the disk; asking the first one could merely show what it
    // holds in memory.
    PresetLibrary reader(file, acceptsZendlPatch);
    EXPECT_EQ(reader.banks().size(), 2u);
    EXPECT_EQ(reader.presetNode(id)["name"].toString(), "First");
    EXPECT_EQ(reader.data(id), makePatch(1));
}

TEST(PresetLibraryStart, DefaultFileIsInTheApplicationDataFolder)
{
    // On macOS JUCE returns the user's Library folder here, so "Application Support" has to be
    // added to reach the place meant for application data.
    const auto expected = juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
#if JUCE_MAC
                              .getChildFile("Application Support")
#endif
                              .getChildFile("Zendrel/Presets.xml");
    EXPECT_EQ(PresetLibrary::defaultFile(), expected);
}

//==============================================================================
// A library file that breaks a reading rule must never be written over: every change fails with the
// read message and the bytes stay as they were.
struct BrokenFile
{
    // The label ends up in the test's name, so it must be unique and made of letters and digits.
    // The bytes come from a function because the table is built before main() runs, and documents
    // as large as 32 MiB are better made when their test asks for them.
    const char* label;
    std::function<juce::MemoryBlock()> bytes;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. Without it a failure would print the object's raw bytes.
void PrintTo(const BrokenFile& file, std::ostream* out)
{
    *out << file.label;
}

juce::MemoryBlock brokenDocument(const std::function<void(juce::XmlElement&)>& breakIt)
{
    // Starts from the valid base document and applies one edit, so what the library refuses can be
    // traced to that edit.
    auto document = baseDocument();
    breakIt(*document);
    return documentBytes(*document);
}

// The set must exist: getChildByAttribute returns null for an unknown id, and the result is
// dereferenced at once. The same holds for the preset in presetOf.
juce::XmlElement& setOf(juce::XmlElement& document, const char* id)
{
    return *document.getChildByAttribute("id", id);
}

juce::XmlElement& presetOf(juce::XmlElement& document, const char* setId, const char* id)
{
    return *setOf(document, setId).getChildByAttribute("id", id);
}

// Edits the written text instead of the elements, for damage that an element tree cannot hold,
// such as a DOCTYPE with entities.
juce::MemoryBlock withText(const std::function<juce::String(juce::String)>& edit)
{
    const auto bytes = documentBytes(*baseDocument());
    return textBytes(edit(bytes.toString()));
}

const BrokenFile brokenFiles[] = {
    { "VersionTwo", [] { return brokenDocument([](auto& d) { d.setAttribute("version", 2); }); } },
    { "VersionMissing", [] { return brokenDocument([](auto& d) { d.removeAttribute("version"); }); } },
    { "MissingUserSet", [] { return brokenDocument([](auto& d) { d.removeChildElement(&setOf(d, "user"), true); }); } },
    { "DuplicatePresetIdsInDifferentSets",
      [] { return brokenDocument([](auto& d) { presetOf(d, "mine-id", "pad-id").setAttribute("id", "bass-id"); }); } },
    { "DuplicateSetNamesInOtherCase",
      [] { return brokenDocument([](auto& d) { setOf(d, "mine-id").setAttribute("name", "USER"); }); } },
    { "SetWithEmptyName",
      [] { return brokenDocument([](auto& d) { setOf(d, "mine-id").setAttribute("name", "  "); }); } },
    { "DuplicatePresetNamesInOneSet",
      [] { return brokenDocument([](auto& d) { presetOf(d, "user", "lead-id").setAttribute("name", "BASS 1"); }); } },
    { "ElementOtherThanSet", [] { return brokenDocument([](auto& d) { d.createNewChildElement("NOTE"); }); } },
    { "DataTheValidatorRefuses",
      []
      {
          return brokenDocument(
              [](auto& d) {
                  // The wrapping is correct and the XML well formed; acceptsZendlPatch turns it
                  // down for its root name.
                  presetOf(d, "mine-id", "pad-id")
                      .setAttribute("data", wrapPatchXml(juce::XmlElement("OTHER")).toBase64Encoding());
              });
      } },
    { "DataLongerThan1500000Characters",
      []
      {
          return brokenDocument(
              [](auto& d)
              {
                  // JUCE's encoding writes the byte count, a dot and then one character for six
                  // bits. The 9,000,000 bits here make 1,500,000 characters, and "1125000." adds
                  // the other 8.
                  juce::MemoryBlock big(1125000, true); // encodes to 1,500,008 characters
                  presetOf(d, "mine-id", "pad-id").setAttribute("data", big.toBase64Encoding());
              });
      } },
    // Hostile files: each of these would make a trusting reader allocate gigabytes or recurse
    // until the stack runs out.
    { "DataCountFarBeyondItsText",
      [] {
          // The number before the dot claims 2,000,000,000 bytes, while four characters hold 24
          // bits, which is 3 bytes. A decoder that sizes its buffer by the number would allocate
          // all of it.
          return brokenDocument([](auto& d)
                                { presetOf(d, "mine-id", "pad-id").setAttribute("data", "2000000000.ABCD"); });
      } },
    { "EntityDeclarations",
      []
      {
          return withText(
              [](juce::String text)
              {
                  // The DOCTYPE goes where XML wants it, between the declaration and the root. The
                  // entity in the name stands for 7 * 10 = 70 characters, which is within the 80 a
                  // saved name may have, so the name is not overlong.
                  return text
                      .replace("?>",
                               "?>\n<!DOCTYPE l [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;\">]>")
                      .replace("name=\"Mine\"", "name=\"&b;\"");
              });
      } },
    { "DeeplyNestedElements",
      []
      {
          return withText(
              [](juce::String text)
              {
                  // Opening and closing tags balance, so the text stays well formed however deep
                  // it goes.
                  return text.replace("</ZENDL_LIBRARY>", juce::String::repeatedString("<a>", 200000) +
                                                              juce::String::repeatedString("</a>", 200000) +
                                                              "</ZENDL_LIBRARY>");
              });
      } },
    { "FileOf32MiB",
      []
      {
          auto bytes = documentBytes(*baseDocument());
          // The old size marks where the padding starts. XML allows spaces after the root element,
          // so the document stays well formed while the file grows to 32 * 1024 * 1024 =
          // 33,554,432 bytes.
          const auto size = bytes.getSize();
          bytes.setSize(33554432, true);
          memset(static_cast<char*>(bytes.getData()) + size, ' ', bytes.getSize() - size);
          return bytes;
      } },
    { "RootNameInOtherCase",
      [] { return withText([](juce::String text) { return text.replace("ZENDL_LIBRARY", "zendl_library"); }); } },
    { "SetNameInOtherCase",
      [] { return brokenDocument([](auto& d) { d.getChildByAttribute("id", "mine-id")->setTagName("Bank"); }); } },
    { "NotXml", [] { return textBytes("Presets, but not as anyone knows them"); } },
    { "EmptyFile", [] { return juce::MemoryBlock(); } },
};

class UnreadableLibrary : public LibraryTest, public testing::WithParamInterface<BrokenFile>
{
};

TEST_P(UnreadableLibrary, EveryChangeFailsAndTheFileStaysAsItWas)
{
    // Opened while the file is still good, so the library has content to fall back on when the
    // file is broken behind its back.
    auto library = open();
    ASSERT_TRUE(library.lastError.isEmpty());
    // A ValueTree is a reference to shared data. Without createCopy this would change along with
    // the library's own tree, and the comparisons below could not fail.
    const auto before = library.libraryTree().createCopy();

    const auto broken = GetParam().bytes();
    ASSERT_TRUE(writeBytes(file, broken));

    EXPECT_FALSE(library.reload());
    EXPECT_EQ(library.lastError, readFailure);
    EXPECT_TRUE(library.libraryTree().isEquivalentTo(before)) << "a failed read keeps the last good content";

    const auto setFile = library.exportBank("mine-id");
    // Calls that return an id are turned into a bool by isNotEmpty, so a single loop can run them
    // all. Names such as "Drums" and "Ours" are free in the base document, so a clash of names is
    // not what stops those changes.
    const std::pair<const char*, std::function<bool(PresetLibrary&)>> changes[] = {
        { "addBank", [](auto& l) { return l.addBank("Drums").isNotEmpty(); } },
        { "renameBank", [](auto& l) { return l.renameBank("mine-id", "Ours"); } },
        { "deleteBank", [](auto& l) { return l.deleteBank("mine-id"); } },
        { "save new", [](auto& l) { return l.save({}, "user", "New", "Bass", makePatch(7)).isNotEmpty(); } },
        { "save over", [](auto& l) { return l.save("bass-id", "user", "bass 1", "Bass", makePatch(8)).isNotEmpty(); } },
        { "edit", [](auto& l) { return l.edit("bass-id", "mine-id", "Moved", "Bass"); } },
        { "erase", [](auto& l) { return l.erase("lead-id"); } },
        { "importBank", [&](auto& l) { return l.importBank(setFile).isNotEmpty(); } },
    };
    // The changes run one after another on the same library. This works because each must leave
    // tree and file untouched, which is checked before the next begins.
    for (const auto& [name, change] : changes)
    {
        EXPECT_FALSE(change(library)) << name;
        EXPECT_EQ(library.lastError, readFailure) << name;
        EXPECT_TRUE(readBytes(file) == broken) << name << " touched the file";
        EXPECT_TRUE(library.libraryTree().isEquivalentTo(before)) << name;
    }

    // A library that starts on a broken file has no earlier content to keep. It shows no sets at
    // all, unlike one that starts without a file and offers the two built-in sets.
    PresetLibrary fresh(file, acceptsZendlPatch);
    EXPECT_EQ(fresh.lastError, readFailure);
    EXPECT_TRUE(fresh.banks().empty());
}

INSTANTIATE_TEST_SUITE_P(Files, UnreadableLibrary, testing::ValuesIn(brokenFiles),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(LibraryTest, FileOneByteUnder32MiBIsRead)
{
    auto bytes = documentBytes(*baseDocument());
    const auto size = bytes.getSize();
    // One byte below the size refused in the "FileOf32MiB" case, so the two tests together fix the
    // limit: 33,554,431 bytes are read and 33,554,432 are not. The newlines after the root do not
    // affect the XML.
    bytes.setSize(33554431, true);
    memset(static_cast<char*>(bytes.getData()) + size, '\n', bytes.getSize() - size);
    ASSERT_TRUE(writeBytes(file, bytes));

    auto library = open();
    EXPECT_TRUE(library.lastError.isEmpty());
    EXPECT_EQ(library.presets({}).size(), 3u);
}

//==============================================================================
// Saving: names are trimmed and cut to 80 characters, unique within their set ignoring case; saving
// over an id replaces that preset wherever it is and puts it into the named set.
struct SaveCase
{
    // An empty presetId asks for a new preset, any other for a replacement. The stored name and
    // category are compared when the save is expected to succeed, so refused cases leave them out.
    const char* label;
    const char* presetId;
    const char* bankId;
    juce::String name, category;
    bool stored;
    juce::String storedName = {}, storedCategory = {};
};

void PrintTo(const SaveCase& c, std::ostream* out)
{
    *out << c.label;
}

// The cases play against the base document. "Bass 1" clashes with "bass 1" in "user", but not in
// "mine-id", which holds just "Pad". Saving it over "bass-id" passes, because a preset does not
// clash with its own name.
const SaveCase saveCases[] = {
    { "SameNameOtherCaseInTheSetIsRefused", "", "user", "Bass 1", "Bass", false },
    { "SameNameOtherCaseOverItsOwnIdReplaces", "bass-id", "user", "Bass 1", "Bass", true, "Bass 1", "Bass" },
    { "OverAnIdNamingAnotherSetMovesIt", "bass-id", "mine-id", "bass 1", "Bass", true, "bass 1", "Bass" },
    { "NameOfAnotherPresetUnderAnotherIdIsRefused", "lead-id", "user", "BASS 1", "Lead", false },
    { "SameNameInAnotherSetIsAllowed", "", "mine-id", "BASS 1", "Bass", true, "BASS 1", "Bass" },
    { "SpacesOnlyNameIsRefused", "", "user", "    ", "Bass", false },
    { "HundredCharacterNameKeepsItsFirst80", "", "user", juce::String::repeatedString("0123456789", 10), "Keys", true,
      juce::String::repeatedString("0123456789", 8), "Keys" },
    { "NameAndCategoryAreTrimmed", "", "user", "  Warm Pad\t", "  Pad ", true, "Warm Pad", "Pad" },
    { "SpacesOnlyCategoryBecomesOther", "", "user", "Noise", "   ", true, "Noise", "Other" },
    { "UnknownSetIsRefused", "", "nowhere", "Noise", "FX", false },
    { "UnknownPresetIdIsRefused", "gone-id", "user", "Noise", "FX", false },
};

class SavePreset : public LibraryTest, public testing::WithParamInterface<SaveCase>
{
};

TEST_P(SavePreset, StoresOrRefuses)
{
    const auto& c = GetParam();
    auto library = open();
    const auto bytesBefore = readBytes(file);
    const auto treeBefore = library.libraryTree().createCopy();
    // The seed differs from the 1, 2 and 3 of the base document, so the data check at the end
    // cannot pass on a preset that kept its old patch.
    const auto patch = makePatch(42, 2);

    const auto id = library.save(c.presetId, c.bankId, c.name, c.category, patch);

    if (!c.stored)
    {
        EXPECT_TRUE(id.isEmpty());
        EXPECT_EQ(library.lastError, refusedChange);
        EXPECT_TRUE(readBytes(file) == bytesBefore);
        EXPECT_TRUE(library.libraryTree().isEquivalentTo(treeBefore));
        return;
    }

    ASSERT_TRUE(id.isNotEmpty()) << library.lastError;
    // Replacing keeps the id, so references to the preset stay valid. A new preset gets 32
    // lowercase hex digits.
    if (juce::String(c.presetId).isNotEmpty())
        EXPECT_EQ(id, c.presetId);
    else
        EXPECT_TRUE(id.length() == 32 && id.containsOnly("0123456789abcdef")) << id;

    PresetLibrary reread(file, acceptsZendlPatch);
    // The same checks run on the library that saved and on one that read the file afterwards, so
    // memory and disk must agree.
    for (const auto* l : { &library, &reread })
    {
        const auto preset = l->presetNode(id);
        EXPECT_EQ(preset["name"].toString(), c.storedName);
        EXPECT_EQ(preset["category"].toString(), c.storedCategory);
        EXPECT_EQ(presetSetId(*l, id), c.bankId);
        EXPECT_EQ(occurrences(*l, id), 1);
        EXPECT_TRUE(l->data(id) == patch);
    }
}

INSTANTIATE_TEST_SUITE_P(Names, SavePreset, testing::ValuesIn(saveCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(LibraryTest, SaveRefusesDataTheValidatorRefusesAndEmptyData)
{
    auto library = open();
    const auto bytesBefore = readBytes(file);
    // The first blob is wrapped correctly but has a foreign root, the second has no bytes at all.
    // Both are refused with the same message as a bad name or set.
    for (const auto& patch : { wrapPatchXml(juce::XmlElement("OTHER")), juce::MemoryBlock() })
    {
        EXPECT_TRUE(library.save({}, "user", "Odd", "FX", patch).isEmpty());
        EXPECT_EQ(library.lastError, refusedChange);
        EXPECT_TRUE(readBytes(file) == bytesBefore);
    }
}

//==============================================================================
// Set changes and preset edits: refused cases leave file and tree alone; the others show in a
// fresh read of the file.
struct SetCase
{
    const char* label;
    std::function<bool(PresetLibrary&)> change;
    std::function<void(const PresetLibrary&)> check; // empty: the change must be refused
};

void PrintTo(const SetCase& c, std::ostream* out)
{
    *out << c.label;
}

juce::String nameOfSet(const PresetLibrary& library, const juce::String& id)
{
    // An unknown id gives an empty name, since an invalid node has no properties.
    return library.bankNode(id)["name"].toString();
}

// Each case runs on a newly opened base document, so none relies on an earlier one. The checks
// take a const library because they run twice, on the changed library and on a fresh read of its
// file.
const SetCase setCases[] = {
    { "RenameToItsOwnNameInOtherCase", [](auto& l) { return l.renameBank("mine-id", "MINE"); },
      [](const auto& l) { EXPECT_EQ(nameOfSet(l, "mine-id"), "MINE"); } },
    { "RenameTrimsAndCuts",
      [](auto& l) { return l.renameBank("mine-id", "  " + juce::String::repeatedString("x", 90)); },
      [](const auto& l) { EXPECT_EQ(nameOfSet(l, "mine-id"), juce::String::repeatedString("x", 80)); } },
    { "RenameToAnotherSetsNameIsRefused", [](auto& l) { return l.renameBank("mine-id", "user"); }, nullptr },
    { "RenameFactoryIsRefused", [](auto& l) { return l.renameBank("factory", "Works"); }, nullptr },
    { "RenameUserIsRefused", [](auto& l) { return l.renameBank("user", "Mine 2"); }, nullptr },
    { "RenameToSpacesIsRefused", [](auto& l) { return l.renameBank("mine-id", "   "); }, nullptr },
    { "DeleteFactoryIsRefused", [](auto& l) { return l.deleteBank("factory"); }, nullptr },
    { "DeleteUserIsRefused", [](auto& l) { return l.deleteBank("user"); }, nullptr },
    { "DeleteUnknownSetIsRefused", [](auto& l) { return l.deleteBank("nowhere"); }, nullptr },
    { "DeleteRemovesTheSetWithItsPresets", [](auto& l) { return l.deleteBank("mine-id"); },
      [](const auto& l)
      {
          EXPECT_FALSE(l.bankNode("mine-id").isValid());
          EXPECT_FALSE(l.presetNode("pad-id").isValid());
          // Of the three presets in the base document, "Pad" goes with its set, leaving the two in
          // "user".
          EXPECT_EQ(l.presets({}).size(), 2u);
      } },
    { "AddAppendsANewSet", [](auto& l) { return l.addBank(" Drums ").isNotEmpty(); },
      [](const auto& l)
      {
          const auto sets = l.banks();
          // "Factory", "User" and "Mine" were there before; the new set comes last, with its name
          // trimmed.
          ASSERT_EQ(sets.size(), 4u);
          EXPECT_EQ(sets.back().name, "Drums");
          EXPECT_EQ(sets.back().id.length(), 32);
      } },
    { "AddWithATakenNameIsRefused", [](auto& l) { return l.addBank(" mine ").isNotEmpty(); }, nullptr },
    { "EditMovesRenamesAndKeepsData", [](auto& l) { return l.edit("bass-id", "mine-id", " Sub ", ""); },
      [](const auto& l)
      {
          const auto preset = l.presetNode("bass-id");
          EXPECT_EQ(preset["name"].toString(), "Sub");
          // The case passes an empty category, which is stored as "Other", just as in a save.
          EXPECT_EQ(preset["category"].toString(), "Other");
          EXPECT_EQ(presetSetId(l, "bass-id"), "mine-id");
          EXPECT_EQ(occurrences(l, "bass-id"), 1);
          // An edit takes no patch, so the data must still be the one baseDocument made with seed
          // 1.
          EXPECT_TRUE(l.data("bass-id") == makePatch(1));
      } },
    { "EditToANameTakenInTheTargetSetIsRefused", [](auto& l) { return l.edit("bass-id", "mine-id", "PAD", "Bass"); },
      nullptr },
    { "EditOfAnUnknownPresetIsRefused", [](auto& l) { return l.edit("gone-id", "user", "Gone", "Bass"); }, nullptr },
    { "EraseRemovesThePreset", [](auto& l) { return l.erase("lead-id"); },
      [](const auto& l)
      {
          EXPECT_FALSE(l.presetNode("lead-id").isValid());
          EXPECT_EQ(l.presets("user").size(), 1u);
      } },
    { "EraseOfAnUnknownPresetIsRefused", [](auto& l) { return l.erase("gone-id"); }, nullptr },
};

class ChangeSets : public LibraryTest, public testing::WithParamInterface<SetCase>
{
};

TEST_P(ChangeSets, AppliesOrRefuses)
{
    const auto& c = GetParam();
    auto library = open();
    const auto bytesBefore = readBytes(file);
    const auto treeBefore = library.libraryTree().createCopy();

    const bool changed = c.change(library);

    // An empty std::function compares equal to nullptr, which marks the cases that must be
    // refused.
    if (c.check == nullptr)
    {
        EXPECT_FALSE(changed);
        EXPECT_EQ(library.lastError, refusedChange);
        EXPECT_TRUE(readBytes(file) == bytesBefore);
        EXPECT_TRUE(library.libraryTree().isEquivalentTo(treeBefore));
        return;
    }

    ASSERT_TRUE(changed) << library.lastError;
    c.check(library);
    PresetLibrary reread(file, acceptsZendlPatch);
    // Checked first, because a failed read would leave the library empty, and a check that looks
    // for a missing node could then pass for the wrong reason.
    ASSERT_TRUE(reread.lastError.isEmpty());
    c.check(reread);
}

INSTANTIATE_TEST_SUITE_P(Rules, ChangeSets, testing::ValuesIn(setCases),
                         [](const auto& info) { return std::string(info.param.label); });

//==============================================================================
TEST_F(LibraryTest, ListingsSortByNameAndAddCategoriesAfterTheDefaults)
{
    auto library = open();
    ASSERT_TRUE(library.save({}, "mine-id", "drone", "Drone", makePatch(4)).isNotEmpty());
    ASSERT_TRUE(library.save({}, "mine-id", "Acid", "bass", makePatch(5)).isNotEmpty());
    ASSERT_TRUE(library.save({}, "factory", "Zither", "Keys", makePatch(6)).isNotEmpty());

    juce::StringArray allNames;
    for (const auto& preset : library.presets({}))
        allNames.add(preset.name);
    // The order ignores case. Sorting by character code would put the capitals first: Acid, Lead,
    // Pad, Zither, bass 1, drone.
    EXPECT_EQ(allNames.joinIntoString(","), "Acid,bass 1,drone,Lead,Pad,Zither");

    const auto mine = library.presets("mine-id");
    ASSERT_EQ(mine.size(), 3u);
    EXPECT_EQ(mine[0].bankId, "mine-id");
    // The nine defaults keep their own order, and "Pad", which is in use here, is not repeated.
    // Categories are told apart by case, so "bass" is listed besides "Bass"; the added ones are
    // sorted ignoring case, which puts "bass" before "Drone".
    EXPECT_EQ(library.categories("mine-id").joinIntoString(","),
              "Bass,Lead,Pad,Keys,Pluck,Arp,Sequence,FX,Other,bass,Drone");

    // An unknown id is not an error when reading: listings, data and export come back empty, and
    // the categories are the nine defaults.
    EXPECT_TRUE(library.presets("nowhere").empty());
    EXPECT_EQ(library.categories("nowhere").size(), 9);
    EXPECT_TRUE(library.data("nowhere").isEmpty());
    EXPECT_TRUE(library.exportBank("nowhere").isEmpty());
}

// Verdicts are remembered per data text; a text that differs in a single character is checked
// again, so a refused patch cannot slip in under a remembered verdict.
TEST_F(LibraryTest, RememberedVerdictsNeverCoverADifferentText)
{
    // Declared before the library, whose validator holds a reference to it and counts through it.
    int calls = 0;
    PresetLibrary library(file,
                          [&calls](const juce::MemoryBlock& blob)
                          {
                              ++calls;
                              return acceptsZendlPatch(blob);
                          });
    // One call for each preset of the base document. The reload finds the same three texts and
    // needs no further call.
    ASSERT_EQ(calls, 3);
    ASSERT_TRUE(library.reload());
    EXPECT_EQ(calls, 3);

    // Same length, one character different, and no longer a patch the validator accepts.
    auto document = baseDocument();
    auto& pad = presetOf(*document, "mine-id", "pad-id");
    auto blob = makePatch(3);
    // 'Z' is 0x5A and 'X' is 0x58, a difference of one bit, so a single character of the encoded
    // text changes and its length stays the same. A verdict looked up by length alone would
    // wrongly match.
    static_cast<char*>(blob.getData())[9] = 'X'; // the root's first letter: "<ZENDL" becomes "<XENDL"
    pad.setAttribute("data", blob.toBase64Encoding());
    ASSERT_TRUE(writeBytes(file, documentBytes(*document)));

    EXPECT_FALSE(library.reload());
    // The other two presets kept their texts, so the altered one accounts for the single extra
    // call: 3 + 1 = 4.
    EXPECT_EQ(calls, 4);
}

//==============================================================================
TEST_F(LibraryTest, FolderThatCannotBeCreatedFailsTheChange)
{
    // A plain file takes the place of a parent folder, so creating "Zendrel" below it must fail.
    const auto blocker = folder.path.getChildFile("blocker");
    ASSERT_TRUE(blocker.replaceWithText("a file where the folder should be"));
    PresetLibrary library(blocker.getChildFile("Zendrel/Presets.xml"), acceptsZendlPatch);
    const auto treeBefore = library.libraryTree().createCopy();

    EXPECT_TRUE(library.addBank("Drums").isEmpty());
    EXPECT_EQ(library.lastError, folderFailure);
    EXPECT_TRUE(library.libraryTree().isEquivalentTo(treeBefore));
}

// The written text may not reach 32 MiB: the save fails and the library stays as it was.
TEST_F(LibraryTest, SaveThatWouldReach32MiBFailsAndKeepsTheLibrary)
{
    auto document = baseDocument();
    auto* user = document->getChildByAttribute("id", "user");
    juce::MemoryBlock big(1120000);
    for (size_t i = 0; i < big.getSize(); ++i)
        big[i] = (char) (i * 7919 % 251);
    const auto data = big.toBase64Encoding(); // 1,493,342 characters: each preset is legal
    // 22 texts of 1,493,342 characters make 32,853,524, which leaves about 700,000 below the limit
    // of 33,554,432. The library can therefore be read, but a 23rd preset of this size does not
    // fit. The text is encoded once and set over the empty patch's data.
    for (int i = 0; i < 22; ++i)
        addPreset(*user, "big-" + juce::String(i), "Big " + juce::String(i), "FX", {})->setAttribute("data", data);
    ASSERT_TRUE(writeBytes(file, documentBytes(*document)));

    // The big blobs are not patches, and acceptsZendlPatch would refuse them. Accepting everything
    // leaves the size as the reason for the failure.
    PresetLibrary library(file, [](const juce::MemoryBlock&) { return true; });
    ASSERT_TRUE(library.lastError.isEmpty());
    const auto bytesBefore = readBytes(file);
    const auto treeBefore = library.libraryTree().createCopy();

    EXPECT_TRUE(library.save({}, "user", "One too many", "FX", big).isEmpty());
    EXPECT_EQ(library.lastError, saveFailure);
    EXPECT_TRUE(readBytes(file) == bytesBefore);
    EXPECT_TRUE(library.libraryTree().isEquivalentTo(treeBefore));
    // The one file left is the library itself.
    EXPECT_EQ(folder.path.findChildFiles(juce::File::findFiles, false).size(), 1) << "no temporary file is left";
}

// A writer killed between writing its temporary file and moving it over the library leaves the
// file behind; the next successful change clears such leftovers, and nothing else.
TEST_F(LibraryTest, SuccessfulChangeRemovesTemporariesLeftByAKilledWriter)
{
    // The first two follow the pattern of a temporary: the library's name, "_temp", then hex
    // digits, the second with a number in brackets as well. The other two each miss one part:
    // "Presets_templates" goes on with letters that are not hex digits, and "Other_temp1234"
    // belongs to another library.
    const auto stale1 = folder.path.getChildFile("Presets_temp1a2b3c4d.xml");
    const auto stale2 = folder.path.getChildFile("Presets_tempffff0000 (2).xml");
    const auto unrelated = folder.path.getChildFile("Presets_templates.xml");
    const auto otherLibrary = folder.path.getChildFile("Other_temp1234.xml");
    for (const auto& f : { stale1, stale2, unrelated, otherLibrary })
        ASSERT_TRUE(f.replaceWithText("<half"));

    auto library = open();
    // The base document already has a set called "Mine", so this change is refused and nothing is
    // written.
    EXPECT_TRUE(library.addBank("Mine").isEmpty()) << "a refused change";
    EXPECT_TRUE(stale1.existsAsFile()) << "only a successful change clears";

    EXPECT_TRUE(library.addBank("Drums").isNotEmpty()) << library.lastError;
    EXPECT_FALSE(stale1.existsAsFile());
    EXPECT_FALSE(stale2.existsAsFile());
    EXPECT_TRUE(unrelated.existsAsFile());
    EXPECT_TRUE(otherLibrary.existsAsFile());
}

} // namespace
