#pragma once
// Text that arrives from outside the program (a tuning file, a name in a set file, a command-line
// argument) is bytes in an encoding nobody promised. It becomes text only through `fromOutside`:
// JUCE's strings and XML writer trust that what they are given is well-formed UTF-8, and given
// anything else they write past their buffers or save a text that cannot be read back.
#include <cstddef>
#include <string>
#include <string_view>

namespace zendl::text
{

// Well-formed UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF) without a zero byte,
// which every C string and JUCE's XML writer would take for the end.
bool isUtf8(std::string_view bytes);

// The one rule for outside text: well-formed UTF-8 is kept byte for byte; anything else is read as
// Windows-1252 (a superset of Latin-1 and what scale files from the wild that are not UTF-8 are
// written in), every byte a character, so nothing is lost and the result is always well-formed UTF-8.
// A zero byte becomes U+FFFD in either case.
std::string fromOutside(std::string_view bytes);

// The longest start of a UTF-8 text of at most maxBytes that does not split a character, for
// quoting a word of a file in a message.
std::string_view leadingCharacters(std::string_view utf8, std::size_t maxBytes);

} // namespace zendl::text
