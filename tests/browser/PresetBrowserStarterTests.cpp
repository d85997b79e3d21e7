#include "BrowserTestSupport.h"
#include "BuildPaths.h"
#include "presets/StarterSet.h"

#include <map>
#include <set>

// ADD STARTER SOUNDS: when it is offered, what one press stores, and what it leaves alone when another
// instance was quicker or the library cannot be written.

namespace
{
juce::MemoryBlock compiledInSet()
{
    return { zendl::starter::setFile, zendl::starter::setFileBytes };
}

juce::StringArray setNames(const PresetBrowser& browser)
{
    juce::StringArray names;
    for (const auto& set : browser.sets)
        names.add(set.name);
    return names;
}

// The library file as another instance would read it now.
PresetLibrary freshLook(const juce::File& file, ZendlProcessor& checker)
{
    return PresetLibrary(file, [&checker](const juce::MemoryBlock& block) {
        return checker.loadPatchData(block.getData(), (int) block.getSize(), false);
    });
}

// The sounds of the set the build wrote, which ADD STARTER SOUNDS compiles in.
int soundsInTheSet()
{
    const auto set = juce::parseXML(juce::File(zendl::test::starterSet));
    return set == nullptr ? -1 : set->getNumChildElements();
}

int setsNamed(const PresetLibrary& library, const juce::String& name)
{
    int count = 0;
    for (const auto& set : library.banks())
        count += set.name.equalsIgnoreCase(name) ? 1 : 0;
    return count;
}

struct StarterSounds : ::testing::Test
{
    TemporaryFolder folder;
    juce::File libraryFile = folder.path.getChildFile("Presets.xml");
    Instance instance{ libraryFile };
    PresetBrowser& browser = *instance.browser;

    bool offered() const { return browser.addStarterButton.isVisible(); }
    void press() { browser.addStarterButton.onClick(); }
};
} // namespace

TEST(StarterSetData, TheCompiledInSetIsTheSetFileOfTheSourceTree)
{
    juce::MemoryBlock file;
    ASSERT_TRUE(juce::File(zendl::test::starterSet).loadFileAsData(file));
    EXPECT_TRUE(compiledInSet() == file) << "generated at build time from presets/Starter.zendlbank";
    EXPECT_EQ(zendl::starter::setFile[zendl::starter::setFileBytes], 0) << "terminated for text use";
    EXPECT_EQ(PresetBrowser::starterSetName(), "Starter");
}

TEST_F(StarterSounds, ANewLibraryOffersThemInTheEmptyListAndWritesNothing)
{
    browser.open(false);
    ASSERT_TRUE(offered());
    EXPECT_FALSE(libraryFile.exists()) << "nothing is written before the press";
    EXPECT_EQ(setNames(browser), juce::StringArray({ "Factory", "User" }));
    EXPECT_TRUE(browser.library.presets({}).empty());

    // Touch-sized, lit, inside the empty list and clear of the note's two lines above its centre.
    const auto button = browser.addStarterButton.getBounds();
    EXPECT_GE(button.getHeight(), 44);
    EXPECT_GE(button.getWidth(), 200);
    EXPECT_TRUE(browser.presetList.getBounds().contains(button));
    EXPECT_GT(button.getY(), browser.presetList.getBounds().getCentreY() + 20);
    EXPECT_TRUE(browser.emptyNote.isVisible());
    EXPECT_TRUE(browser.addStarterButton.getToggleState());

    browser.open(true);
    EXPECT_FALSE(offered()) << "saving offers no import of any kind";
}

