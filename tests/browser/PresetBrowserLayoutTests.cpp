/*
 * Checks the browser's geometry, modes, lists, status line, colours and scrolling, each test on
 * its own instance and temporary folder. The column and touch tests run over tables of window
 * sizes; the others build one instance, or two on one file. Bounds are compared with numbers
 * worked out from the panel rectangle less its inner margin of 22. The helpers collectButtons,
 * reachable and expectTouchable work together: the first gathers buttons through all levels, the
 * last skips hidden ones and asks the middle one whether the rest can be scrolled into view.
 * Presets and sets are made through the browser itself, so most list tests first open it in save
 * mode and then in load mode.
 */
#include "BrowserTestSupport.h"
#include "WindowTestSupport.h"
#include "window/TabletLayout.h"

// The window's geometry, lists, modes and status line, without pressing any action button.

namespace
{
// A window size with the panel and column widths expected for it. The panel leaves 16 on each side
// and stops at 1040 × 670; beyond that it is centred, as at 1400 × 900, where (1400 - 1040) / 2 =
// 180 and (900 - 670) / 2 = 115.
struct ColumnCase
{
    const char* name;
    int width, height;
    juce::Rectangle<int> panel;
    int setColumn, detailsColumn;
};

std::ostream& operator<<(std::ostream& out, const ColumnCase& c)
{
    return out << c.name;
}

// Each test builds its instance itself, because the size comes from the parameter.
class BrowserColumns : public ::testing::TestWithParam<ColumnCase>
{
};
} // namespace

// The inner width is the panel's less 2 × 22; the set column switches at 850 and the details column
// at 817, so a width between the two takes the narrow set column but a proportional details column.
INSTANTIATE_TEST_SUITE_P(
    Sizes, BrowserColumns,
    ::testing::Values(ColumnCase{ "Full", 1072, 702, { 16, 16, 1040, 670 }, 199, 296 },
                      ColumnCase{ "LargerStaysCentred", 1400, 900, { 180, 115, 1040, 670 }, 199, 296 },
                      ColumnCase{ "Inner784", 860, 600, { 16, 16, 828, 568 }, 170, 245 },
                      ColumnCase{ "Inner816", 892, 600, { 16, 16, 860, 568 }, 170, 245 },
                      ColumnCase{ "Inner817", 893, 600, { 16, 16, 861, 568 }, 170, 245 },
                      ColumnCase{ "Inner830", 906, 600, { 16, 16, 874, 568 }, 170, 249 },
                      ColumnCase{ "Inner900", 976, 600, { 16, 16, 944, 568 }, 180, 270 }),
    [](const auto& test) { return std::string(test.param.name); });

// The expected widths are a fifth of the inner width for the sets, at least 170, and three tenths
// for the details, between 245 and 296. At an inner width of 900 that gives 180 and 270. At 830
// the fifth would be 166, so 170 holds while the details get 249. At 996 the three tenths would be
// 298, so 296 holds.
TEST_P(BrowserColumns, PanelAndColumnsFollowTheWidth)
{
    TemporaryFolder folder;
    const auto& c = GetParam();
    Instance instance(folder.path.getChildFile("Presets.xml"), c.width, c.height);
    auto& browser = *instance.browser;

    EXPECT_EQ(browser.panel, c.panel);
    const auto inner = c.panel.reduced(22);
    EXPECT_EQ(browser.setsArea.getWidth(), c.setColumn);
    EXPECT_EQ(browser.detailsArea.getWidth(), c.detailsColumn);
    EXPECT_EQ(browser.setsArea.getX(), inner.getX());
    EXPECT_EQ(browser.detailsArea.getRight(), inner.getRight());
    // The preset column takes what the other two leave. For the 1072 window the sets span 38 to
    // 237 and the details 738 to 1034, so with gaps of 18 the presets span 255 to 720.
    EXPECT_EQ(browser.presetsArea.getX(), browser.setsArea.getRight() + 18);
    EXPECT_EQ(browser.presetsArea.getRight(), browser.detailsArea.getX() - 18);
    // Header 66 above, footer 56 below.
    EXPECT_EQ(browser.setsArea.getY(), inner.getY() + 66);
    EXPECT_EQ(browser.setsArea.getBottom(), inner.getBottom() - 56);
}

