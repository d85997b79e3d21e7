#include "browser/PresetBrowser.h"
#include "presets/StarterSet.h"

namespace
{
const juce::String unreadableFile{ "The file could not be read or is too large." };
const juce::String exportFailed{ "The preset set could not be exported." };

// Names longer than this are cut by the library, so numbering must happen within it.
constexpr int maximumNameLength = 80;

// Everything before the file name's last full stop; the whole name if it has none.
juce::String baseName(const juce::File& file)
{
    const auto name = file.getFileName();
    const auto dot = name.lastIndexOfChar('.');
    return dot < 0 ? name : name.substring(0, dot);
}
} // namespace

juce::String PresetBrowser::nameOfPreset(const juce::String& id) const
{
    for (const auto& preset : library.presets({}))
        if (preset.id == id)
            return preset.name;
    return {};
}

void PresetBrowser::showStoredPreset()
{
    searchField.setText({}, false);
    categoryFilter.setSelectedId(1, juce::dontSendNotification);
    refresh(true);
}

void PresetBrowser::loadSelected()
{
    if (saveMode || selectedPreset.isEmpty())
        return;

    // The library as last read: what the list shows is what loads, even if another instance has
    // changed the file since.
    const auto patch = library.data(selectedPreset);
    if (!processor.loadPatchData(patch.getData(), (int) patch.getSize(), true))
    {
        message("This preset could not be loaded. The current sound is unchanged.", true);
        return;
    }

    const auto name = nameOfPreset(selectedPreset);
    if (onPresetChanged)
        onPresetChanged(name);
    message("Loaded: " + name + ". Close the library to play.", false);
}

void PresetBrowser::saveCurrent()
{
    if (!saveMode)
        return;
    if (!library.reload())
    {
        message(library.lastError, true);
        return;
    }

    const auto target = destination();
    const auto name = nameField.getText().trim();
    const auto category = categoryBox.getText();
    if (name.isEmpty())
    {
        message("Enter a preset name.", true);
        return;
    }

    juce::String replaced;
    for (const auto& preset : library.presets(target))
    {
        if (preset.name.equalsIgnoreCase(name))
        {
            replaced = preset.id;
            break;
        }
    }

    // Taken now: a question may wait while the knobs move, and what was asked about is this sound.
    juce::MemoryBlock sound;
    processor.getPatchData(sound);

    auto store = [this, replaced, target, name, category, sound] {
        const auto id = library.save(replaced, target, name, category, sound);
        if (id.isEmpty())
        {
            message(library.lastError, true);
            return;
        }
        selectedSet = target;
        selectedPreset = id;
        showStoredPreset();
        if (onPresetChanged)
            onPresetChanged(name);
        message("Saved inside the synthesizer: " + name, false);
    };

    if (replaced.isEmpty())
        store();
    else
        ask("Replace the stored sound of '" + name + "' with the current sound?", std::move(store));
}

void PresetBrowser::applyDetails()
{
    const auto target = destination();
    if (!library.edit(selectedPreset, target, nameField.getText(), categoryBox.getText()))
    {
        message(library.lastError, true);
        return;
    }
    selectedSet = target;
    refresh(true);
    message("Preset details updated. Stored sound unchanged.", false);
}

void PresetBrowser::deleteSelectedPreset()
{
    ask("Delete preset '" + nameField.getText() + "'?", [this, id = selectedPreset] {
        if (!library.erase(id))
        {
            message(library.lastError, true);
            return;
        }
        selectedPreset = {};
        refresh(true);
        message("Preset deleted.", false);
    });
}

void PresetBrowser::createSet()
{
    const auto id = library.addBank(setNameField.getText());
    if (id.isEmpty())
    {
        message(library.lastError, true);
        return;
    }
    selectedSet = id;
    selectedPreset = {};
    refresh(true);
    message("Set created. Save sounds into it below.", false);
}

void PresetBrowser::renameSet()
{
    if (!library.renameBank(selectedSet, setNameField.getText()))
    {
        message(library.lastError, true);
        return;
    }
    refresh(true);
    message("Set renamed.", false);
}

void PresetBrowser::deleteSelectedSet()
{
    const auto row = setList.getSelectedRow();
    const auto name = row >= 0 && row < (int) sets.size() ? sets[(size_t) row].name : juce::String();
    ask("Delete set '" + name + "' and all its presets?", [this, id = selectedSet] {
        if (!library.deleteBank(id))
        {
            message(library.lastError, true);
            return;
        }
        selectedSet = "user";
        selectedPreset = {};
        refresh(true);
        message("Set deleted.", false);
    });
}

void PresetBrowser::importFile()
{
    chooser = std::make_unique<juce::FileChooser>("Import preset or set", juce::File(), "*.zendl;*.zendlbank", true);
    chooser->launchAsync(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                         [browser = juce::Component::SafePointer<PresetBrowser>(this)](const juce::FileChooser& dialog) {
                             const auto file = dialog.getResult();
                             if (browser != nullptr && file != juce::File())
                                 browser->importChosenFile(file);
                         });
}