TEST_F(StarterSounds, OnePressImportsTheSetAsImportWouldAndShowsItSelected)
{
    browser.open(false);
    const auto sound = soundOf(*instance.processor);
    press();

    EXPECT_EQ(instance.statusText(), "Starter sounds added. Select one, then LOAD. The current sound is unchanged.");
    EXPECT_FALSE(instance.statusIsError());
    EXPECT_EQ(setNames(browser), juce::StringArray({ "Factory", "User", "Starter" }));
    EXPECT_EQ(browser.selectedSet, browser.sets.back().id);
    EXPECT_EQ(browser.setList.getSelectedRow(), 2);
    EXPECT_FALSE(offered());
    EXPECT_EQ(soundOf(*instance.processor), sound);

    // The same presets, categories and patch bytes that IMPORT makes of the file, in another library.
    TemporaryFolder otherFolder;
    auto imported = freshLook(otherFolder.path.getChildFile("Presets.xml"), *instance.processor);
    juce::MemoryBlock file;
    ASSERT_TRUE(juce::File(zendl::test::starterSet).loadFileAsData(file));
    const auto importedId = imported.importBank(file);
    ASSERT_TRUE(importedId.isNotEmpty()) << imported.lastError;
    auto stored = freshLook(libraryFile, *instance.processor);
    const auto mine = stored.presets(browser.selectedSet), theirs = imported.presets(importedId);
    ASSERT_EQ(mine.size(), theirs.size());
    EXPECT_EQ((int) mine.size(), soundsInTheSet());
    for (size_t i = 0; i < mine.size(); ++i)
    {
        EXPECT_EQ(mine[i].name, theirs[i].name);
        EXPECT_EQ(mine[i].category, theirs[i].category);
        EXPECT_TRUE(stored.data(mine[i].id) == imported.data(theirs[i].id)) << mine[i].name;
    }
    EXPECT_EQ(instance.shownPresets().size(), soundsInTheSet());

    // Every set, empty ones included, now stays without the offer.
    instance.selectSet("User");
    EXPECT_TRUE(instance.shownPresets().isEmpty());
    EXPECT_FALSE(offered());
}

namespace
{
struct OfferCase
{
    const char* name;
    std::function<void(Instance&)> prepare;
    bool offered;
};

std::ostream& operator<<(std::ostream& out, const OfferCase& c)
{
    return out << c.name;
}

struct StarterOffer : StarterSounds, ::testing::WithParamInterface<OfferCase>
{
};

// Each case ends with the browser open for loading and the set to judge shown.
void saveInUser(Instance& instance)
{
    instance.browser->open(true);
    instance.save("Mine");
    instance.browser->open(false);
}

void addSet(Instance& instance, const juce::String& name)
{
    instance.browser->open(false);
    instance.browser->setNameField.setText(name, false);
    instance.browser->createSet(); // and shows it, empty
}
} // namespace

INSTANTIATE_TEST_SUITE_P(
    Libraries, StarterOffer,
    ::testing::Values(OfferCase{ "ShownSetHoldsPresets", [](Instance& i) { saveInUser(i); }, false },
                      OfferCase{ "AnotherEmptySetIsShown",
                                 [](Instance& i) {
                                     saveInUser(i);
                                     i.selectSet("Factory");
                                 },
                                 true },
                      OfferCase{ "AStarterSetExists", [](Instance& i) { addSet(i, "Starter"); }, false },
                      OfferCase{ "ItsNameInAnotherCase", [](Instance& i) { addSet(i, "STARTER"); }, false },
                      OfferCase{ "ANameThatOnlyBeginsSo", [](Instance& i) { addSet(i, "Starter 2"); }, true }),
    [](const auto& test) { return std::string(test.param.name); });

TEST_P(StarterOffer, OnlyWhileNoStarterSetExistsAndTheShownSetIsEmpty)
{
    GetParam().prepare(instance);
    ASSERT_TRUE(instance.statusText().isNotEmpty());
    EXPECT_FALSE(instance.statusIsError()) << instance.statusText();
    EXPECT_EQ(offered(), GetParam().offered);
}

TEST(StarterSoundsShared, AddedByAnotherInstanceMeanwhileGivesOneSet)
{
    TemporaryFolder folder;
    const auto file = folder.path.getChildFile("Presets.xml");
    Instance one{ file }, two{ file };
    one.browser->open(false);
    two.browser->open(false);
    ASSERT_TRUE(one.browser->addStarterButton.isVisible());
    ASSERT_TRUE(two.browser->addStarterButton.isVisible());

    one.browser->addStarterButton.onClick();
    const auto afterOne = bytesOf(file);
    // Two still shows the offer from its last look; its press finds the set inside the transaction.
    ASSERT_TRUE(two.browser->addStarterButton.isVisible());
    two.browser->addStarterButton.onClick();

    EXPECT_TRUE(bytesOf(file) == afterOne) << "nothing written by the second press";
    auto library = freshLook(file, *one.processor);
    EXPECT_EQ(setsNamed(library, "Starter"), 1);
    EXPECT_EQ(setsNamed(library, "Starter 2"), 0);
    EXPECT_EQ(two.browser->selectedSet, one.browser->selectedSet) << "both show the one set";
    EXPECT_EQ(two.shownPresets().size(), soundsInTheSet());
    EXPECT_FALSE(two.statusIsError());
    EXPECT_FALSE(two.browser->addStarterButton.isVisible());
}