// Uses the default size of 1072 × 702, where the set column is 199 wide and the details column
// 296; those two numbers appear below as they are.
TEST(BrowserLayout, ColumnsStackTheirControlsInOrder)
{
    TemporaryFolder folder;
    Instance instance(folder.path.getChildFile("Presets.xml"));
    auto& b = *instance.browser;
    const auto inner = b.panel.reduced(22);

    EXPECT_EQ(b.closeButton.getBounds(), juce::Rectangle<int>(inner.getRight() - 100, inner.getY(), 100, 44));

    // Set column, from the bottom up.
    EXPECT_EQ(b.deleteSetButton.getBounds(), b.setsArea.withTop(b.setsArea.getBottom() - 44));
    // The column ends at 608, so this row starts at 512 and ends at 556, 8 above the delete
    // button. The width is 199 / 2 - 3 = 96 in whole numbers.
    EXPECT_EQ(b.createButton.getBounds(),
              juce::Rectangle<int>(b.setsArea.getX(), b.setsArea.getBottom() - 96, 199 / 2 - 3, 44));
    // RENAME runs from 6 past CREATE to the column's edge, so it gets the odd pixel: 97 against
    // 96.
    EXPECT_EQ(b.renameButton.getX(), b.createButton.getRight() + 6);
    EXPECT_EQ(b.renameButton.getRight(), b.setsArea.getRight());
    EXPECT_EQ(b.setNameField.getBounds(), juce::Rectangle<int>(b.setsArea.getX(), b.setsArea.getBottom() - 148, 199, 44));
    // The list takes the height left between the heading space of 30 and the name field, here from
    // 134 to 450.
    EXPECT_EQ(b.setList.getBounds(), b.setsArea.withTrimmedTop(30).withBottom(b.setNameField.getY() - 10));

    // Preset column.
    EXPECT_EQ(b.searchField.getBounds(), b.presetsArea.withTrimmedTop(30).withHeight(44));
    EXPECT_EQ(b.categoryFilter.getY(), b.searchField.getBottom() + 8);
    EXPECT_EQ(b.presetList.getBounds(), b.presetsArea.withTop(b.categoryFilter.getBottom() + 10));
    // The note is placed in the list's own coordinates, unlike the other bounds here.
    EXPECT_EQ(b.emptyNote.getBounds(), b.presetList.getLocalBounds().reduced(14));

    // Details column.
    EXPECT_EQ(b.nameField.getBounds(), b.detailsArea.withTrimmedTop(30).withHeight(44));
    EXPECT_EQ(b.destinationBox.getY(), b.nameField.getBottom() + 28);
    EXPECT_EQ(b.categoryBox.getY(), b.destinationBox.getBottom() + 28);
    EXPECT_EQ(b.saveButton.getBounds(), b.detailsArea.withTop(b.categoryBox.getBottom() + 14).withHeight(48));
    // SAVE and LOAD can share one place because a mode shows one of them and hides the other.
    EXPECT_EQ(b.loadButton.getBounds(), b.saveButton.getBounds());
    EXPECT_EQ(b.applyButton.getBounds(),
              juce::Rectangle<int>(b.detailsArea.getX(), b.loadButton.getBottom() + 8, 296 / 2 - 3, 44));
    EXPECT_EQ(b.deletePresetButton.getRight(), b.detailsArea.getRight());
    EXPECT_EQ(b.importButton.getY(), b.applyButton.getBottom() + 8);
    EXPECT_EQ(b.exportButton.getX(), b.importButton.getRight() + 6);
}

