#include "browser/PresetBrowser.h"

#include "look/TabletDrawing.h"

using Look = PresetBrowser::LibraryLook;

const juce::Colour Look::paper(0xffc3c3c1);
const juce::Colour Look::ink(0xff111111);
const juce::Colour Look::panelDark(0xff1c1c1c);
const juce::Colour Look::light(0xffeeeeea);
const juce::Colour Look::accent(0xffb51e29);
const juce::Colour Look::errorText(0xff920e18);
const juce::Colour Look::selectedRow(0xff383333);
const juce::Colour Look::outlineGrey(0xff666666);
const juce::Colour Look::ruleGrey(0xff696967);

Look::LibraryLook()
{
    setColour(juce::TextEditor::backgroundColourId, panelDark);
    setColour(juce::TextEditor::textColourId, light);
    setColour(juce::TextEditor::highlightColourId, accent);
    setColour(juce::TextEditor::outlineColourId, outlineGrey);
    setColour(juce::TextEditor::focusedOutlineColourId, accent);
    setColour(juce::ComboBox::backgroundColourId, panelDark);
    setColour(juce::ComboBox::textColourId, light);
    setColour(juce::ComboBox::outlineColourId, outlineGrey);
    setColour(juce::ComboBox::arrowColourId, light);
    setColour(juce::PopupMenu::backgroundColourId, panelDark);
    setColour(juce::PopupMenu::textColourId, light);
    setColour(juce::PopupMenu::highlightedBackgroundColourId, accent);
    setColour(juce::PopupMenu::highlightedTextColourId, light);
    setColour(juce::ListBox::backgroundColourId, panelDark);
    setColour(juce::ListBox::outlineColourId, outlineGrey);
}

void Look::drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour&, bool, bool down)
{
    // The same button faces as the instrument's panel, so the library reads as part of the instrument.
    zendl::tablet::button(g, button, down);
}

void Look::drawButtonText(juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setColour(light.withAlpha(button.isEnabled() ? 1.0f : 0.35f));
    g.setFont(juce::Font(12.0f, juce::Font::bold));
    g.drawFittedText(button.getButtonText(), button.getLocalBounds().reduced(9, 5), juce::Justification::centred, 1,
                     1.0f);
}
