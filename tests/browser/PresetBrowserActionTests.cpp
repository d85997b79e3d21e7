/*
 * Drives the preset browser's actions and checks the status text, the lists, the selection and the
 * library file after them. BrowserActions holds one processor and browser on a library file in a
 * temporary folder; the parameterised fixtures derive from it, while SharedLibrary puts two
 * instances on one file. storedPresets reads the file through a second PresetLibrary, so what it
 * returns has reached the disk and is not just the browser's own copy. For a refusal, a snapshot
 * is taken just before the action and handed to expectFailure. Tests open the browser in save mode
 * (true) or load mode (false) first, because what it offers depends on the mode.
 */
#include "BrowserTestSupport.h"
#include "WindowTestSupport.h"

// Every action against a library file in a temporary folder, driven as the buttons drive them; the
// file dialogs are replaced by handing the chosen file to what runs after them.

namespace
{
// Members are built in the order declared and destroyed in reverse. The file path therefore needs
// folder above it, the two references need instance above them, and the instance is gone before
// the folder is deleted from the disk.
struct BrowserActions : ::testing::Test
{
    TemporaryFolder folder;
    juce::File libraryFile = folder.path.getChildFile("Presets.xml");
    Instance instance{ libraryFile };
    PresetBrowser& browser = *instance.browser;
    ZendlProcessor& processor = *instance.processor;
    juce::StringArray changes; // what onPresetChanged was told

    // Capturing this is sound because the browser is a member of the fixture and cannot outlive
    // it.
    BrowserActions()
    {
        browser.onPresetChanged = [this](const juce::String& name) { changes.add(name); };
    }

    // Compares names exactly, letter case included, and returns the first match or an empty
    // string. Callers check for the empty result before they use the id.
    juce::String idOf(const juce::String& name, const juce::String& setId = {}) const
    {
        for (const auto& preset : browser.library.presets(setId))
            if (preset.name == name)
                return preset.id;
        return {};
    }

    // A fresh look at the file, as another instance would have it.
    std::vector<PresetLibrary::Preset> storedPresets(const juce::String& setId = {}) const
    {
        // The library is given a function that takes a block of sound data, here answered by the
        // processor. The method can be const although it calls loadPatchData, because processor is
        // a reference member.
        PresetLibrary reader(libraryFile, [this](const juce::MemoryBlock& block) {
            return processor.loadPatchData(block.getData(), (int) block.getSize(), false);
        });
        return reader.presets(setId);
    }

    // Replaces the whole content of a file of that name in the test folder. The name matters to
    // the import tests, since a patch takes its preset name from it.
    juce::File write(const juce::String& name, const juce::MemoryBlock& bytes) const
    {
        const auto file = folder.path.getChildFile(name);
        file.replaceWithData(bytes.getData(), bytes.getSize());
        return file;
    }

    // Checks a refusal as a whole: the text, the error colour and the four things Untouched holds.
    // Take the snapshot after fields and selection are prepared, or the preparation itself would
    // count as a change. Text fields and lists are not compared.
    void expectFailure(const Instance::Untouched& before, const juce::String& text)
    {
        EXPECT_EQ(instance.statusText(), text);
        EXPECT_TRUE(instance.statusIsError());
        EXPECT_TRUE(instance.untouched() == before) << "library file, sound and selection as they were";
    }
};
} // namespace

// Opening alone must not create the library file, hence the check before saving. The spaces around
// the name are dropped on the way, so the status, the callback and the stored preset carry the
// trimmed form.
TEST_F(BrowserActions, SaveStoresTheCurrentSoundAndSelectsIt)
{
    browser.open(true);
    setParameter(processor, "cutoff", 600.0f);
    const auto sound = soundOf(processor);
    ASSERT_FALSE(libraryFile.exists());

    const auto id = instance.save("  Rubber Bass ", "Bass");
    ASSERT_TRUE(id.isNotEmpty());
    EXPECT_EQ(instance.statusText(), "Saved inside the synthesizer: Rubber Bass");
    EXPECT_FALSE(instance.statusIsError());
    EXPECT_EQ(changes, juce::StringArray({ "Rubber Bass" }));

    const auto stored = storedPresets("user");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].name, "Rubber Bass");
    EXPECT_EQ(stored[0].category, "Bass");
    // Byte equality holds because Instance turns off the option that would add to the state.
    EXPECT_EQ(browser.library.data(id), sound);
    EXPECT_EQ(instance.shownPresets(), juce::StringArray({ "Rubber Bass" }));
    EXPECT_EQ(browser.presetList.getSelectedRow(), 0);
}

