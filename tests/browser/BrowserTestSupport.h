#pragma once

#include "ProcessorFixture.h"
#include "browser/PresetBrowser.h"

#include <gtest/gtest.h>

#include <memory>

namespace juce
{
// Readable lists in failure messages.
inline void PrintTo(const StringArray& list, std::ostream* out)
{
    *out << "{ " << list.joinIntoString(" | ") << " }";
}
} // namespace juce

// A fresh folder under the temporary folder, removed with everything in it. Named by a fresh UUID, so
// tests running side by side in other processes never share it.
struct TemporaryFolder
{
    TemporaryFolder()
        : path(juce::File::getSpecialLocation(juce::File::tempDirectory)
                   .getChildFile("zendrel-browser-test-" + juce::Uuid().toString()))
    {
        path.createDirectory();
    }
    ~TemporaryFolder() { path.deleteRecursively(); }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    juce::File path;
};

inline juce::MemoryBlock bytesOf(const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (file.existsAsFile())
        file.loadFileAsData(bytes);
    return bytes;
}

inline juce::MemoryBlock soundOf(ZendlProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation(block);
    return block;
}

inline float valueOf(ZendlProcessor& processor, const char* id)
{
    return processor.parameters.getRawParameterValue(id)->load();
}

// One instance: a processor and its browser on a library file, at the size of a roomy editor window.
struct Instance
{
    explicit Instance(const juce::File& libraryFile, int width = 1072, int height = 702)
        : processor(makeProcessor()), browser(std::make_unique<PresetBrowser>(*processor, libraryFile))
    {
        // No instance option on, so the state (soundOf) is the sound alone, the bytes the library stores.
        processor->performance.highQualityOscillators = false;
        browser->setBounds(0, 0, width, height);
    }

    // What a failed action must leave as it was.
    struct Untouched
    {
        juce::MemoryBlock library, sound;
        juce::String set, preset;
        bool operator==(const Untouched& other) const
        {
            return library == other.library && sound == other.sound && set == other.set && preset == other.preset;
        }
    };
    Untouched untouched() const
    {
        return { bytesOf(browser->library.file), soundOf(*processor), browser->selectedSet, browser->selectedPreset };
    }

    // Saves the current sound as `name` in the set now chosen, answering a replace question with CONFIRM.
    juce::String save(const juce::String& name, const juce::String& category = "Bass")
    {
        browser->nameField.setText(name, false);
        browser->categoryBox.setText(category, juce::dontSendNotification);
        browser->saveCurrent();
        if (browser->confirmButton.isVisible())
            browser->confirmButton.onClick();
        return browser->selectedPreset;
    }

    // Picks a set in the destination box by name, as a user would.
    void chooseDestination(const juce::String& setName)
    {
        for (int i = 0; i < browser->destinationBox.getNumItems(); ++i)
            if (browser->destinationBox.getItemText(i) == setName)
                browser->destinationBox.setSelectedItemIndex(i, juce::sendNotificationSync);
    }

    // Selects a set in the set list by name, as a click would.
    void selectSet(const juce::String& setName)
    {
        for (size_t i = 0; i < browser->sets.size(); ++i)
            if (browser->sets[i].name == setName)
                browser->setList.selectRow((int) i);
    }

    // Selects a shown preset by name, as a click would.
    bool selectPreset(const juce::String& presetName)
    {
        for (size_t i = 0; i < browser->items.size(); ++i)
        {
            if (browser->items[i].name == presetName)
            {
                browser->presetList.selectRow((int) i);
                return true;
            }
        }
        return false;
    }

    juce::StringArray shownPresets() const
    {
        juce::StringArray names;
        for (const auto& preset : browser->items)
            names.add(preset.name);
        return names;
    }

    // Typing posts its change notification; a test has no message loop to deliver it, so it is
    // delivered here as the loop would.
    void typeSearch(const juce::String& text)
    {
        browser->searchField.setText(text, false);
        browser->searchField.onTextChange();
    }

    juce::String statusText() const { return browser->status.getText(); }
    bool statusIsError() const
    {
        return browser->status.findColour(juce::Label::textColourId) == PresetBrowser::LibraryLook::errorText;
    }

    std::unique_ptr<ZendlProcessor> processor;
    std::unique_ptr<PresetBrowser> browser;
};