namespace
{
struct UnwritableCase
{
    const char* name;
    std::function<juce::File(const juce::File& folder)> makeLibrary; // returns the library file
    const char* text;
};

std::ostream& operator<<(std::ostream& out, const UnwritableCase& c)
{
    return out << c.name;
}

struct StarterUnwritable : ::testing::TestWithParam<UnwritableCase>
{
    TemporaryFolder folder;
};

// A library one preset strong whose document sits just under the reader's element limit: the set's
// 32 more elements would make a file no instance could open, so the write is refused.
juce::File libraryNearItsElementLimit(const juce::File& folder)
{
    const auto file = folder.getChildFile("Presets.xml");
    {
        Instance writer{ file };
        writer.browser->open(true);
        writer.save("Mine");
    }
    auto xml = juce::parseXML(file);
    if (xml == nullptr)
        return {};
    auto* preset = xml->getChildByAttribute("id", "user")->getChildElement(0);
    const int elements = 1 + 2 + 1; // library, its two sets, the preset
    for (int i = elements; i < 100000 - 10; ++i)
        preset->prependChildElement(new juce::XmlElement("X")); // appending walks the whole list each time
    file.replaceWithText(xml->toString());
    return file;
}

// Where the library's folder should be there is a file.
juce::File libraryWithoutAFolder(const juce::File& folder)
{
    const auto blocker = folder.getChildFile("blocker");
    blocker.replaceWithText("a file where the folder should be");
    return blocker.getChildFile("Zendrel").getChildFile("Presets.xml");
}
} // namespace

INSTANTIATE_TEST_SUITE_P(
    Libraries, StarterUnwritable,
    ::testing::Values(UnwritableCase{ "FolderCannotBeMade", libraryWithoutAFolder,
                                      "The preset library folder could not be created." },
                      UnwritableCase{ "FileWouldPassTheElementLimit", libraryNearItsElementLimit,
                                      "The preset library could not be saved. Your previous library is unchanged." }),
    [](const auto& test) { return std::string(test.param.name); });

TEST_P(StarterUnwritable, ThePressReportsItAndLeavesTheLibraryAsItWas)
{
    const auto file = GetParam().makeLibrary(folder.path);
    ASSERT_NE(file, juce::File());
    Instance instance{ file };
    auto& browser = *instance.browser;
    browser.open(false);
    ASSERT_TRUE(browser.library.lastError.isEmpty()) << browser.library.lastError;
    instance.selectSet("Factory");
    ASSERT_TRUE(browser.addStarterButton.isVisible());
    const auto before = instance.untouched();
    const auto setsBefore = setNames(browser);

    browser.addStarterButton.onClick();
    EXPECT_EQ(instance.statusText(), GetParam().text);
    EXPECT_TRUE(instance.statusIsError());
    EXPECT_TRUE(instance.untouched() == before) << "library file, sound and selection as they were";
    EXPECT_EQ(setNames(browser), setsBefore);
    EXPECT_EQ(setsNamed(browser.library, "Starter"), 0) << "the library in memory too";
    EXPECT_TRUE(browser.addStarterButton.isVisible()) << "still offered, to try again";
}

namespace
{
// A library as an earlier release left it: the released starter set imported (before sets remembered
// what they were given), with the user's own preset "Mine" saved into it, and one of the user's own
// under the name of a sound the newer set brings. Returns that name.
juce::String libraryWithTheReleasedSet(const juce::File& file, ZendlProcessor& checker)
{
    juce::MemoryBlock released, mine;
    if (!juce::File(zendl::test::releasedStarterSet).loadFileAsData(released))
        return {};
    checker.getPatchData(mine);
    auto library = freshLook(file, checker);
    const auto setId = library.importBank(released);
    std::set<juce::String> releasedNames;
    for (const auto& preset : library.presets(setId))
        releasedNames.insert(preset.name);
    juce::String taken;
    if (const auto set = juce::parseXML(juce::File(zendl::test::starterSet)))
        for (const auto* sound : set->getChildIterator())
            if (taken.isEmpty() && releasedNames.count(sound->getStringAttribute("name")) == 0)
                taken = sound->getStringAttribute("name");
    if (setId.isEmpty() || taken.isEmpty() || library.save({}, setId, "Mine", "Bass", mine).isEmpty() ||
        library.save({}, setId, taken, "Pad", mine).isEmpty())
        return {};
    auto xml = juce::parseXML(file);
    if (xml == nullptr)
        return {};
    for (auto* set : xml->getChildIterator())
        set->removeAttribute("given");
    return xml->writeTo(file) ? taken : juce::String();
}

std::map<juce::String, juce::MemoryBlock> patchesByName(const PresetLibrary& library, const juce::String& setName)
{
    std::map<juce::String, juce::MemoryBlock> patches;
    for (const auto& set : library.banks())
        if (set.name == setName)
            for (const auto& preset : library.presets(set.id))
                patches[preset.name] = library.data(preset.id);
    return patches;
}
} // namespace