// The status line and the question's buttons share the footer, so the line must shrink when a
// question comes and grow back when it is answered or dropped.
TEST(BrowserLayout, StatusLineGivesWayExactlyWhileAQuestionWaits)
{
    TemporaryFolder folder;
    Instance instance(folder.path.getChildFile("Presets.xml"));
    auto& b = *instance.browser;
    const auto inner = b.panel.reduced(22);
    b.open(false);

    const auto full = b.status.getBounds();
    EXPECT_EQ(full, juce::Rectangle<int>(inner.getX(), inner.getBottom() - 56, inner.getWidth(), 56));

    auto ran = 0;
    b.ask("Really?", [&ran] { ++ran; });
    // The buttons start 200 from the right edge, and a gap of 8 before them makes 208.
    EXPECT_EQ(b.status.getWidth(), full.getWidth() - 208);
    EXPECT_TRUE(b.confirmButton.isVisible());
    EXPECT_TRUE(b.cancelButton.isVisible());
    // CONFIRM is 96 wide and CANCEL starts 100 after it, which leaves 4 between them. Both sit 6
    // down in the footer of 56, so 44 high leaves 6 below as well.
    EXPECT_EQ(b.confirmButton.getBounds(), juce::Rectangle<int>(inner.getRight() - 200, full.getY() + 6, 96, 44));
    EXPECT_EQ(b.cancelButton.getBounds(), juce::Rectangle<int>(inner.getRight() - 100, full.getY() + 6, 96, 44));

    // Any new message takes the place of a waiting question along with its action. The hidden
    // button is then pressed directly to show that nothing is left to run.
    b.message("Something else.", false);
    EXPECT_EQ(b.status.getBounds(), full);
    EXPECT_FALSE(b.confirmButton.isVisible());
    b.confirmButton.onClick();
    EXPECT_EQ(ran, 0) << "a later message drops the question";

    b.ask("Again?", [&ran] { ++ran; });
    b.confirmButton.onClick();
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(b.status.getBounds(), full);
    // The action must be dropped once it has run, or a second press would repeat a deletion or a
    // save.
    b.confirmButton.onClick();
    EXPECT_EQ(ran, 1) << "an answered question runs once";
}

// At 90 × 60 the fixed margins, header, footer and the 208 for a question add up to more than the
// window has, so subtracting them without a floor would give negative sizes.
TEST(BrowserLayout, TinyWindowGivesNoNegativeSizes)
{
    TemporaryFolder folder;
    Instance instance(folder.path.getChildFile("Presets.xml"), 90, 60);
    auto& b = *instance.browser;
    b.ask("Question?", [] {});
    // Looks at the browser's direct children; the four areas are checked separately below.
    for (auto* child : b.getChildren())
    {
        EXPECT_GE(child->getWidth(), 0) << child->getName();
        EXPECT_GE(child->getHeight(), 0) << child->getName();
    }
    for (const auto& area : { b.panel, b.setsArea, b.presetsArea, b.detailsArea })
    {
        EXPECT_GE(area.getWidth(), 0);
        EXPECT_GE(area.getHeight(), 0);
    }
}

// Goes through save mode, a close and reopen, and load mode on one instance, because the name
// field has to carry its text across them.
TEST(BrowserWindow, ModesShowTheirButtonsAndGreet)
{
    TemporaryFolder folder;
    Instance instance(folder.path.getChildFile("Presets.xml"));
    auto& b = *instance.browser;
    EXPECT_EQ(b.getName(), "Preset library");
    EXPECT_EQ(b.setList.getName(), "Preset sets");
    EXPECT_EQ(b.presetList.getName(), "Presets");
    EXPECT_TRUE(b.isKeyboardFocusContainer());
    EXPECT_FALSE(b.confirmButton.isVisible());

    b.open(true);
    EXPECT_TRUE(b.isVisible());
    EXPECT_TRUE(b.saveButton.isVisible());
    for (auto* hidden : { &b.loadButton, &b.applyButton, &b.deletePresetButton, &b.importButton, &b.exportButton })
        EXPECT_FALSE(hidden->isVisible()) << hidden->getName();
    // The name shown before anything has been typed; later openings keep what the field holds.
    EXPECT_EQ(b.nameField.getText(), "Untitled");
    EXPECT_EQ(instance.statusText(),
              "Choose a name, set and category, then SAVE. Replacing an existing name asks for confirmation.");
    EXPECT_FALSE(instance.statusIsError());
    EXPECT_EQ(b.selectedSet, "user");
    EXPECT_EQ(b.destination(), "user");
    EXPECT_EQ(b.categoryBox.getText(), "Other");
    EXPECT_EQ(b.categoryFilter.getText(), "All categories");

    b.nameField.setText("Rubber Bass", false);
    b.close();
    b.open(true);
    EXPECT_EQ(b.nameField.getText(), "Rubber Bass") << "the name survives between openings";

    b.open(false);
    EXPECT_FALSE(b.saveButton.isVisible());
    for (auto* shown : { &b.loadButton, &b.applyButton, &b.deletePresetButton, &b.importButton, &b.exportButton,
                         &b.createButton, &b.renameButton, &b.deleteSetButton, &b.closeButton })
        EXPECT_TRUE(shown->isVisible()) << shown->getName();
    EXPECT_EQ(instance.statusText(), "Select a preset, then LOAD. Double-click also loads.");
}

