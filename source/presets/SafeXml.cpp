#include "SafeXml.h"

#include "text/OutsideText.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace zendl
{
namespace
{

using Byte = std::uint8_t;

bool isNameStart(Byte c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
}

bool isNameChar(Byte c)
{
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

bool isSpace(Byte c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

int hexDigitValue(Byte c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool equalsIgnoringAsciiCase(const Byte* p, const char* lowerCase, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
    {
        Byte c = p[i];
        if (c >= 'A' && c <= 'Z')
            c = (Byte) (c - 'A' + 'a');
        if (c != (Byte) lowerCase[i])
            return false;
    }
    return true;
}

// One forward pass over the document. It never recurses, so its own stack use does not depend on the
// input; depth is a counter with a ceiling.
class StructureCheck
{
public:
    StructureCheck(const Byte* text, std::size_t size, const XmlLimits& limitsToApply) :
        pos(text), end(text + size), limits(limitsToApply)
    {
    }

    bool run() { return prolog() && rootElement() && skipMisc() && pos == end; }

private:
    // The optional XML declaration and whatever may stand before the root. Ends at the root's '<'.
    bool prolog()
    {
        skipSpace();
        if (startsWith("<?xml") && !skipPast("?>"))
            return false;
        if (!skipMisc())
            return false;
        // Also refuses "<!DOCTYPE": a declared entity is the one way JUCE expands text without bound.
        return atStartTag();
    }

    // The root and everything inside it, one start tag at a time; nesting lives in `openNames`.
    bool rootElement()
    {
        while (true)
        {
            bool selfClosing = false;
            if (!startTag(selfClosing))
                return false;
            if (selfClosing && openNames.empty())
                return true; // the root was an empty element
            if (!selfClosing && (int) openNames.size() > limits.maxDepth)
                return false;

            bool nextIsStartTag = false;
            if (!content(nextIsStartTag))
                return false;
            if (!nextIsStartTag)
                return true; // content() returns after the root's end tag
        }
    }

    bool atStartTag() const { return startsWith("<") && pos + 1 < end && isNameStart(pos[1]); }

    bool startsWith(const char* s) const
    {
        const auto n = std::strlen(s);
        return (std::size_t)(end - pos) >= n && std::memcmp(pos, s, n) == 0;
    }

    bool skipPast(const char* terminator)
    {
        const auto n = std::strlen(terminator);
        for (auto* p = pos; (std::size_t)(end - p) >= n; ++p)
            if (std::memcmp(p, terminator, n) == 0)
            {
                pos = p + n;
                return true;
            }
        return false;
    }

    bool skipSpace()
    {
        const auto* start = pos;
        while (pos < end && isSpace(*pos))
            ++pos;
        return pos != start;
    }

    // White space, comments and processing instructions before and after the root element.
    bool skipMisc()
    {
        while (true)
        {
            skipSpace();
            if (startsWith("<!--"))
            {
                if (!skipDelimited("<!--", "-->"))
                    return false;
            }
            else if (startsWith("<?"))
            {
                if (!skipDelimited("<?", "?>"))
                    return false;
            }
            else
                return true;
        }
    }

    bool name(const Byte*& start, std::size_t& length)
    {
        if (pos >= end || !isNameStart(*pos))
            return false;
        start = pos;
        while (pos < end && isNameChar(*pos))
            ++pos;
        length = (std::size_t)(pos - start);
        return true;
    }

    // After the '&'. Accepts exactly the spans JUCE's reader consumes as one reference, so that both
    // readers agree on where every quoted value and tag ends.
    bool reference()
    {
        ++pos;
        static const char* const named[] = { "amp;", "lt;", "gt;", "quot;", "apos;" };
        for (auto* n : named)
        {
            const auto len = std::strlen(n);
            if ((std::size_t)(end - pos) >= len && equalsIgnoringAsciiCase(pos, n, len))
            {
                pos += len;
                return true;
            }
        }

        if (pos >= end || *pos != '#')
            return false;
        ++pos;

        const bool hex = pos < end && (*pos == 'x' || *pos == 'X');
        if (hex)
            ++pos;

        std::uint32_t code = 0;
        int digits = 0;
        while (pos < end && *pos != ';')
        {
            const int value = hex ? hexDigitValue(*pos) : (*pos >= '0' && *pos <= '9' ? *pos - '0' : -1);
            if (value < 0 || ++digits > (hex ? 6 : 7))
                return false;
            code = code * (hex ? 16u : 10u) + (std::uint32_t) value;
            ++pos;
        }
        if (pos >= end || digits == 0)
            return false;
        ++pos; // the ';'

        return code != 0 && code <= 0x10ffff && !(code >= 0xd800 && code <= 0xdfff);
    }

    bool attributeValue()
    {
        if (pos >= end || (*pos != '"' && *pos != '\''))
            return false;
        const Byte quote = *pos++;
        while (pos < end && *pos != quote)
        {
            if (*pos == '<')
                return false;
            if (*pos == '&')
            {
                if (!reference())
                    return false;
            }
            else
                ++pos;
        }
        if (pos >= end)
            return false;
        ++pos;
        return true;
    }

    // At '<' followed by a name start. Pushes the element unless it closes itself.
    bool startTag(bool& selfClosing)
    {
        if (++elements > limits.maxElements)
            return false;
        ++pos;
        int attributes = 0;
        const Byte* tagName = nullptr;
        std::size_t tagLength = 0;
        if (!name(tagName, tagLength))
            return false;

        while (true)
        {
            const bool hadSpace = skipSpace();
            if (startsWith("/>"))
            {
                pos += 2;
                selfClosing = true;
                return true;
            }
            if (startsWith(">"))
            {
                ++pos;
                selfClosing = false;
                openNames.push_back({ tagName, tagLength });
                return true;
            }

            if (!hadSpace || ++attributes > limits.maxAttributesPerElement || !attribute())
                return false;
        }
    }

    // name = "value", with space allowed around the '='.
    bool attribute()
    {
        const Byte* attributeName = nullptr;
        std::size_t attributeLength = 0;
        if (!name(attributeName, attributeLength))
            return false;
        skipSpace();
        if (!startsWith("="))
            return false;
        ++pos;
        skipSpace();
        return attributeValue();
    }

    // Inside an open element. Returns with nextIsStartTag set at the next start tag, or unset once
    // the root's end tag has been read.
    bool content(bool& nextIsStartTag)
    {
        while (pos < end)
        {
            if (*pos == '&')
            {
                if (!reference())
                    return false;
                continue;
            }
            if (*pos != '<')
            {
                ++pos;
                continue;
            }

            if (startsWith("</"))
            {
                if (!endTag())
                    return false;
                if (openNames.empty())
                {
                    nextIsStartTag = false;
                    return true;
                }
            }
            else if (startsWith("<!--"))
            {
                if (!skipDelimited("<!--", "-->"))
                    return false;
            }
            else if (startsWith("<![CDATA["))
            {
                if (!skipDelimited("<![CDATA[", "]]>"))
                    return false;
            }
            else if (atStartTag())
            {
                nextIsStartTag = true;
                return true;
            }
            else
                return false; // includes processing instructions: JUCE loops forever on one followed by text
        }
        return false; // unclosed element
    }

    // At "</". The name must be exactly the innermost open element's (names are case-sensitive).
    bool endTag()
    {
        pos += 2;
        const Byte* closeName = nullptr;
        std::size_t closeLength = 0;
        if (!name(closeName, closeLength))
            return false;
        skipSpace();
        if (!startsWith(">"))
            return false;
        ++pos;

        const auto open = openNames.back();
        if (open.length != closeLength || std::memcmp(open.start, closeName, closeLength) != 0)
            return false;
        openNames.pop_back();
        return true;
    }

    // At `opening`: skips past the matching `closing`.
    bool skipDelimited(const char* opening, const char* closing)
    {
        pos += std::strlen(opening);
        return skipPast(closing);
    }

    struct OpenName
    {
        const Byte* start;
        std::size_t length;
    };

    const Byte* pos;
    const Byte* const end;
    const XmlLimits limits;
    int elements = 0;
    std::vector<OpenName> openNames;
};

} // namespace

std::unique_ptr<juce::XmlElement> parseXmlSafely(const void* bytes, std::size_t numBytes, const XmlLimits& limits)
{
    if (bytes == nullptr)
        return nullptr;

    auto* text = static_cast<const Byte*>(bytes);
    if (const void* zero = std::memchr(text, 0, numBytes))
        numBytes = (std::size_t)(static_cast<const Byte*>(zero) - text);
    if (numBytes >= 3 && text[0] == 0xef && text[1] == 0xbb && text[2] == 0xbf)
    {
        text += 3;
        numBytes -= 3;
    }

    // JUCE strings are sized in int.
    if (numBytes == 0 || numBytes > (std::size_t) std::numeric_limits<int>::max())
        return nullptr;
    // Complete sequences matter too: JUCE's decoder reads continuation bytes without a bound check.
    if (!text::isUtf8(std::string_view(reinterpret_cast<const char*>(text), numBytes)))
        return nullptr;
    if (!StructureCheck(text, numBytes, limits).run())
        return nullptr;

    juce::XmlDocument document(juce::String::fromUTF8(reinterpret_cast<const char*>(text), (int) numBytes));
    auto element = document.getDocumentElement();
    if (element == nullptr || document.getLastParseError().isNotEmpty())
        return nullptr;
    return element;
}

juce::String stringFromOutside(std::string_view bytes)
{
    const auto utf8 = text::fromOutside(bytes);
    return juce::String::fromUTF8(utf8.data(), (int) utf8.size());
}

juce::ValueTree treeFromXml(const juce::XmlElement& xml)
{
    juce::ValueTree node(xml.getTagName());
    for (int i = 0; i < xml.getNumAttributes(); ++i)
        node.setProperty(xml.getAttributeName(i), xml.getAttributeValue(i), nullptr);
    for (auto* child : xml.getChildIterator())
        if (!child->isTextElement())
            node.appendChild(treeFromXml(*child), nullptr);
    return node;
}

} // namespace zendl