// Three spaces count as an empty name, as the name is judged after trimming.
TEST_F(BrowserActions, SaveWithAnEmptyNameIsRefused)
{
    browser.open(true);
    browser.nameField.setText("   ", false);
    const auto before = instance.untouched();
    browser.saveCurrent();
    expectFailure(before, "Enter a preset name.");
    // Needed besides the snapshot, since bytesOf gives the same empty block for a missing file as
    // for an empty one.
    EXPECT_FALSE(libraryFile.exists());
}

// Three cutoffs tell the moments apart: 400 is stored first, 5000 is current when saving is asked
// for, and 12000 is set while the question waits. The library must end up with 5000.
TEST_F(BrowserActions, ReplaceStoresTheSoundTakenWhenSaveWasPressed)
{
    browser.open(true);
    setParameter(processor, "cutoff", 400.0f);
    const auto id = instance.save("Bass 1");
    const auto first = soundOf(processor);

    setParameter(processor, "cutoff", 5000.0f);
    const auto asked = soundOf(processor);
    // Names match in any letter case, so this asks about 'Bass 1'. After CONFIRM the preset keeps
    // its id and takes the new spelling.
    browser.nameField.setText("bass 1", false);
    browser.saveCurrent();
    EXPECT_EQ(instance.statusText(), "Replace the stored sound of 'bass 1' with the current sound?");
    ASSERT_TRUE(browser.confirmButton.isVisible());
    EXPECT_EQ(browser.library.data(id), first) << "nothing stored before CONFIRM";

    // The knobs move while the question waits; what was asked about is what is stored.
    setParameter(processor, "cutoff", 12000.0f);
    browser.confirmButton.onClick();
    EXPECT_EQ(instance.statusText(), "Saved inside the synthesizer: bass 1");
    const auto stored = storedPresets();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].id, id);
    EXPECT_EQ(stored[0].name, "bass 1");
    EXPECT_EQ(browser.library.data(id), asked);
    // Guards the check above: had the last knob change not altered the sound, storing the wrong
    // moment would go unnoticed.
    EXPECT_NE(asked, soundOf(processor));
}

TEST_F(BrowserActions, CancelStoresNothing)
{
    browser.open(true);
    instance.save("Bass 1");
    setParameter(processor, "cutoff", 7000.0f);
    // The name field still holds "Bass 1" from the first save, so this second save meets its own
    // preset and asks.
    browser.saveCurrent();
    ASSERT_TRUE(browser.cancelButton.isVisible());
    const auto file = bytesOf(libraryFile);

    browser.cancelButton.onClick();
    EXPECT_EQ(instance.statusText(), "Cancelled.");
    EXPECT_FALSE(browser.cancelButton.isVisible());
    // Called directly although the button is hidden. A cancelled question must leave nothing
    // behind for CONFIRM to run.
    browser.confirmButton.onClick();
    EXPECT_EQ(bytesOf(libraryFile), file);
}

// A name has to be unique within its set, not across the library, so "Strings" may exist in both
// sets without a question.
TEST_F(BrowserActions, SaveOfANameUsedOnlyInAnotherSetAsksNothing)
{
    browser.open(true);
    instance.chooseDestination("Factory");
    instance.save("Strings");
    instance.chooseDestination("User");
    browser.nameField.setText("Strings", false);
    browser.saveCurrent();
    EXPECT_FALSE(browser.confirmButton.isVisible());
    EXPECT_EQ(instance.statusText(), "Saved inside the synthesizer: Strings");
    EXPECT_EQ(storedPresets("factory").size(), 1u);
    EXPECT_EQ(storedPresets("user").size(), 1u);
    EXPECT_EQ(browser.selectedSet, "user");
}