// The file is well-formed XML but not a library this browser accepts. The browser must come up
// empty and report it, and a save must then fail without replacing the file.
TEST(BrowserWindow, UnreadableLibraryIsReportedAndNeverWritten)
{
    TemporaryFolder folder;
    const auto file = folder.path.getChildFile("Presets.xml");
    file.replaceWithText("<ZENDL_LIBRARY version=\"2\"/>");
    Instance instance(file);
    auto& b = *instance.browser;

    b.open(true);
    EXPECT_EQ(instance.statusText(), "The preset library could not be read. The saved library has been left untouched.");
    EXPECT_TRUE(instance.statusIsError());
    EXPECT_TRUE(b.sets.empty());
    EXPECT_TRUE(b.items.empty());

    // Taken after opening, so the comparison covers the save attempt alone. The bytes of the file
    // are part of it.
    const auto before = instance.untouched();
    instance.save("Anything");
    EXPECT_TRUE(instance.statusIsError());
    EXPECT_TRUE(instance.untouched() == before);
}

// Escape and CLOSE both go through onClose, once for each closing, so the counter ends at 2.
TEST(BrowserWindow, EscapeClosesAndDropsTheQuestion)
{
    TemporaryFolder folder;
    Instance instance(folder.path.getChildFile("Presets.xml"));
    auto& b = *instance.browser;
    auto closed = 0;
    b.onClose = [&closed] { ++closed; };
    b.open(false);

    auto ran = false;
    b.ask("Delete?", [&ran] { ran = true; });
    // A key the browser does not use returns false, which leaves it to be handled elsewhere.
    // Return does not answer the question either.
    EXPECT_FALSE(b.keyPressed(juce::KeyPress('a')));
    EXPECT_FALSE(b.keyPressed(juce::KeyPress(juce::KeyPress::returnKey)));
    EXPECT_TRUE(b.isVisible());

    EXPECT_TRUE(b.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    EXPECT_FALSE(b.isVisible());
    EXPECT_EQ(closed, 1);
    // Closing must drop the question, or the next CONFIRM could carry out an action nobody sees
    // any more.
    b.confirmButton.onClick();
    EXPECT_FALSE(ran);

    b.open(false);
    b.closeButton.onClick();
    EXPECT_EQ(closed, 2);
}

// The three presets are chosen so that "lead" is found once in a name, Leader Pad, and once in a
// category, Solo's. "Growl" is a category typed by hand and used by a single preset.
TEST(BrowserLists, SearchAndCategoryFilterTheShownPresets)
{
    TemporaryFolder folder;
    Instance instance(folder.path.getChildFile("Presets.xml"));
    auto& b = *instance.browser;
    b.open(true);
    instance.save("Solo", "Lead");
    instance.save("Leader Pad", "Pad");
    instance.save("Sub", "Growl");
    // Moves to load mode, where presets can be deleted.
    b.close();
    b.open(false);
    ASSERT_EQ(instance.shownPresets(), juce::StringArray({ "Leader Pad", "Solo", "Sub" }));

    // Name and category are searched together, ignoring case.
    instance.typeSearch("lead");
    EXPECT_EQ(instance.shownPresets(), juce::StringArray({ "Leader Pad", "Solo" }));
    instance.typeSearch("pad leader");
    EXPECT_TRUE(b.items.empty()) << "the text must occur as typed";
    EXPECT_TRUE(b.emptyNote.isVisible());
    EXPECT_EQ(b.emptyNote.getText(), "No matching presets.");
    instance.typeSearch({});

    // Sent synchronously because the test has no message loop to deliver the change later.
    b.categoryFilter.setText("Growl", juce::sendNotificationSync);
    EXPECT_EQ(instance.shownPresets(), juce::StringArray({ "Sub" }));
    EXPECT_EQ(b.presetRows.getNameForRow(0), "Sub, Growl");
    // A row past the end has an empty name and must not read beyond the list, which holds one
    // preset here.
    EXPECT_EQ(b.presetRows.getNameForRow(1), "");
    EXPECT_EQ(b.setRows.getNameForRow(1), "User");

    // The filter outlives a refresh, even once its category has no presets left in the set.
    ASSERT_TRUE(instance.selectPreset("Sub"));
    b.deletePresetButton.onClick();
    b.confirmButton.onClick();
    // The filter stays on "Growl" although the set no longer has that category, so the list is
    // empty while two presets remain in the set.
    EXPECT_EQ(b.categoryFilter.getText(), "Growl");
    EXPECT_FALSE(b.library.categories(b.selectedSet).contains("Growl"));
    EXPECT_TRUE(b.items.empty());
    EXPECT_EQ(b.emptyNote.getText(), "No presets here yet.\nSave a sound or import a set.");
    // Id 1 is the entry for all categories. Choosing it brings the two remaining presets back.
    b.categoryFilter.setSelectedId(1, juce::sendNotificationSync);
    EXPECT_EQ(instance.shownPresets(), juce::StringArray({ "Leader Pad", "Solo" }));
}

// Follows the selection from set to preset and checks which fields it fills and which buttons it
// enables.
TEST(BrowserLists, SelectingARowShowsItsDetails)
{
    TemporaryFolder folder;
    Instance instance(folder.path.getChildFile("Presets.xml"));
    auto& b = *instance.browser;
    b.open(true);
    b.setNameField.setText("Live", false);
    b.createSet();
    // Creating Live made it the destination, so Organ goes there and not into User.
    instance.save("Organ", "Keys");
    b.close();
    b.open(false);

    EXPECT_TRUE(b.renameButton.isEnabled());
    EXPECT_TRUE(b.deleteSetButton.isEnabled());
    instance.selectSet("Factory");
    EXPECT_EQ(b.selectedSet, "factory");
    EXPECT_EQ(b.setNameField.getText(), "Factory");
    // Factory can be neither renamed nor deleted, while Live allows both.
    EXPECT_FALSE(b.renameButton.isEnabled());
    EXPECT_FALSE(b.deleteSetButton.isEnabled());
    EXPECT_FALSE(b.loadButton.isEnabled()) << "no preset selected";

    instance.selectSet("Live");
    EXPECT_TRUE(b.renameButton.isEnabled());
    EXPECT_EQ(b.destination(), b.selectedSet);
    // Cleared first, so that "Organ" below can only have come from selecting the row.
    b.nameField.clear();
    ASSERT_TRUE(instance.selectPreset("Organ"));
    EXPECT_EQ(b.nameField.getText(), "Organ");
    EXPECT_EQ(b.categoryBox.getText(), "Keys");
    EXPECT_TRUE(b.loadButton.isEnabled());
    EXPECT_TRUE(b.applyButton.isEnabled());
    EXPECT_TRUE(b.deletePresetButton.isEnabled());
}

// The second instance still has the deleted set selected when it opens again. Its id is no longer
// in the file, so the selection, the list row and the destination move together to the first set,
// Factory.
TEST(BrowserLists, ASetDeletedElsewhereFallsBackToTheFirst)
{
    TemporaryFolder folder;
    const auto file = folder.path.getChildFile("Presets.xml");
    Instance one(file), two(file);
    one.browser->open(false);
    one.browser->setNameField.setText("Gone Soon", false);
    one.browser->createSet();
    two.browser->open(false);
    two.selectSet("Gone Soon");
    ASSERT_EQ(two.browser->setNameField.getText(), "Gone Soon");

    // The set created above is still selected in the first instance, so this asks about "Gone
    // Soon".
    one.browser->deleteSelectedSet();
    one.browser->confirmButton.onClick();
    two.browser->open(false);
    EXPECT_EQ(two.browser->selectedSet, "factory");
    EXPECT_EQ(two.browser->setList.getSelectedRow(), 0);
    EXPECT_EQ(two.browser->destination(), "factory");
}

// The category list offers the defaults plus those used in the destination set, so it has to be
// filled again when the destination changes. The text in the box must survive that.
TEST(BrowserLists, ChangingTheDestinationOffersItsCategories)
{
    TemporaryFolder folder;
    Instance instance(folder.path.getChildFile("Presets.xml"));
    auto& b = *instance.browser;
    b.open(true);
    instance.save("Wobble", "Dubstep");
    instance.chooseDestination("Factory");
    EXPECT_EQ(b.categoryBox.getNumItems(), 9) << "Factory holds no presets, so only the default categories";
    EXPECT_EQ(b.categoryBox.getText(), "Dubstep") << "the typed category stays";
    instance.chooseDestination("User");
    // The nine defaults and "Dubstep", which comes last at index 9, counting from 0.
    EXPECT_EQ(b.categoryBox.getNumItems(), 10);
    EXPECT_EQ(b.categoryBox.getItemText(9), "Dubstep");
}

// Samples single pixels of a rendered image. At 1200 × 800 the panel starts at (80, 65), so the
// point (3, 3) lies outside it and shows the backdrop. The last argument of coloursNear leaves
// some room for rounding in the blending.
TEST(BrowserPainting, BackdropPanelAndSelectedRowInTheirColours)
{
    TemporaryFolder folder;
    Instance instance(folder.path.getChildFile("Presets.xml"));
    auto& b = *instance.browser;
    b.setBounds(0, 0, 1200, 800);
    b.open(true);
    instance.save("Glass Keys", "Keys");

    const auto image = snapshot(b);
    using Look = PresetBrowser::LibraryLook;
    EXPECT_TRUE(coloursNear(image.getPixelAt(3, 3), juce::Colours::black.withAlpha(0.68f), 3));
    // The points at 60 and 74 below the panel's top differ just in height: one is plain panel, the
    // other hits the rule under the header.
    EXPECT_TRUE(coloursNear(image.getPixelAt(b.panel.getX() + 300, b.panel.getY() + 60), Look::paper, 3));
    EXPECT_TRUE(coloursNear(image.getPixelAt(b.panel.getX() + 300, b.panel.getY() + 74), Look::ruleGrey, 3));

    // The selected preset's row: the accent bar at its left edge, the selected-row colour beside it.
    const auto row = b.presetList.getBounds().getTopLeft() + juce::Point<int>(1, 1);
    // Offsets 10 and 25 lie in the first row and 60 in the second. At x + 2 the accent bar is hit,
    // and x + 8 is already past it.
    EXPECT_TRUE(coloursNear(image.getPixelAt(row.x + 2, row.y + 25), Look::accent, 3));
    EXPECT_TRUE(coloursNear(image.getPixelAt(row.x + 8, row.y + 10), Look::selectedRow, 3));
    EXPECT_TRUE(coloursNear(image.getPixelAt(row.x + 8, row.y + 60), Look::panelDark, 3))
        << "the second row is empty";
}

// Every button keeps its touch size at every size the editor allows (down to 640 x 480), in both
// modes, with a question waiting and with an empty library: where the columns do not fit, the panel
// scrolls rather than squashing them.
namespace
{
struct TouchCase
{
    const char* name;
    int width, height;
};

std::ostream& operator<<(std::ostream& out, const TouchCase& c)
{
    return out << c.name;
}

// Carries the window size for the touch test below.
class BrowserTouchSizes : public ::testing::TestWithParam<TouchCase>
{
};

// Goes down through all children, depth first, so it also finds buttons inside the scrolled panel.
// Hidden ones are included; the caller sorts them out.
void collectButtons(juce::Component& parent, std::vector<juce::Button*>& found)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* button = dynamic_cast<juce::Button*>(child))
            found.push_back(button);
        collectButtons(*child, found);
    }
}

