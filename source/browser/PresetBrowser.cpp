#include "browser/PresetBrowser.h"

using Look = PresetBrowser::LibraryLook;

namespace
{
const juce::String allCategories{ "All categories" };

bool builtIn(const juce::String& bankId)
{
    return bankId == "factory" || bankId == "user";
}

// The text field settings the three fields share.
void setUpField(juce::TextEditor& field, const juce::String& hint, int maximumLength)
{
    field.setFont(juce::Font(16.0f));
    field.setTextToShowWhenEmpty(hint, Look::light.withAlpha(0.5f));
    if (maximumLength > 0)
        field.setInputRestrictions(maximumLength);
}
} // namespace

PresetBrowser::PresetBrowser(ZendlProcessor& owner, juce::File libraryFile)
    : processor(owner),
      library(std::move(libraryFile),
              [&owner](const juce::MemoryBlock& block) {
                  return owner.loadPatchData(block.getData(), (int) block.getSize(), false);
              })
{
    setName("Preset library");
    setWantsKeyboardFocus(true);
    setFocusContainerType(FocusContainerType::keyboardFocusContainer);
    setLookAndFeel(&look);

    setList.setRowHeight(48);
    setList.setOutlineThickness(1);
    presetList.setRowHeight(52);
    presetList.setOutlineThickness(1);

    setUpField(searchField, "Search presets", 0);
    setUpField(nameField, "Name this sound", 80);
    setUpField(setNameField, "New set name", 80);
    categoryBox.setEditableText(true);

    status.setFont(juce::Font(14.0f));
    status.setColour(juce::Label::textColourId, Look::ink);

    emptyNote.setJustificationType(juce::Justification::centred);
    emptyNote.setFont(juce::Font(15.0f));
    emptyNote.setColour(juce::Label::textColourId, Look::light.withAlpha(0.55f));
    emptyNote.setInterceptsMouseClicks(false, false);
    presetList.addChildComponent(emptyNote);

    // Scrolled up and down only: the sheet is laid out to the view's width.
    scroller.setViewedComponent(&sheet, false);
    scroller.setScrollBarsShown(true, false);
    scroller.setWantsKeyboardFocus(false);
    addAndMakeVisible(scroller);

    for (auto* component : std::initializer_list<juce::Component*>{
             &setList, &presetList, &searchField, &nameField, &setNameField, &categoryFilter, &destinationBox,
             &categoryBox, &status })
        sheet.addAndMakeVisible(component);

    for (auto* button : { &closeButton, &loadButton, &saveButton, &applyButton, &deletePresetButton, &createButton,
                          &renameButton, &deleteSetButton, &importButton, &exportButton, &confirmButton,
                          &cancelButton, &addStarterButton })
    {
        // The whole button is its face for the panel's button painter.
        auto& face = button->getProperties();
        face.set("faceX", 0);
        face.set("faceY", 0);
        face.set("faceW", 1);
        face.set("faceH", 1);
        sheet.addAndMakeVisible(button);
    }
    // Always drawn lit: SAVE is the one thing this mode is for.
    saveButton.setToggleState(true, juce::dontSendNotification);
    confirmButton.setVisible(false);
    cancelButton.setVisible(false);
    addStarterButton.setVisible(false);
    addStarterButton.setToggleState(true, juce::dontSendNotification); // lit: the one thing to do here

    searchField.onTextChange = [this] {
        if (!busy)
            refreshPresets();
    };
    categoryFilter.onChange = [this] {
        if (!busy)
            refreshPresets();
    };
    destinationBox.onChange = [this] {
        if (!busy)
            fillCategoryBox(destination());
    };

    closeButton.onClick = [this] { close(); };
    confirmButton.onClick = [this] {
        auto action = std::exchange(pendingAction, nullptr);
        confirmButton.setVisible(false);
        cancelButton.setVisible(false);
        resized();
        if (action)
            action();
    };
    cancelButton.onClick = [this] {
        pendingAction = nullptr;
        message("Cancelled.", false);
    };

    loadButton.onClick = [this] { loadSelected(); };
    saveButton.onClick = [this] { saveCurrent(); };
    applyButton.onClick = [this] { applyDetails(); };
    deletePresetButton.onClick = [this] { deleteSelectedPreset(); };
    createButton.onClick = [this] { createSet(); };
    renameButton.onClick = [this] { renameSet(); };
    deleteSetButton.onClick = [this] { deleteSelectedSet(); };
    importButton.onClick = [this] { importFile(); };
    exportButton.onClick = [this] { exportFile(); };
    addStarterButton.onClick = [this] { addStarterSounds(); };
}

