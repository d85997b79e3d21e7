#pragma once

#include "plugin/PluginProcessor.h"
#include "presets/PresetLibrary.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

// The window in which the user loads, saves and organises presets: a dimmed backdrop over the whole
// editor with a light panel holding three columns (sets, presets, preset details), a header with the
// title and CLOSE, and a footer with a one-line status and, while a question waits, CONFIRM and
// CANCEL. It is opened either for loading or for saving; while shown it takes every click over the
// editor. In a window shorter than its columns need, the panel keeps that height and scrolls, so no
// button shrinks below its touch size.
//
// It owns the library and reaches the processor only through the patch calls: getStateInformation
// to take the current sound, loadPatchData to check (apply false) or load (apply true) a patch.
//
// Message thread only: control callbacks, file dialog completions and painting alike.
class PresetBrowser final : public juce::Component
{
public:
    // Colours of the panel and its controls, and the button drawing shared with the instrument panel.
    class LibraryLook final : public juce::LookAndFeel_V4
    {
    public:
        static const juce::Colour paper;      // the panel, the same grey as the instrument's canvas
        static const juce::Colour ink;        // outline, title, headings, information text
        static const juce::Colour panelDark;  // lists, fields, boxes, menus
        static const juce::Colour light;      // text on dark backgrounds, button text
        static const juce::Colour accent;     // selections, focused outlines, the bar of a selected row
        static const juce::Colour errorText;  // the status line for failures
        static const juce::Colour selectedRow;
        static const juce::Colour outlineGrey;
        static const juce::Colour ruleGrey;   // dividing lines on the panel

        LibraryLook();

        void drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                  bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
        void drawButtonText(juce::Graphics& g, juce::TextButton& button, bool shouldDrawButtonAsHighlighted,
                            bool shouldDrawButtonAsDown) override;
    };

    // What scrolls: the panel and everything on it, in the browser's own coordinates while the whole
    // panel fits.
    class Sheet final : public juce::Component
    {
    public:
        explicit Sheet(PresetBrowser& owner) : browser(owner) {}
        void paint(juce::Graphics& g) override { browser.paintPanel(g); }

    private:
        PresetBrowser& browser;
    };

    // The model of one of the two lists.
    class Rows final : public juce::ListBoxModel
    {
    public:
        Rows(PresetBrowser& owner, bool servesSets) : browser(owner), sets(servesSets) {}

        int getNumRows() override;
        juce::String getNameForRow(int row) override;
        void paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool selected) override;
        void selectedRowsChanged(int lastRow) override;
        void listBoxItemDoubleClicked(int row, const juce::MouseEvent&) override;

    private:
        PresetBrowser& browser;
        const bool sets;
    };

    // The library is read once here; the owner adds the browser as a hidden child and opens it.
    PresetBrowser(ZendlProcessor& processor, juce::File libraryFile);
    ~PresetBrowser() override;

    // Shows the browser for saving (true) or loading (false), with the library read again.
    void open(bool saveMode);

    // Set by the owner. Told the preset's name whenever a preset has become the current sound.
    std::function<void(const juce::String&)> onPresetChanged;
    // Set by the owner. Told after the browser has hidden itself.
    std::function<void()> onClose;

    // Refills the lists and boxes from the library as last read; `keepPreset` selects and shows the
    // selected preset again when it is still listed.
    void refresh(bool keepPreset);
    void refreshPresets();
    void selectPreset(int row);
    // The id of the set chosen in the destination box; empty when none is.
    juce::String destination() const;
    // Every status text goes through here; a new one drops any pending question.
    void message(const juce::String& text, bool isError);
    // Shows the question with CONFIRM and CANCEL; only CONFIRM runs `action`.
    void ask(const juce::String& question, std::function<void()> action);
    void close();

    // The buttons' actions.
    void loadSelected();
    void saveCurrent();
    void applyDetails();
    void deleteSelectedPreset();
    void createSet();
    void renameSet();
    void deleteSelectedSet();
    void importFile(); // opens a file dialog; the chosen file goes to importChosenFile
    // Imports the starter set compiled into the plug-in, as IMPORT would import its file, unless the
    // library holds a set of its name by then.
    void addStarterSounds();
    // The name the compiled-in starter set carries ("Starter"). ADD STARTER SOUNDS is offered while no
    // set of this name (in any case) exists.
    static const juce::String& starterSetName();
    static juce::MemoryBlock starterSetFile();
    void exportFile(); // opens a file dialog; the chosen file goes to exportToFile
    // What happens once a file is chosen; tests call these without a dialog.
    void importChosenFile(const juce::File& file);
    void exportToFile(const juce::File& file, const juce::MemoryBlock& setFile);

    void resized() override;
    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;

    // Import refuses files longer than this before looking at their content.
    static constexpr int maximumImportBytes = 16 * 1024 * 1024;
    // The least height the panel is laid out in: the details column (384 pixels of fields and
    // buttons) between the header (66) and the footer (56), inside the panel's padding (2 x 22) and
    // its margin in the window (2 x 16). A shorter window scrolls.
    static constexpr int smallestHeight = 384 + 66 + 56 + 2 * 22 + 2 * 16;

    // ---- members, in construction order (the look outlives every control that draws with it) ----
    ZendlProcessor& processor;
    PresetLibrary library;
    LibraryLook look;
    Rows setRows{ *this, true }, presetRows{ *this, false };

    std::vector<PresetLibrary::Bank> sets;
    std::vector<PresetLibrary::Preset> items; // the presets shown, in name order
    juce::String selectedSet{ "user" };
    juce::String selectedPreset;
    std::function<void()> pendingAction;
    juce::Rectangle<int> panel, setsArea, presetsArea, detailsArea;
    std::unique_ptr<juce::FileChooser> chooser;
    bool busy = false; // the browser refills its own controls; their notifications are ignored
    bool saveMode = false;

    // The panel and its controls, and the view it scrolls in; the controls below are the sheet's.
    Sheet sheet{ *this };
    juce::Viewport scroller;

    juce::ListBox setList{ "Preset sets", &setRows };
    juce::ListBox presetList{ "Presets", &presetRows };
    juce::TextEditor searchField{ "Search presets" };
    juce::TextEditor nameField{ "Preset name" };
    juce::TextEditor setNameField{ "Set name" };
    juce::ComboBox categoryFilter{ "Filter by category" };
    juce::ComboBox destinationBox{ "Destination set" };
    juce::ComboBox categoryBox{ "Preset category" };
    juce::Label status;
    juce::Label emptyNote;
    juce::TextButton closeButton{ "CLOSE" }, loadButton{ "LOAD" }, saveButton{ "SAVE" },
        applyButton{ "APPLY DETAILS" }, deletePresetButton{ "DELETE PRESET" }, createButton{ "CREATE" },
        renameButton{ "RENAME" }, deleteSetButton{ "DELETE SET" }, importButton{ "IMPORT" },
        exportButton{ "EXPORT SET" }, confirmButton{ "CONFIRM" }, cancelButton{ "CANCEL" };
    // In the empty list's place while loading and the library has no starter set.
    juce::TextButton addStarterButton{ "ADD STARTER SOUNDS" };

private:
    void setPresetButtonsEnabled(bool enabled);
    void fillCategoryBox(const juce::String& bankId);
    void showStoredPreset(); // after a save or import: no search, every category, the new selection
    juce::String nameOfPreset(const juce::String& id) const;
    void paintPanel(juce::Graphics& g);
    void revealStatus();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PresetBrowser)
};