// Whether the whole button can be brought into the browser's view: scrolled to where a person would
// scroll to reach it, it lies inside every parent on the way up to the browser.
bool reachable(PresetBrowser& browser, juce::Button& button)
{
    // First pass: each viewport above the button is scrolled until the button's bottom edge meets
    // the bottom of the view. With the bottom at 500 and a view 448 high, the position is 52. The
    // lower bound of 0 covers buttons that are in view without scrolling. The view stays scrolled
    // afterwards.
    for (auto* parent = button.getParentComponent(); parent != nullptr && parent != &browser;
         parent = parent->getParentComponent())
        if (auto* view = dynamic_cast<juce::Viewport*>(parent))
        {
            const auto inContent = view->getViewedComponent()->getLocalArea(&button, button.getLocalBounds());
            view->setViewPosition(0, juce::jmax(0, inContent.getBottom() - view->getViewHeight()));
        }
    juce::Component* at = &button;
    // Second pass: the button's area is converted to each parent's coordinates and must lie wholly
    // inside. One parent that cuts it off is enough to fail.
    for (auto* parent = button.getParentComponent(); parent != nullptr; parent = parent->getParentComponent())
    {
        if (!parent->getLocalBounds().contains(parent->getLocalArea(&button, button.getLocalBounds())))
            return false;
        at = parent;
        if (parent == &browser)
            return true;
    }
    return at == &browser;
}