PresetBrowser::~PresetBrowser()
{
    // A dialog still open must not call back into a browser that is going away; the lists must not
    // ask their models for rows, nor the children their look, while members are destroyed.
    chooser.reset();
    setList.setModel(nullptr);
    presetList.setModel(nullptr);
    setLookAndFeel(nullptr);
}

void PresetBrowser::open(bool save)
{
    saveMode = save;
    pendingAction = nullptr;

    loadButton.setVisible(!save);
    applyButton.setVisible(!save);
    deletePresetButton.setVisible(!save);
    importButton.setVisible(!save);
    exportButton.setVisible(!save);
    saveButton.setVisible(save);

    const auto read = library.reload();
    // A library given the starter sounds by an earlier release receives the ones added since, once.
    const int added = read && starterSetName().isNotEmpty() ? library.addNewSoundsOfSet(starterSetFile()) : 0;
    refresh(true);
    setVisible(true);
    toFront(true);
    grabKeyboardFocus();

    if (!read)
        message(library.lastError, true);
    else if (save)
    {
        if (nameField.isEmpty())
            nameField.setText("Untitled", false);
        message("Choose a name, set and category, then SAVE. Replacing an existing name asks for confirmation.",
                false);
    }
    else if (added > 0)
        message(juce::String(added) + (added == 1 ? " new starter sound was" : " new starter sounds were") +
                    " added to the set \"" + starterSetName() + "\".",
                false);
    else
        message("Select a preset, then LOAD. Double-click also loads.", false);
    // A fresh look starts at the title and CLOSE; an error stays scrolled into view.
    if (read)
        scroller.setViewPosition(0, 0);
}

void PresetBrowser::close()
{
    pendingAction = nullptr;
    setVisible(false);
    if (onClose)
        onClose();
}

bool PresetBrowser::keyPressed(const juce::KeyPress& key)
{
    if (key != juce::KeyPress::escapeKey)
        return false;
    close();
    return true;
}

void PresetBrowser::refresh(bool keepPreset)
{
    busy = true;

    sets = library.banks();
    setList.updateContent();

    destinationBox.clear(juce::dontSendNotification);
    for (size_t i = 0; i < sets.size(); ++i)
        destinationBox.addItem(sets[i].name, (int) i + 1);

    // A set deleted elsewhere since the last look falls back to the first set.
    int position = 0;
    for (size_t i = 0; i < sets.size(); ++i)
        if (sets[i].id == selectedSet)
            position = (int) i;
    if (!sets.empty())
    {
        const auto& set = sets[(size_t) position];
        selectedSet = set.id;
        setList.selectRow(position, false, true);
        destinationBox.setSelectedId(position + 1, juce::dontSendNotification);
        setNameField.setText(set.name, false);
    }

    const auto filterText = categoryFilter.getText();
    categoryFilter.clear(juce::dontSendNotification);
    categoryFilter.addItem(allCategories, 1);
    categoryFilter.addItemList(library.categories(selectedSet), 2);
    categoryFilter.setText(filterText.isEmpty() ? allCategories : filterText, juce::dontSendNotification);

    fillCategoryBox(selectedSet);

    const auto editable = !builtIn(selectedSet);
    renameButton.setEnabled(editable);
    deleteSetButton.setEnabled(editable);

    busy = false;
    refreshPresets();

    if (keepPreset)
    {
        for (size_t row = 0; row < items.size(); ++row)
        {
            if (items[row].id != selectedPreset)
                continue;
            busy = true;
            presetList.selectRow((int) row, false, true);
            busy = false;
            selectPreset((int) row);
            break;
        }
    }
    repaint();
}