// One press of APPLY changes name, set and category together. The preset keeps its id, which is
// how the test follows it from User into Live.
TEST_F(BrowserActions, ApplyDetailsMovesThePresetKeepingItsSound)
{
    browser.open(true);
    browser.setNameField.setText("Live", false);
    browser.createSet();
    EXPECT_EQ(instance.statusText(), "Set created. Save sounds into it below.");
    const auto live = browser.selectedSet;
    // Creating a set also selects it and makes it the destination, so User has to be chosen again
    // before the save.
    instance.chooseDestination("User");
    const auto id = instance.save("Pluck", "Pluck");
    const auto sound = browser.library.data(id);

    browser.open(false);
    // The saved preset must still be selected after the change to load mode, since APPLY works on
    // the selection.
    ASSERT_EQ(browser.selectedPreset, id);
    browser.nameField.setText("Bright Pluck", false);
    instance.chooseDestination("Live");
    browser.categoryBox.setText("Keys", juce::dontSendNotification);
    browser.applyButton.onClick();

    EXPECT_EQ(instance.statusText(), "Preset details updated. Stored sound unchanged.");
    EXPECT_EQ(browser.selectedSet, live);
    EXPECT_EQ(browser.selectedPreset, id);
    EXPECT_EQ(instance.shownPresets(), juce::StringArray({ "Bright Pluck" }));
    const auto stored = storedPresets(live);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].category, "Keys");
    EXPECT_EQ(browser.library.data(id), sound);
    // Shows that the preset was moved and not copied.
    EXPECT_TRUE(storedPresets("user").empty());
}

// The question keeps the preset it was asked about. Here the selection moves from Old Lead to
// Keeper before CONFIRM, and Old Lead is still the one deleted.
TEST_F(BrowserActions, DeletePresetAsksWithItsName)
{
    browser.open(true);
    const auto id = instance.save("Old Lead");
    instance.save("Keeper");
    browser.open(false);
    ASSERT_TRUE(instance.selectPreset("Old Lead"));
    browser.deletePresetButton.onClick();
    EXPECT_EQ(instance.statusText(), "Delete preset 'Old Lead'?");
    // Selecting another row while asked does not change which preset the question is about.
    ASSERT_TRUE(instance.selectPreset("Keeper"));
    browser.confirmButton.onClick();
    EXPECT_EQ(instance.statusText(), "Preset deleted.");
    EXPECT_EQ(instance.shownPresets(), juce::StringArray({ "Keeper" }));
    EXPECT_FALSE(browser.library.presetNode(id).isValid());
    EXPECT_TRUE(browser.selectedPreset.isEmpty());
}

// Walks one set through its life. Factory is row 0 and User row 1, so a created set lands in row
// 2, and each step relies on the selection the step before it left.
TEST_F(BrowserActions, SetsAreCreatedRenamedAndDeleted)
{
    browser.open(false);
    browser.setNameField.setText("Live", false);
    browser.createSet();
    const auto live = browser.selectedSet;
    ASSERT_NE(live, "user");
    EXPECT_EQ(browser.setList.getSelectedRow(), 2);

    // A name another set has, in any letter case, is refused.
    browser.setNameField.setText("user", false);
    auto before = instance.untouched();
    browser.createSet();
    expectFailure(before, "Choose a valid name and set. Names must be unique within a set.");

    browser.setNameField.setText("Stage", false);
    // The refused creation left Live selected, so this renames Live and not User.
    browser.renameButton.onClick();
    EXPECT_EQ(instance.statusText(), "Set renamed.");
    EXPECT_EQ(browser.sets[2].name, "Stage");
    EXPECT_EQ(browser.destinationBox.getItemText(2), "Stage");

    // Selecting a set puts its name into the field, so the rename below is tried with "User"
    // itself and gets the same refusal as a name already taken.
    instance.selectSet("User");
    before = instance.untouched();
    browser.renameSet();
    expectFailure(before, "Choose a valid name and set. Names must be unique within a set.");

    instance.selectSet("Stage");
    // The destination follows the selected set, so the save below goes into Stage and gives the
    // deletion a preset to take along.
    browser.open(true);
    instance.save("On Stage");
    browser.deleteSetButton.onClick();
    EXPECT_EQ(instance.statusText(), "Delete set 'Stage' and all its presets?");
    browser.confirmButton.onClick();
    EXPECT_EQ(instance.statusText(), "Set deleted.");
    // After a deletion in this instance the selection goes to User in row 1, not to the first row.
    EXPECT_EQ(browser.selectedSet, "user");
    EXPECT_EQ(browser.setList.getSelectedRow(), 1);
    EXPECT_EQ(browser.sets.size(), 2u);
    EXPECT_TRUE(storedPresets().empty());
}

