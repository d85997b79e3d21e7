/*
 * Converts controller bindings to XML text and back, with both directions sharing the tag and
 * attribute names below. Reading judges the document as a whole first, and a failure there leaves
 * the caller's table untouched. After that each entry stands alone, so a bad one is skipped and
 * the rest still load.
 */
#include "ControllerFile.h"

#include "presets/SafeXml.h"

namespace zendl
{

namespace
{
const char* const rootTag = "ZENDL_CONTROLLERS";
const char* const entryTag = "CONTROLLER";
const char* const numberAttribute = "number";
const char* const parameterAttribute = "parameter";
const char* const versionAttribute = "version";

// One element per controller at most, two levels deep.
const XmlLimits fileLimits{ 4, 1000, 8 };

// A whole number written plainly ("74"), nothing else: "74.5", "+74" and "0x4a" are not controllers.
bool plainNumber(const juce::String& text, int& number)
{
    // Three digits at most keeps the conversion far from overflow; "999" passes here and is left
    // to the caller's isBindable check.
    if (text.isEmpty() || text.length() > 3 || !text.containsOnly("0123456789"))
        return false;
    number = text.getIntValue();
    return true;
}
} // namespace

juce::String ControllerFile::toText(const ControllerMap& map)
{
    juce::XmlElement root(rootTag);
    root.setAttribute(versionAttribute, 1);
    for (int c = 0; c < ControllerMap::numControllers; ++c)
    {
        const int parameter = map.parameterFor(c);
        if (parameter == ControllerMap::none)
            continue;
        auto* entry = root.createNewChildElement(entryTag);
        entry->setAttribute(numberAttribute, c);
        // The ID is stored, not the row index, so reordering the controls does not change what a
        // saved file means.
        entry->setAttribute(parameterAttribute, controls[(size_t) parameter].id);
    }
    return root.toString();
}

bool ControllerFile::parse(const void* bytes, std::size_t numBytes, ControllerMap::Table& result)
{
    if (bytes == nullptr || numBytes == 0 || numBytes > maxBytes)
        return false;
    const auto xml = parseXmlSafely(bytes, numBytes, fileLimits);
    if (xml == nullptr || !xml->hasTagName(rootTag) || xml->getStringAttribute(versionAttribute) != "1")
        return false;

    // The duplicate test below relies on this fill: a slot differing from none was bound by an
    // earlier entry.
    result.fill((std::int8_t) ControllerMap::none);
    std::array<bool, numControls> taken{};
    for (const auto* entry : xml->getChildWithTagNameIterator(entryTag))
    {
        int controller = 0;
        if (!plainNumber(entry->getStringAttribute(numberAttribute), controller) || !ControllerMap::isBindable(controller)
            || result[(size_t) controller] != ControllerMap::none)
            continue;
        const int parameter = findControl(entry->getStringAttribute(parameterAttribute).toRawUTF8());
        // A skipped entry claims nothing: if controller 74 first names an unknown ID, a later
        // entry for 74 can still bind.
        if (parameter < 0 || taken[(size_t) parameter])
            continue;
        taken[(size_t) parameter] = true;
        result[(size_t) controller] = (std::int8_t) parameter;
    }
    return true;
}

} // namespace zendl