void PresetBrowser::fillCategoryBox(const juce::String& bankId)
{
    const auto text = categoryBox.getText();
    categoryBox.clear(juce::dontSendNotification);
    categoryBox.addItemList(library.categories(bankId), 1);
    categoryBox.setText(text.isEmpty() ? juce::String("Other") : text, juce::dontSendNotification);
}

void PresetBrowser::refreshPresets()
{
    busy = true;
    items.clear();

    const auto category = categoryFilter.getText();
    const auto search = searchField.getText();
    for (auto& preset : library.presets(selectedSet))
    {
        if (category != allCategories && preset.category != category)
            continue;
        if (search.isNotEmpty() && !(preset.name + " " + preset.category).containsIgnoreCase(search))
            continue;
        items.push_back(std::move(preset));
    }

    presetList.deselectAllRows();
    presetList.updateContent();

    const auto setIsEmpty = library.presets(selectedSet).empty();

    auto shown = false;
    for (size_t row = 0; row < items.size() && !shown; ++row)
    {
        if (items[row].id == selectedPreset)
        {
            presetList.selectRow((int) row, false, true);
            shown = true;
        }
    }
    if (!shown)
        selectedPreset = {};
    setPresetButtonsEnabled(shown);

    // Saving offers no IMPORT, so there the note does not suggest it.
    emptyNote.setText(search.isNotEmpty() ? "No matching presets."
                      : saveMode          ? "No presets here yet.\nSave the current sound here."
                                          : "No presets here yet.\nSave a sound or import a set.",
                      juce::dontSendNotification);
    emptyNote.setVisible(items.empty());
    // Nothing is written until the press: a new library holds only its two empty sets.
    addStarterButton.setVisible(!saveMode && setIsEmpty && starterSetName().isNotEmpty()
                                && library.uniqueBank(starterSetName(), {}));

    busy = false;
    repaint();
}

void PresetBrowser::selectPreset(int row)
{
    if (row < 0 || row >= (int) items.size())
        return;
    const auto& preset = items[(size_t) row];
    selectedPreset = preset.id;
    nameField.setText(preset.name, false);
    categoryBox.setText(preset.category, juce::dontSendNotification);
    for (size_t i = 0; i < sets.size(); ++i)
        if (sets[i].id == preset.bankId)
            destinationBox.setSelectedId((int) i + 1, juce::dontSendNotification);
    setPresetButtonsEnabled(true);
}

void PresetBrowser::setPresetButtonsEnabled(bool enabled)
{
    loadButton.setEnabled(enabled);
    applyButton.setEnabled(enabled);
    deletePresetButton.setEnabled(enabled);
}

juce::String PresetBrowser::destination() const
{
    const auto id = destinationBox.getSelectedId();
    if (id < 1 || id > (int) sets.size())
        return {};
    return sets[(size_t) id - 1].id;
}

void PresetBrowser::message(const juce::String& text, bool isError)
{
    pendingAction = nullptr;
    confirmButton.setVisible(false);
    cancelButton.setVisible(false);
    status.setColour(juce::Label::textColourId, isError ? Look::errorText : Look::ink);
    status.setText(text, juce::dontSendNotification);
    resized();
    revealStatus();
}

void PresetBrowser::revealStatus()
{
    // The footer is where an action's outcome and its questions appear: scrolled up to it just far
    // enough, since the buttons that lead there sit low in the panel.
    const auto hidden = status.getBottom() - (scroller.getViewPositionY() + scroller.getViewHeight());
    if (hidden > 0)
        scroller.setViewPosition(0, scroller.getViewPositionY() + hidden);
}

void PresetBrowser::ask(const juce::String& question, std::function<void()> action)
{
    pendingAction = nullptr;
    message(question, false);
    pendingAction = std::move(action);
    confirmButton.setVisible(true);
    cancelButton.setVisible(true);
    resized();
}