// Checks the buttons a person could see in the present state. The situation and the button's
// bounds go into the message, since many sizes and states share these checks.
void expectTouchable(PresetBrowser& browser, const juce::String& situation)
{
    std::vector<juce::Button*> buttons;
    collectButtons(browser, buttons);
    int shown = 0;
    for (auto* button : buttons)
    {
        // isVisible tells about a component alone, so a button inside a hidden parent would pass
        // as shown. The walk up to the browser rules that out; the browser's own visibility is not
        // asked.
        bool visible = true;
        for (juce::Component* c = button; c != nullptr && c != &browser; c = c->getParentComponent())
            visible = visible && c->isVisible();
        if (!visible)
            continue;
        ++shown;
        const auto name = situation + ": " + button->getName() + " " + button->getBounds().toString();
        EXPECT_GE(button->getWidth(), zendl::tablet::minimumTouch) << name;
        EXPECT_GE(button->getHeight(), zendl::tablet::minimumTouch) << name;
        EXPECT_TRUE(reachable(browser, *button)) << name;
    }
    // Without this the test would pass with no button looked at.
    EXPECT_GT(shown, 0) << situation;
}
} // namespace

// Takes one instance through its states: the empty library in both modes, a saved preset in both
// modes, and a waiting question. The order matters, because the saved preset ends the empty state
// and the question needs a selected one.
TEST_P(BrowserTouchSizes, EveryButtonKeepsItsTouchSize)
{
    const auto& c = GetParam();
    TemporaryFolder folder;
    Instance instance(folder.path.getChildFile("Presets.xml"), c.width, c.height);
    auto& b = *instance.browser;

    // An empty library first: the note may suggest importing only where IMPORT can be pressed.
    for (const bool save : { false, true })
    {
        b.open(save);
        ASSERT_TRUE(b.emptyNote.isVisible());
        // The note's wording may depend on the mode, so the check applies where it mentions
        // importing.
        if (b.emptyNote.getText().containsIgnoreCase("import"))
        {
            EXPECT_TRUE(b.importButton.isVisible()) << (save ? "save" : "load") << ": " << b.emptyNote.getText();
        }
        expectTouchable(b, save ? "empty, save" : "empty, load");
    }

    b.open(true);
    instance.save("Glass Keys", "Keys");
    expectTouchable(b, "save");
    b.open(false);
    ASSERT_TRUE(instance.selectPreset("Glass Keys"));
    expectTouchable(b, "load");
    b.deletePresetButton.onClick();
    ASSERT_TRUE(b.confirmButton.isVisible());
    expectTouchable(b, "question");
}

