// Outside bytes become UTF-8 text by one rule: well-formed UTF-8 stays byte for byte, anything else is
// read as Windows-1252, and the result is always something JUCE's strings and XML take safely.
#include "text/OutsideText.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using zendl::text::fromOutside;
using zendl::text::isUtf8;
using zendl::text::leadingCharacters;

struct Reading
{
    const char* name;
    std::string bytes;
    std::string text;
};

void PrintTo(const Reading& r, std::ostream* os) { *os << r.name; }

class OutsideTextReading : public ::testing::TestWithParam<Reading>
{
};

TEST_P(OutsideTextReading, GivesWellFormedUtf8)
{
    const auto& c = GetParam();
    const auto text = fromOutside(c.bytes);
    EXPECT_EQ(text, c.text);
    EXPECT_TRUE(isUtf8(text));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutsideTextReading,
    ::testing::Values(
        Reading{ "Ascii", "19 equal\n 2/1\n", "19 equal\n 2/1\n" },
        Reading{ "Utf8KeptByteForByte", "Gamme \xc3\xa0 cinq \xe2\x82\xac \xf0\x9f\x8e\xb9", "Gamme \xc3\xa0 cinq \xe2\x82\xac \xf0\x9f\x8e\xb9" },
        Reading{ "Latin1Accents", "Gamme \xe0 cinq notes \xe9gales", "Gamme \xc3\xa0 cinq notes \xc3\xa9gales" },
        Reading{ "Windows1252Quotes", "\x93Pythagore\x94 \x80 \x85", "\xe2\x80\x9cPythagore\xe2\x80\x9d \xe2\x82\xac \xe2\x80\xa6" },
        Reading{ "Windows1252UnassignedBytesKeepTheirControls", "a\x81\x8d\x8f\x90\x9d", "a\xc2\x81\xc2\x8d\xc2\x8f\xc2\x90\xc2\x9d" },
        // One stray byte makes the whole text Windows-1252: a file has one encoding.
        Reading{ "MixedIsReadAsWindows1252", "\xc3\xa9 \xe9", "\xc3\x83\xc2\xa9 \xc3\xa9" },
        Reading{ "TruncatedSequenceAtTheEnd", "abc\xe2\x82", "abc\xc3\xa2\xe2\x80\x9a" },
        Reading{ "OverlongSlash", "\xc0\xaf", "\xc3\x80\xc2\xaf" },
        Reading{ "Surrogate", "\xed\xa0\x80", "\xc3\xad\xc2\xa0\xe2\x82\xac" },
        Reading{ "PastTheLastCodePoint", "\xf4\x90\x80\x80", "\xc3\xb4\xc2\x90\xe2\x82\xac\xe2\x82\xac" },
        Reading{ "ZeroInUtf8", std::string("a\0\xc3\xa9", 4), "a\xef\xbf\xbd\xc3\xa9" },
        Reading{ "ZeroInLatin1", std::string("a\0\xe9", 3), "a\xef\xbf\xbd\xc3\xa9" },
        Reading{ "Empty", "", "" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OutsideText, EveryByteStringBecomesWellFormedUtf8)
{
    // Every byte alone and every two-byte pair: the shortest inputs that break a decoder.
    for (int a = 0; a < 256; ++a)
    {
        const std::string one(1, (char) a);
        ASSERT_TRUE(isUtf8(fromOutside(one))) << a;
        for (int b = 0; b < 256; ++b)
            ASSERT_TRUE(isUtf8(fromOutside(one + (char) b))) << a << " " << b;
    }
}

TEST(OutsideText, QuotingCutsBetweenCharacters)
{
    const std::string word = "ab\xc3\xa9\xe2\x82\xac";
    EXPECT_EQ(leadingCharacters(word, 2), "ab");
    EXPECT_EQ(leadingCharacters(word, 3), "ab") << "not half of the \xc3\xa9";
    EXPECT_EQ(leadingCharacters(word, 4), "ab\xc3\xa9");
    EXPECT_EQ(leadingCharacters(word, 6), "ab\xc3\xa9");
    EXPECT_EQ(leadingCharacters(word, 7), word);
    EXPECT_EQ(leadingCharacters(word, 70), word);
}
} // namespace
