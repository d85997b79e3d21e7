// The note values a synced LFO or delay plays: their names as the state writes them, the names read
// back, anything else read as off, and their lengths at a tempo.

#include "performance/NoteValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>

TEST(NoteValues, EveryNameReadsBackAsItsOwnValue)
{
    std::set<std::string> names;
    // Settings count from 1 to noteValueCount. Reading each name back must return the very number
    // it came from, which guards the table's order as well as its spelling.
    for (int sync = 1; sync <= zendl::noteValueCount; ++sync)
    {
        const std::string name = zendl::noteValueName(sync);
        EXPECT_EQ(zendl::parseNoteValue(name), sync) << name;
        names.insert(name);
    }
    // The set drops repeats, so its size matches only when each name is new.
    EXPECT_EQ(names.size(), (size_t) zendl::noteValueCount) << "no two values share a name";
    // Every plain, dotted and triplet value from a thirty-second to four bars is there.
    for (const char* base : { "1/32", "1/16", "1/8", "1/4", "1/2", "1/1", "2/1", "4/1" })
        for (const char* feel : { "", ".", "t" })
            EXPECT_TRUE(zendl::isNoteValue(zendl::parseNoteValue(std::string(base) + feel))) << base << feel;
    EXPECT_STREQ(zendl::noteValueName(zendl::syncOff), "off");
}

// A name must match whole and exactly. The list holds near misses: a suffix too many, two suffixes
// together, blanks or a line break at the ends, a capital T, missing halves, and lengths outside
// the table.
TEST(NoteValues, AnythingElseReadsAsOff)
{
    for (const char* name : { "", "off", "1/3", "1/4..", "8/1", "1/4tt", "1/4t.", "1/4 ", " 1/4", "1/4T", "1/64",
                              "quarter", "1/", "/4", "0/4", "1//4", "1/4\n" })
        EXPECT_EQ(zendl::parseNoteValue(name), zendl::syncOff) << '"' << name << '"';
    // The explicit length 8 keeps the zero byte and what follows it. A comparison that stops at
    // the zero would see a plain 1/4.
    EXPECT_EQ(zendl::parseNoteValue(std::string("1/4\0junk", 8)), zendl::syncOff) << "a name with a zero byte inside";
    // Numbers beyond either end must not index the table: they give the name for off and no
    // length.
    for (const int notASetting : { -1, zendl::noteValueCount + 1, std::numeric_limits<int>::min() })
    {
        EXPECT_STREQ(zendl::noteValueName(notASetting), "off");
        EXPECT_EQ(zendl::noteValueSeconds(notASetting, 120.0), 0.0);
    }
}

struct LengthCase
{
    const char* name;
    double bpm;
    // Beats times 60 over the tempo. A dotted eighth is 0.75 beats, at 120 therefore 0.375
    // seconds; a thirty-second triplet is a twelfth of a beat.
    double seconds;
};

class NoteValueLengths : public ::testing::TestWithParam<LengthCase>
{
};

TEST_P(NoteValueLengths, AtTheTempo)
{
    const auto& c = GetParam();
    // The name goes through the parser first, so a name it does not know gives length 0 and fails
    // here too.
    EXPECT_NEAR(zendl::noteValueSeconds(zendl::parseNoteValue(c.name), c.bpm), c.seconds, 1e-12) << c.name;
}

// A whole note is four beats; dotted is half as long again, a triplet two thirds.
INSTANTIATE_TEST_SUITE_P(Values, NoteValueLengths,
                         ::testing::Values(LengthCase{ "1/4", 120.0, 0.5 }, LengthCase{ "1/8.", 120.0, 0.375 },
                                           LengthCase{ "1/4t", 120.0, 1.0 / 3.0 }, LengthCase{ "4/1", 120.0, 8.0 },
                                           LengthCase{ "1/8", 120.0, 0.25 }, LengthCase{ "1/1", 60.0, 4.0 },
                                           LengthCase{ "1/32t", 90.0, 60.0 / 90.0 / 12.0 },
                                           LengthCase{ "4/1.", 300.0, 24.0 * 0.2 }, LengthCase{ "2/1t", 100.0, 3.2 }),
                         [](const auto& info)
                         {
                             // Test names may not contain a slash or a dot, so these are spelled
                             // out: 1/8. at 120 becomes Note1Over8DottedAt120.
                             std::string name = "Note";
                             for (const char* c = info.param.name; *c != 0; ++c)
                                 name += *c == '/' ? std::string("Over") : *c == '.' ? std::string("Dotted")
                                                                         : *c == 't' ? std::string("Triplet")
                                                                                     : std::string(1, *c);
                             // The tempo loses its fraction, so two rows with the same note need
                             // tempos that differ in whole beats; test names must be unique.
                             return name + "At" + std::to_string((int) info.param.bpm);
                         });

TEST(NoteValues, NoLengthWithoutATempo)
{
    // A valid setting, so the zeros below come from the tempo alone.
    const int quarter = zendl::parseNoteValue("1/4");
    constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
    // NaN fails every ordered comparison, so a check for a tempo of zero or less would not catch
    // it by itself.
    for (const double bpm : { 0.0, -120.0, notANumber, std::numeric_limits<double>::infinity() })
        EXPECT_EQ(zendl::noteValueSeconds(quarter, bpm), 0.0) << bpm;
}

// A knob switched to sync starts on the value nearest to what it played.
TEST(NoteValues, TheNearestValueToALength)
{
    EXPECT_STREQ(zendl::noteValueName(zendl::nearestNoteValue(0.5, 120.0)), "1/4");
    // An eighth lasts 0.25 seconds at this tempo and the quarter triplet 0.333, so 0.26 goes to
    // the eighth.
    EXPECT_STREQ(zendl::noteValueName(zendl::nearestNoteValue(0.26, 120.0)), "1/8");
    // Two values lie close by: the dotted eighth at 0.375 is 0.015 away, the quarter triplet at
    // 0.333 about 0.027.
    EXPECT_STREQ(zendl::noteValueName(zendl::nearestNoteValue(0.36, 120.0)), "1/8.");
    // The longest value, 24 beats, lasts 12 seconds here.
    EXPECT_STREQ(zendl::noteValueName(zendl::nearestNoteValue(100.0, 120.0)), "4/1.") << "longer than any";
    EXPECT_STREQ(zendl::noteValueName(zendl::nearestNoteValue(1e-4, 120.0)), "1/32t") << "shorter than any";
    // Zero is not treated as a very short length, which would give 1/32t as above.
    EXPECT_STREQ(zendl::noteValueName(zendl::nearestNoteValue(0.0, 120.0)), "1/4") << "no length: a quarter";
    EXPECT_STREQ(zendl::noteValueName(zendl::nearestNoteValue(0.5, 0.0)), "1/4") << "no tempo: a quarter";
}