// 581 and 582 lie on either side of the height at which the panel begins to fit. With 16 above and
// below, a window 582 high leaves 550 for the panel, just what the columns need.
INSTANTIATE_TEST_SUITE_P(Sizes, BrowserTouchSizes,
                         ::testing::Values(TouchCase{ "Smallest", 640, 480 }, TouchCase{ "Narrow", 640, 810 },
                                           TouchCase{ "Short", 1080, 480 }, TouchCase{ "JustTooShort", 800, 581 },
                                           TouchCase{ "JustTallEnough", 800, 582 }, TouchCase{ "Between", 720, 530 },
                                           TouchCase{ "Default", 1080, 810 }),
                         [](const auto& test) { return std::string(test.param.name); });

// Below the height its columns need the panel keeps that height and scrolls; at or above it nothing
// scrolls and the layout is the one measured above.
TEST(BrowserLayout, AShortWindowScrollsThePanelInsteadOfSquashingIt)
{
    // Both instances have the same width, so differences in the layout can come from the height
    // alone.
    TemporaryFolder folder;
    Instance tall(folder.path.getChildFile("Presets.xml"), 800, 582);
    Instance shortOne(folder.path.getChildFile("Presets.xml"), 800, 480);
    tall.browser->open(false);
    shortOne.browser->open(false);
    auto& t = *tall.browser;
    auto& s = *shortOne.browser;

    EXPECT_EQ(s.panel.getHeight(), t.panel.getHeight()) << "the panel keeps the height its columns need";
    EXPECT_EQ(s.detailsArea.getHeight(), t.detailsArea.getHeight());
    EXPECT_EQ(s.importButton.getHeight(), 44);
    EXPECT_EQ(s.exportButton.getHeight(), 44);
    EXPECT_EQ(s.applyButton.getHeight(), 44);
    EXPECT_EQ(s.deletePresetButton.getHeight(), 44);
    // The details column is filled to its last pixel. With fields and boxes of 44 each, its parts
    // add up to 30 + 44 + 28 + 44 + 28 + 44 + 14 + 48 + 8 + 44 + 8 + 44 = 384. Header 66, footer
    // 56 and two margins of 22 make the 550 the panel keeps.
    EXPECT_EQ(s.importButton.getBottom(), s.detailsArea.getBottom());
    EXPECT_EQ(t.importButton.getBottom(), t.detailsArea.getBottom());
}