// Stores cutoff 300, moves the knob to 9000 and expects loading to bring 300 back. The tolerance
// of 0.5 allows for the parameter's own rounding.
TEST_F(BrowserActions, LoadMakesTheStoredSoundCurrent)
{
    browser.open(true);
    setParameter(processor, "cutoff", 300.0f);
    instance.save("Dark");
    setParameter(processor, "cutoff", 9000.0f);
    browser.open(false);
    ASSERT_TRUE(instance.selectPreset("Dark"));
    // Saving already reported "Dark" once. Without clearing, the check below would find two
    // entries.
    changes.clear();

    browser.loadButton.onClick();
    EXPECT_NEAR(valueOf(processor, "cutoff"), 300.0f, 0.5f);
    EXPECT_EQ(instance.statusText(), "Loaded: Dark. Close the library to play.");
    EXPECT_EQ(changes, juce::StringArray({ "Dark" }));
    EXPECT_TRUE(browser.isVisible());

    // A double-click loads too.
    setParameter(processor, "cutoff", 2000.0f);
    browser.presetRows.listBoxItemDoubleClicked(0, mouseAt(browser, {}, 2));
    EXPECT_NEAR(valueOf(processor, "cutoff"), 300.0f, 0.5f);
}

// Save mode and a missing preset are handled differently: the first is ignored without touching
// the status, the second is reported as an error.
TEST_F(BrowserActions, LoadDoesNothingInSaveModeAndRefusesMissingData)
{
    browser.open(true);
    setParameter(processor, "cutoff", 300.0f);
    instance.save("Dark");
    setParameter(processor, "cutoff", 9000.0f);
    // With a preset selected, the mode is what stops the load, not an empty selection.
    ASSERT_FALSE(browser.selectedPreset.isEmpty());

    const auto status = instance.statusText();
    browser.loadSelected();
    browser.presetRows.listBoxItemDoubleClicked(0, mouseAt(browser, {}, 2));
    EXPECT_NEAR(valueOf(processor, "cutoff"), 9000.0f, 0.5f);
    EXPECT_EQ(instance.statusText(), status);

    browser.open(false);
    // Set before the snapshot, because the snapshot includes the selected preset.
    browser.selectedPreset = "no-such-preset";
    const auto before = instance.untouched();
    browser.loadSelected();
    expectFailure(before, "This preset could not be loaded. The current sound is unchanged.");
}

namespace
{
// One file name to import, the presets already in User, and the name the import should get. The
// name field becomes part of the test's name, so it may hold letters and digits but no spaces.
struct ImportNameCase
{
    const char* name;
    std::vector<const char*> existing;
    const char* fileName;
    const char* stored;
};

// Lets GoogleTest print a case by its name instead of as raw bytes.
std::ostream& operator<<(std::ostream& out, const ImportNameCase& c)
{
    return out << c.name;
}

// Adds just the parameter interface. TestWithParam would bring in a second Test base beside the
// one from BrowserActions.
struct ImportedPatchNames : BrowserActions, ::testing::WithParamInterface<ImportNameCase>
{
};
} // namespace

// "Pad.zendl" meets "Pad" and, ignoring case, "pad 2", so it becomes "Pad 3". Only the last
// extension goes, so "Pad.old.zendl" gives "Pad.old". In the long case the existing name is the
// file's name cut to 80 characters. The numbered result keeps the first 77 and adds " 2", 79 in
// all: the 78th character is a space and is not doubled.
INSTANTIATE_TEST_SUITE_P(
    Files, ImportedPatchNames,
    ::testing::Values(ImportNameCase{ "Numbered", { "Pad", "pad 2" }, "Pad.zendl", "Pad 3" },
                      ImportNameCase{ "SpacesKept", { "Pad" }, "Warm Pad.zendl", "Warm Pad" },
                      ImportNameCase{ "OnlyTheLastExtension", {}, "Pad.old.zendl", "Pad.old" },
                      ImportNameCase{ "NoExtension", { "Other Pad" }, "Pad", "Pad" },
                      ImportNameCase{ "LongNameNumberedWithinTheLimit",
                                      { "A very long file name that goes on and on past what a preset name may hold in th" },
                                      "A very long file name that goes on and on past what a preset name may hold "
                                      "in the library.zendl",
                                      "A very long file name that goes on and on past what a preset name may hold in 2" }),
    [](const auto& test) { return std::string(test.param.name); });