void PresetBrowser::resized()
{
    using Box = juce::Rectangle<int>;
    const auto scrolls = getHeight() < smallestHeight;
    scroller.setBounds(getLocalBounds());
    // Its size only: where it sits is the view's scroll position, which a new message must not reset.
    sheet.setSize(juce::jmax(0, getWidth() - (scrolls ? scroller.getScrollBarThickness() : 0)),
                  scrolls ? smallestHeight : getHeight());
    const auto width = sheet.getWidth(), height = sheet.getHeight();

    const auto panelWidth = juce::jmax(0, juce::jmin(width, 1072) - 32);
    const auto panelHeight = juce::jmax(0, juce::jmin(height, 702) - 32);
    panel = Box(width / 2 - panelWidth / 2, height / 2 - panelHeight / 2, panelWidth, panelHeight);

    auto inner = panel.reduced(22);
    const auto innerWidth = inner.getWidth();
    auto rest = inner;

    auto header = rest.removeFromTop(66);
    closeButton.setBounds(header.removeFromRight(100).removeFromTop(44));

    auto footer = rest.removeFromBottom(56);
    const auto questionShown = confirmButton.isVisible();
    status.setBounds(inner.getX(), footer.getY(), juce::jmax(0, innerWidth - (questionShown ? 208 : 0)),
                     footer.getHeight());
    confirmButton.setBounds(inner.getRight() - 200, footer.getY() + 6, 96, 44);
    cancelButton.setBounds(inner.getRight() - 100, footer.getY() + 6, 96, 44);

    auto content = rest;
    const auto setWidth = juce::jmin(innerWidth < 850 ? 170 : juce::jmin(innerWidth / 5, 210), innerWidth);
    setsArea = content.removeFromLeft(setWidth);
    content.removeFromLeft(18);
    const auto detailsWidth = innerWidth < 817 ? 245 : juce::jmin(innerWidth * 3 / 10, 296);
    detailsArea = content.removeFromRight(detailsWidth);
    content.removeFromRight(18);
    presetsArea = content;

    // Set column, laid out from the bottom; the list takes what the controls leave.
    {
        auto column = setsArea;
        column.removeFromTop(30);
        deleteSetButton.setBounds(column.removeFromBottom(44));
        column.removeFromBottom(8);
        auto row = column.removeFromBottom(44);
        createButton.setBounds(row.removeFromLeft(setsArea.getWidth() / 2 - 3));
        row.removeFromLeft(6);
        renameButton.setBounds(row);
        column.removeFromBottom(8);
        setNameField.setBounds(column.removeFromBottom(44));
        column.removeFromBottom(10);
        setList.setBounds(column);
    }

    {
        auto column = presetsArea;
        column.removeFromTop(30);
        searchField.setBounds(column.removeFromTop(44));
        column.removeFromTop(8);
        categoryFilter.setBounds(column.removeFromTop(44));
        column.removeFromTop(10);
        presetList.setBounds(column);
        emptyNote.setBounds(presetList.getLocalBounds().reduced(14));
        // Under the note's two centred lines, inside the list down to the smallest window.
        const auto list = presetList.getBounds();
        const auto starterWidth = juce::jmax(0, juce::jmin(240, list.getWidth() - 28));
        addStarterButton.setBounds(list.getCentreX() - starterWidth / 2, list.getCentreY() + 34, starterWidth, 48);
    }

    {
        auto column = detailsArea;
        const auto half = detailsArea.getWidth() / 2 - 3;
        column.removeFromTop(30);
        nameField.setBounds(column.removeFromTop(44));
        column.removeFromTop(28);
        destinationBox.setBounds(column.removeFromTop(44));
        column.removeFromTop(28);
        categoryBox.setBounds(column.removeFromTop(44));
        column.removeFromTop(14);
        const auto action = column.removeFromTop(48);
        saveButton.setBounds(action);
        loadButton.setBounds(action);
        // Hidden in save mode, but placed all the same so that a mode change needs no new layout.
        column.removeFromTop(8);
        auto row = column.removeFromTop(44);
        applyButton.setBounds(row.removeFromLeft(half));
        row.removeFromLeft(6);
        deletePresetButton.setBounds(row);
        column.removeFromTop(8);
        row = column.removeFromTop(44);
        importButton.setBounds(row.removeFromLeft(half));
        row.removeFromLeft(6);
        exportButton.setBounds(row);
    }
}

void PresetBrowser::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colours::black.withAlpha(0.68f));
}