// Scrolled down to the buttons, the panel stays there while a preset is picked, and a question or an
// outcome in the footer comes into view with CONFIRM; opened again, it starts at the title and CLOSE.
TEST(BrowserLayout, AScrolledPanelStaysWhereItIsAndShowsWhatFollows)
{
    // At 480 high the window is well below the height the panel needs, so there is something to
    // scroll.
    TemporaryFolder folder;
    Instance instance(folder.path.getChildFile("Presets.xml"), 640, 480);
    auto& b = *instance.browser;
    b.open(true);
    instance.save("Glass Keys", "Keys");
    b.open(false);
    // Converts the component's area to the browser's coordinates, which takes the scroll position
    // into account. It looks at the place alone, not at visibility.
    const auto inView = [&b](juce::Component& c)
    {
        const auto area = b.getLocalArea(&c, c.getLocalBounds());
        return b.getLocalBounds().contains(area);
    };
    EXPECT_TRUE(inView(b.closeButton));
    EXPECT_FALSE(inView(b.importButton)) << "the window is too short for the whole panel";

    // 1000 is meant to lie past the end; the viewport stops at its last position. That position is
    // read back and must be above 0 for the next checks to mean anything.
    b.scroller.setViewPosition(0, 1000);
    const auto scrolled = b.scroller.getViewPositionY();
    ASSERT_GT(scrolled, 0);
    ASSERT_TRUE(instance.selectPreset("Glass Keys"));
    EXPECT_EQ(b.scroller.getViewPositionY(), scrolled);
    EXPECT_TRUE(inView(b.deletePresetButton));

    // Back to the top, so that the question has to bring the footer into view by itself.
    b.scroller.setViewPosition(0, 0);
    b.deletePresetButton.onClick();
    EXPECT_TRUE(inView(b.confirmButton));
    EXPECT_TRUE(inView(b.status));
    b.cancelButton.onClick();

    // Closed and opened again so that the position can be checked afresh: an opening starts at the
    // top, whatever was in view before.
    b.close();
    b.open(false);
    EXPECT_EQ(b.scroller.getViewPositionY(), 0);
    EXPECT_TRUE(inView(b.closeButton));
}