// A library holding the starter set of an earlier release gets the sounds added since when the library
// opens: once, beside the user's own, which keep their patches; and what the user deletes afterwards
// stays deleted.
TEST(StarterSoundsNewer, ReachALibraryHoldingTheReleasedSetOnce)
{
    TemporaryFolder folder;
    const auto file = folder.path.getChildFile("Presets.xml");
    Instance instance{ file };
    const auto taken = libraryWithTheReleasedSet(file, *instance.processor);
    ASSERT_TRUE(taken.isNotEmpty());
    const auto before = patchesByName(freshLook(file, *instance.processor), "Starter");
    const int newSounds = soundsInTheSet() - 31;
    ASSERT_GT(newSounds, 1);

    instance.browser->open(false);
    EXPECT_FALSE(instance.statusIsError());
    EXPECT_EQ(instance.statusText(),
              juce::String(newSounds - 1) + " new starter sounds were added to the set \"Starter\".");
    auto library = freshLook(file, *instance.processor);
    auto after = patchesByName(library, "Starter");
    EXPECT_EQ((int) after.size(), soundsInTheSet() + 1) << "every sound of the set, and the user's \"Mine\"";
    for (const auto& [name, patch] : before)
        EXPECT_TRUE(after[name] == patch) << name << " is the user's or a released sound, kept as it was";
    EXPECT_EQ(setsNamed(library, "Starter"), 1);

    // Deleted now, a new sound and a released one stay deleted at the next openings.
    juce::String justAdded;
    for (const auto& [name, patch] : after)
        if (justAdded.isEmpty() && before.count(name) == 0)
            justAdded = name;
    for (const auto& preset : library.presets({}))
        if (preset.name == "Acid Bass" || preset.name == justAdded)
            ASSERT_TRUE(library.erase(preset.id)) << library.lastError;
    const auto afterDeleting = bytesOf(file);
    Instance later{ file };
    later.browser->open(false);
    instance.browser->open(false);
    EXPECT_TRUE(bytesOf(file) == afterDeleting) << "nothing added, nothing written";
    EXPECT_EQ(later.statusText(), "Select a preset, then LOAD. Double-click also loads.");
}

// Sets that did not come from the set file are the user's: a set of the user's own that happens to be
// called "Starter" gets nothing, and a library given the whole set by ADD STARTER SOUNDS is not written
// again when it opens.
TEST(StarterSoundsNewer, LeaveOtherSetsAndAWholeSetAlone)
{
    TemporaryFolder folder;
    const auto file = folder.path.getChildFile("Presets.xml");
    {
        Instance first{ file };
        first.browser->open(false);
        first.browser->setNameField.setText("Starter", false);
        first.browser->createSet();
    }
    auto bytes = bytesOf(file);
    Instance own{ file };
    own.browser->open(false);
    EXPECT_TRUE(bytesOf(file) == bytes);
    EXPECT_TRUE(patchesByName(freshLook(file, *own.processor), "Starter").empty());

    TemporaryFolder another;
    const auto whole = another.path.getChildFile("Presets.xml");
    Instance pressed{ whole };
    pressed.browser->open(false);
    pressed.browser->addStarterButton.onClick();
    bytes = bytesOf(whole);
    Instance reopened{ whole };
    reopened.browser->open(false);
    EXPECT_TRUE(bytesOf(whole) == bytes);
    EXPECT_EQ(reopened.statusText(), "Select a preset, then LOAD. Double-click also loads.");
}