void PresetBrowser::paintPanel(juce::Graphics& g)
{
    const auto panelArea = panel.toFloat();
    g.setColour(Look::paper);
    g.fillRoundedRectangle(panelArea, 9.0f);
    // Half a pixel in, so the one-pixel line lands on whole pixels.
    g.setColour(Look::ink);
    g.drawRoundedRectangle(panelArea.translated(0.5f, 0.5f)
                               .withSize(juce::jmax(0.0f, panelArea.getWidth() - 1.0f),
                                         juce::jmax(0.0f, panelArea.getHeight() - 1.0f)),
                           9.0f, 1.0f);

    g.setFont(juce::Font(25.0f, juce::Font::bold));
    g.drawText(saveMode ? "SAVE PRESET" : "LOAD PRESET",
               juce::Rectangle<int>(panel.getX() + 24, panel.getY() + 19, juce::jmax(0, panel.getWidth() - 150), 34),
               juce::Justification::centredLeft, true);

    g.setColour(Look::ruleGrey);
    g.drawHorizontalLine(panel.getY() + 74, (float) panel.getX() + 22.0f, (float) panel.getRight() - 22.0f);
    g.drawVerticalLine(presetsArea.getX() - 9, (float) presetsArea.getY(), (float) presetsArea.getBottom());
    g.drawVerticalLine(detailsArea.getX() - 9, (float) detailsArea.getY(), (float) detailsArea.getBottom());

    g.setColour(Look::ink);
    g.setFont(juce::Font(13.0f, juce::Font::bold));
    const auto heading = [&g](const juce::String& text, juce::Rectangle<int> area, int top) {
        g.drawText(text, area.getX(), top, area.getWidth(), 24, juce::Justification::centred, true);
    };
    heading("SETS", setsArea, setsArea.getY());
    heading("PRESETS  /  " + juce::String((int) items.size()), presetsArea, presetsArea.getY());
    heading("PRESET NAME", detailsArea, detailsArea.getY());
    heading("SET", detailsArea, destinationBox.getY() - 25);
    heading("CATEGORY", detailsArea, categoryBox.getY() - 25);
}

// ---- the two lists ----

int PresetBrowser::Rows::getNumRows()
{
    return (int) (sets ? browser.sets.size() : browser.items.size());
}

juce::String PresetBrowser::Rows::getNameForRow(int row)
{
    if (row < 0 || row >= getNumRows())
        return {};
    if (sets)
        return browser.sets[(size_t) row].name;
    const auto& preset = browser.items[(size_t) row];
    return preset.name + ", " + preset.category;
}

void PresetBrowser::Rows::paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool selected)
{
    if (row < 0 || row >= getNumRows())
        return;

    if (selected)
    {
        g.fillAll(Look::selectedRow);
        g.setColour(Look::accent);
        g.fillRect(0, 0, 4, height);
    }

    const auto textWidth = juce::jmax(0, width - 28);
    g.setColour(Look::light);
    g.setFont(juce::Font(16.0f, selected ? juce::Font::bold : juce::Font::plain));
    if (sets)
    {
        g.drawFittedText(browser.sets[(size_t) row].name, 14, 0, textWidth, height, juce::Justification::centredLeft,
                         1, 1.0f);
    }
    else
    {
        const auto& preset = browser.items[(size_t) row];
        g.drawFittedText(preset.name, 14, 3, textWidth, 26, juce::Justification::centredLeft, 1, 1.0f);
        g.setColour(Look::light.withAlpha(0.5f));
        g.setFont(juce::Font(12.0f));
        g.drawText(preset.category, 14, 29, textWidth, 18, juce::Justification::centredLeft, true);
    }

    g.setColour(Look::light.withAlpha(0.08f));
    g.drawHorizontalLine(height - 1, 10.0f, (float) width - 10.0f);
}

void PresetBrowser::Rows::selectedRowsChanged(int lastRow)
{
    if (browser.busy || lastRow < 0 || lastRow >= getNumRows())
        return;
    if (sets)
    {
        browser.selectedSet = browser.sets[(size_t) lastRow].id;
        browser.selectedPreset = {};
        browser.refresh(true);
    }
    else
        browser.selectPreset(lastRow);
}

void PresetBrowser::Rows::listBoxItemDoubleClicked(int row, const juce::MouseEvent&)
{
    if (!sets && row >= 0 && row < getNumRows())
        browser.loadSelected();
}