// Imports a patch with cutoff 1500 while 6000 is current, so the stored preset can be told from
// the sound that must stay as it is.
TEST_P(ImportedPatchNames, PatchFileBecomesANumberedPresetInOther)
{
    const auto& c = GetParam();
    browser.open(true);
    for (const auto* name : c.existing)
        instance.save(name, "Pad");
    browser.open(false);
    setParameter(processor, "cutoff", 1500.0f);
    const auto patch = soundOf(processor);
    setParameter(processor, "cutoff", 6000.0f);
    const auto sound = soundOf(processor);

    // A search that matches nothing hides the whole list. The import has to clear it, or the new
    // preset would be selected but not shown.
    instance.typeSearch("zzz");
    ASSERT_TRUE(browser.items.empty());
    browser.importChosenFile(write(c.fileName, patch));
    EXPECT_EQ(instance.statusText(), "Imported into the library. The current sound is unchanged.");
    EXPECT_EQ(soundOf(processor), sound);

    const auto id = idOf(c.stored, "user");
    ASSERT_TRUE(id.isNotEmpty()) << c.stored;
    // The existing presets are saved under "Pad", so "Other" cannot have been taken over from
    // them.
    EXPECT_EQ(browser.library.presetNode(id)["category"].toString(), "Other");
    EXPECT_EQ(browser.library.data(id), patch);
    EXPECT_EQ(storedPresets("user").size(), c.existing.size() + 1);
    EXPECT_EQ(browser.selectedPreset, id);
    EXPECT_TRUE(browser.searchField.isEmpty()) << "the imported preset is shown";
}

TEST_F(BrowserActions, SetFileImportsAsANewSetWhateverItsName)
{
    browser.open(true);
    instance.save("Choir", "Pad");
    instance.save("Bell", "Keys");
    const auto setFile = browser.library.exportBank("user");
    const auto sound = soundOf(processor);

    browser.open(false);
    browser.importChosenFile(write("Choirs.zendl", setFile));
    EXPECT_EQ(instance.statusText(), "Imported into the library. The current sound is unchanged.");
    EXPECT_EQ(browser.sets.back().name, "User 2");
    EXPECT_EQ(browser.selectedSet, browser.sets.back().id);
    // Listed by name, although Choir was saved first.
    EXPECT_EQ(instance.shownPresets(), juce::StringArray({ "Bell", "Choir" }));
    EXPECT_TRUE(browser.selectedPreset.isEmpty());
    EXPECT_EQ(soundOf(processor), sound);

    browser.importChosenFile(write("Choirs.zendlbank", setFile));
    EXPECT_EQ(browser.sets.back().name, "User 3");
}

namespace
{
struct UnreadableCase
{
    const char* name;
    juce::int64 size; // -1: no file at all
    const char* text;
};

std::ostream& operator<<(std::ostream& out, const UnreadableCase& c)
{
    return out << c.name;
}

// Runs the refusal cases on the BrowserActions setup.
struct ImportRefusals : BrowserActions, ::testing::WithParamInterface<UnreadableCase>
{
};
} // namespace

// The limit is 16 × 1024 × 1024 = 16777216 bytes and is itself still allowed. One byte more is
// refused for its size, while a file exactly at the limit gets as far as the check of its content,
// which shows in the different text.
INSTANTIATE_TEST_SUITE_P(
    Files, ImportRefusals,
    ::testing::Values(UnreadableCase{ "Missing", -1, "The file could not be read or is too large." },
                      UnreadableCase{ "Empty", 0, "The file could not be read or is too large." },
                      UnreadableCase{ "OneByteOver", 16777217, "The file could not be read or is too large." },
                      // At the limit the content is examined, and spaces are no set.
                      UnreadableCase{ "AtTheLimit", 16777216, "This is not a valid Zendrel preset set." }),
    [](const auto& test) { return std::string(test.param.name); });

