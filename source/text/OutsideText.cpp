#include "text/OutsideText.h"

#include <cstdint>

namespace zendl::text
{
namespace
{
using Byte = unsigned char;

bool isContinuation(Byte b) { return (b & 0xc0) == 0x80; }

// The length of the well-formed sequence starting at p[0], or 0 where none starts there.
std::size_t sequenceLength(const Byte* p, std::size_t available)
{
    const Byte b = p[0];
    if (b < 0x80)
        return b == 0 ? 0 : 1;
    std::size_t extra = 0;
    Byte lowest = 0x80, highest = 0xbf; // the second byte's range, narrower where a form is overlong or a surrogate
    if (b >= 0xc2 && b <= 0xdf)
        extra = 1;
    else if (b >= 0xe0 && b <= 0xef)
    {
        extra = 2;
        if (b == 0xe0)
            lowest = 0xa0;
        if (b == 0xed)
            highest = 0x9f;
    }
    else if (b >= 0xf0 && b <= 0xf4)
    {
        extra = 3;
        if (b == 0xf0)
            lowest = 0x90;
        if (b == 0xf4)
            highest = 0x8f;
    }
    else
        return 0;
    if (available <= extra || p[1] < lowest || p[1] > highest)
        return 0;
    for (std::size_t k = 2; k <= extra; ++k)
        if (!isContinuation(p[k]))
            return 0;
    return extra + 1;
}

// Windows-1252's characters for 0x80..0x9f; its five unassigned bytes keep their Latin-1 control
// characters, as web browsers read them, so every byte still stands for something.
constexpr std::uint16_t windows1252High[32] = {
    0x20ac, 0x0081, 0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021, 0x02c6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008d, 0x017d, 0x008f, 0x0090, 0x2018, 0x2019, 0x201c, 0x201d, 0x2022,
    0x2013, 0x2014, 0x02dc, 0x2122, 0x0161, 0x203a, 0x0153, 0x009d, 0x017e, 0x0178,
};

constexpr std::uint32_t replacementCharacter = 0xfffd;

void append(std::string& out, std::uint32_t code)
{
    if (code < 0x80)
        out += (char) code;
    else if (code < 0x800)
    {
        out += (char) (0xc0 | (code >> 6));
        out += (char) (0x80 | (code & 0x3f));
    }
    else
    {
        out += (char) (0xe0 | (code >> 12));
        out += (char) (0x80 | ((code >> 6) & 0x3f));
        out += (char) (0x80 | (code & 0x3f));
    }
}

} // namespace

bool isUtf8(std::string_view bytes)
{
    const auto* p = reinterpret_cast<const Byte*>(bytes.data());
    for (std::size_t i = 0; i < bytes.size();)
    {
        const auto length = sequenceLength(p + i, bytes.size() - i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

std::string fromOutside(std::string_view bytes)
{
    if (isUtf8(bytes))
        return std::string(bytes);
    const auto* p = reinterpret_cast<const Byte*>(bytes.data());
    std::string out;
    out.reserve(bytes.size() * 2);

    // Zero bytes are the one thing a UTF-8 reading can fail on and keep everything else; where that
    // is all, the rest stays UTF-8.
    bool utf8ButZeros = true;
    for (std::size_t i = 0; i < bytes.size() && utf8ButZeros;)
    {
        const auto length = p[i] == 0 ? 1 : sequenceLength(p + i, bytes.size() - i);
        utf8ButZeros = length != 0;
        i += length;
    }
    for (std::size_t i = 0; i < bytes.size(); ++i)
    {
        const Byte b = p[i];
        if (b == 0)
            append(out, replacementCharacter);
        else if (utf8ButZeros || b < 0x80)
            out += (char) b;
        else if (b < 0xa0)
            append(out, windows1252High[b - 0x80]);
        else
            append(out, b);
    }
    return out;
}

std::string_view leadingCharacters(std::string_view utf8, std::size_t maxBytes)
{
    if (utf8.size() <= maxBytes)
        return utf8;
    std::size_t end = maxBytes;
    while (end > 0 && isContinuation((Byte) utf8[end]))
        --end;
    return utf8.substr(0, end);
}

} // namespace zendl::text