void PresetBrowser::importChosenFile(const juce::File& file)
{
    // One byte past the limit is read on purpose: a file that yields it is longer than the limit,
    // whatever the stream believes its length to be (a file may grow after it was opened).
    juce::MemoryBlock bytes;
    const auto stream = file.createInputStream();
    const auto read = stream == nullptr ? 0 : stream->readIntoMemoryBlock(bytes, (ssize_t) maximumImportBytes + 1);
    if (read == 0 || read > (size_t) maximumImportBytes)
    {
        message(unreadableFile, true);
        return;
    }

    // The content decides what the file is, whatever its name says.
    if (processor.loadPatchData(bytes.getData(), (int) bytes.getSize(), false))
    {
        // Numbered against the file as it is now, not as last listed, so that a name another
        // instance has taken meanwhile is skipped rather than refused.
        if (!library.reload())
        {
            message(library.lastError, true);
            return;
        }
        const auto base = baseName(file).trim();
        const auto taken = library.presets(selectedSet);
        const auto isTaken = [&taken](const juce::String& candidate) {
            for (const auto& preset : taken)
                if (preset.name.equalsIgnoreCase(candidate))
                    return true;
            return false;
        };
        auto name = base.substring(0, maximumNameLength);
        for (int number = 2; isTaken(name); ++number)
        {
            const auto suffix = " " + juce::String(number);
            name = base.substring(0, maximumNameLength - suffix.length()).trimEnd() + suffix;
        }

        const auto id = library.save({}, selectedSet, name, "Other", bytes);
        if (id.isEmpty())
        {
            message(library.lastError, true);
            return;
        }
        selectedPreset = id;
    }
    else
    {
        const auto id = library.importBank(bytes);
        if (id.isEmpty())
        {
            message(library.lastError, true);
            return;
        }
        selectedSet = id;
        selectedPreset = {};
    }

    showStoredPreset();
    message("Imported into the library. The current sound is unchanged.", false);
}

void PresetBrowser::exportFile()
{
    // Taken now, so the file written is the set as it was when EXPORT SET was pressed.
    auto setFile = library.exportBank(selectedSet);
    if (setFile.isEmpty())
    {
        message(exportFailed, true);
        return;
    }

    juce::String name{ "Presets" };
    for (const auto& set : sets)
        if (set.id == selectedSet)
            name = set.name;
    const auto proposed = juce::File::getSpecialLocation(juce::File::userDocumentsDirectory)
                              .getChildFile(juce::File::createLegalFileName(name) + ".zendlbank");

    chooser = std::make_unique<juce::FileChooser>("Export preset set", proposed, "*.zendlbank", true);
    chooser->launchAsync(juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
                             juce::FileBrowserComponent::warnAboutOverwriting,
                         [browser = juce::Component::SafePointer<PresetBrowser>(this),
                          setFile = std::move(setFile)](const juce::FileChooser& dialog) {
                             const auto file = dialog.getResult();
                             if (browser != nullptr && file != juce::File())
                                 browser->exportToFile(file, setFile);
                         });
}

void PresetBrowser::exportToFile(const juce::File& file, const juce::MemoryBlock& setFile)
{
    // Written beside the target and moved over it, so a failed write leaves any earlier file whole.
    juce::TemporaryFile temporary(file);
    auto written = false;
    {
        juce::FileOutputStream out(temporary.getFile());
        written = out.openedOk() && out.write(setFile.getData(), setFile.getSize());
        out.flush();
        written = written && out.getStatus().wasOk();
    }
    if (!written || !temporary.overwriteTargetFileWithTemporary())
    {
        message(exportFailed, true);
        return;
    }
    message("Preset set exported.", false);
}

const juce::String& PresetBrowser::starterSetName()
{
    // Our own file, compiled in: read once, with JUCE's ordinary parser.
    static const juce::String name = [] {
        const auto xml = juce::parseXML(juce::String::fromUTF8(reinterpret_cast<const char*>(zendl::starter::setFile),
                                                               (int) zendl::starter::setFileBytes));
        return xml == nullptr ? juce::String() : xml->getStringAttribute("name").trim();
    }();
    return name;
}

juce::MemoryBlock PresetBrowser::starterSetFile()
{
    return { zendl::starter::setFile, zendl::starter::setFileBytes };
}

void PresetBrowser::addStarterSounds()
{
    if (saveMode)
        return;
    const auto id = library.importBankOnce(starterSetFile());
    if (id.isEmpty())
    {
        message(library.lastError, true);
        return;
    }
    selectedSet = id;
    selectedPreset = {};
    showStoredPreset();
    message("Starter sounds added. Select one, then LOAD. The current sound is unchanged.", false);
}