TEST_P(ImportRefusals, NothingChangesAndTheStatusSaysWhy)
{
    const auto& c = GetParam();
    browser.open(true);
    // Gives the library something to lose, so an unchanged file is a real result.
    instance.save("Keep Me");
    browser.open(false);
    const auto file = folder.path.getChildFile("Incoming.zendl");
    // A size of -1 skips the writing, so the import is handed a path where nothing exists.
    if (c.size >= 0)
    {
        juce::MemoryBlock bytes((size_t) c.size);
        bytes.fillWith(' ');
        file.replaceWithData(bytes.getData(), bytes.getSize());
    }
    const auto before = instance.untouched();
    browser.importChosenFile(file);
    expectFailure(before, c.text);
}

// Exports over an existing file and then to a path that cannot be written. The set's bytes are
// made first and passed in, so both exports can be compared with the same block.
TEST_F(BrowserActions, ExportReplacesAnExistingFileWithExactlyTheSetFile)
{
    browser.open(true);
    instance.save("Choir", "Pad");
    const auto setFile = browser.library.exportBank("user");
    ASSERT_FALSE(setFile.isEmpty());

    // Three times the length of the set file, so any old bytes left past the new end would show in
    // the comparison.
    juce::MemoryBlock longer(setFile.getSize() * 3);
    longer.fillWith('x');
    const auto target = write("User.zendlbank", longer);
    browser.exportToFile(target, setFile);
    EXPECT_EQ(instance.statusText(), "Preset set exported.");
    EXPECT_EQ(bytesOf(target), setFile);
    // The two files are Presets.xml and User.zendlbank.
    EXPECT_EQ(folder.path.getNumberOfChildFiles(juce::File::findFiles), 2) << "no temporary file left behind";

    const auto before = instance.untouched();
    // A path below a regular file cannot be created, which makes the export fail without relying
    // on folder permissions.
    browser.exportToFile(target.getChildFile("inside-a-file.zendlbank"), setFile);
    expectFailure(before, "The preset set could not be exported.");
    EXPECT_EQ(bytesOf(target), setFile);
}

// Two instances on one library file, as two plug-in windows in a host.
struct SharedLibrary : ::testing::Test
{
    TemporaryFolder folder;
    juce::File libraryFile = folder.path.getChildFile("Presets.xml");
    // Neither instance knows of the other; the file on disk is all that links them.
    Instance one{ libraryFile }, two{ libraryFile };
};

// An instance reads the file when it is opened and before it changes something, but not when
// another instance writes. Its list may therefore lag behind until then.
TEST_F(SharedLibrary, APresetSavedInOneAppearsInTheOtherAtItsNextLook)
{
    one.browser->open(false);
    two.browser->open(true);
    two.save("From Two");
    EXPECT_TRUE(one.shownPresets().isEmpty()) << "listings show the library as last read";

    one.browser->open(false);
    EXPECT_EQ(one.shownPresets(), juce::StringArray({ "From Two" }));

    // Any change re-reads the file first, so the other's work shows after it as well.
    two.save("Second");
    one.browser->setNameField.setText("Live", false);
    one.browser->createSet();
    // Creating Live selected it, so User must be chosen again to see both presets.
    one.selectSet("User");
    EXPECT_EQ(one.shownPresets(), juce::StringArray({ "From Two", "Second" }));
}

// Both questions wait across a write by the other instance. If the answer worked on the library as
// it stood when the question was asked, the preset saved in between would be lost.
TEST_F(SharedLibrary, AChangeMadeWhileTheOtherAsksIsKept)
{
    one.browser->open(true);
    one.save("Shared");
    two.browser->open(true);

    // One asks to replace; meanwhile two saves, and one's answer must not undo it.
    one.browser->nameField.setText("Shared", false);
    // "Shared" is already stored, so this stops at the question and leaves the writing to CONFIRM.
    one.browser->saveCurrent();
    ASSERT_TRUE(one.browser->confirmButton.isVisible());
    two.save("Meanwhile");
    one.browser->confirmButton.onClick();
    EXPECT_EQ(one.statusText(), "Saved inside the synthesizer: Shared");
    EXPECT_EQ(one.shownPresets(), juce::StringArray({ "Meanwhile", "Shared" }));

    // The same for a deletion asked in one while two saves.
    one.browser->open(false);
    ASSERT_TRUE(one.selectPreset("Shared"));
    one.browser->deletePresetButton.onClick();
    two.save("Late");
    one.browser->confirmButton.onClick();
    EXPECT_EQ(one.statusText(), "Preset deleted.");
    EXPECT_EQ(one.shownPresets(), juce::StringArray({ "Late", "Meanwhile" }));
}
