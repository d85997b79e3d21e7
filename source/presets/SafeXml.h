#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>
#include <memory>
#include <string_view>

namespace zendl
{

// Parses XML that came from outside (a library file, a set file, a patch blob) without handing JUCE's
// parser anything it treats badly. JUCE's XmlDocument recurses once per nesting level, expands
// entities declared in a DOCTYPE without limit, loops forever on a processing instruction followed
// by text inside an element and may read past the end of truncated UTF-8, and building a tree from
// its result takes time quadratic in the number of attributes of one element. A small hostile file
// could therefore hang or crash the host. The bytes are checked first, without recursion, against
// the plain subset of XML our own writer produces:
//
// - well-formed UTF-8 (a leading byte-order mark is skipped; the text ends at the first zero byte);
// - an optional XML declaration, comments and processing instructions around one root element
//   (inside it comments and CDATA only);
// - no DOCTYPE; element and attribute names of ASCII letters, digits and "_:.-";
// - attribute values in quotes without a raw '<'; references only &amp; &lt; &gt; &quot; &apos; and
//   decimal or hexadecimal character references to a real, non-zero code point;
// - end tags matching start tags, and the limits below.
//
// Anything else gives nullptr, as does a document that JUCE then fails to parse.
struct XmlLimits
{
    int maxDepth = 32;        // nesting, the root counting as 1
    int maxElements = 100000; // in the whole document
    int maxAttributesPerElement = 64;
};

std::unique_ptr<juce::XmlElement> parseXmlSafely(const void* bytes, std::size_t numBytes, const XmlLimits& limits);

// Outside bytes (a tuning file, a command-line argument) as a JUCE string. JUCE's UTF-8 constructors
// trust their input: given a Latin-1 byte they size the string by one reading and copy by another,
// writing past its end. This is the one way such bytes become a juce::String: well-formed UTF-8 is
// kept, anything else read as Windows-1252 (zendl::text::fromOutside).
juce::String stringFromOutside(std::string_view bytes);

// The element as a value tree whose properties are the attributes' plain text. ValueTree::fromXml
// would decode an attribute named "base64:..." through JUCE's trusting decoder, which sizes its block
// from the attacker's digits (a huge allocation, or an exception for a negative size).
juce::ValueTree treeFromXml(const juce::XmlElement& xml);

} // namespace zendl
