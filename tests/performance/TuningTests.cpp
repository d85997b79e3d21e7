// Scala scales and keyboard mappings: the pitch each key gets, and the files refused with a message that
// says why.

#include "performance/Tuning.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{
// Checks the path from Scala text to key pitches: a scale text and, where a test has one, a
// mapping text are parsed separately, then tuned together into one pitch per key. The pitches are
// fractional note numbers, so a test compares them with key numbers directly or turns them into
// hertz first. Scales that should work go through one helper that reports a failure at any stage,
// while the refusal cases walk the same stages by hand and keep the first error. Equal scales are
// written out as text, so they exercise the parser as well.
std::string equalScale(int steps)
{
    std::string text = "! " + std::to_string(steps) + "-tone equal temperament\n"
                       + std::to_string(steps) + " equal steps to the octave\n " + std::to_string(steps) + "\n!\n";
    for (int k = 1; k < steps; ++k)
        text += " " + std::to_string(1200.0 * k / steps) + "\n";
    return text + " 2/1\n";
}

// An empty `kbm` leaves the mapping default-constructed, which is how the tests ask for a tuning
// without a mapping. The checks are EXPECT because gtest's ASSERT macros return without a value
// and so cannot stand in a function that returns pitches; after a failure the test runs on with
// whatever value the result holds.
zendl::KeyPitches tuned(const std::string& scl, const std::string& kbm = {})
{
    const auto scale = zendl::parseScale(scl);
    EXPECT_TRUE(scale.ok) << scale.error;
    zendl::KeyboardMapping mapping;
    if (!kbm.empty())
    {
        const auto parsed = zendl::parseKeyboardMapping(kbm);
        EXPECT_TRUE(parsed.ok) << parsed.error;
        mapping = parsed.value;
    }
    const auto pitches = zendl::tune(scale.value, mapping);
    EXPECT_TRUE(pitches.ok) << pitches.error;
    return pitches.value;
}

// Twelve note numbers double the frequency, counted from 440 Hz at 69: note 60 gives 440 *
// 2^(-9/12), about 261.6256 Hz.
double hz(double note) { return 440.0 * std::pow(2.0, (note - 69.0) / 12.0); }
} // namespace

TEST(Tuning, TwelveEqualStepsWithoutAMappingIsTheStandardTuning)
{
    const auto pitches = tuned(equalScale(12));
    const auto standard = zendl::KeyPitches::standard();
    for (int key = 0; key < 128; ++key)
        EXPECT_NEAR(pitches.notes[(size_t) key], standard.notes[(size_t) key], 1e-9) << "key " << key;
    EXPECT_NEAR(hz(pitches.notes[60]), 261.6256, 1e-4);
}

// Without a mapping, key 60 is the tonic at middle C and every key is one degree.
TEST(Tuning, NineteenEqualStepsPutAnOctaveEveryNineteenKeys)
{
    const auto pitches = tuned(equalScale(19));
    for (int key = 0; key < 128; ++key)
    {
        // Key 79 is 19 degrees above the tonic and so expects 1200 cents, key 41 expects -1200.
        // The tolerance leaves room for the scale text, which carries its cents to six decimals
        // only.
        const double expectedCents = 1200.0 * (key - 60) / 19.0;
        EXPECT_NEAR(1200.0 * std::log2(hz(pitches.notes[(size_t) key]) / 261.6255653005986), expectedCents, 0.001)
            << "key " << key;
    }
}

TEST(Tuning, RatiosAndCentsAreReadAsTheScalaFormatWritesThem)
{
    // Comments, a blank description, CRLF line ends, text after a value, a whole-number ratio.
    const auto scale = zendl::parseScale("! just.scl\r\n!\r\n\r\n 4\r\n 9/8 whole tone\r\n 5/4\r\n 701.955001 fifth\r\n 2\r\n");
    ASSERT_TRUE(scale.ok) << scale.error;
    EXPECT_EQ(scale.value.description, "");
    // Stops here on a wrong count, since the lines below index four entries.
    ASSERT_EQ(scale.value.cents.size(), 4u);
    EXPECT_NEAR(scale.value.cents[0], 203.910, 0.001);
    EXPECT_NEAR(scale.value.cents[1], 386.314, 0.001);
    EXPECT_NEAR(scale.value.cents[2], 701.955, 0.001);
    EXPECT_NEAR(scale.value.cents[3], 1200.0, 1e-9);
}

// A mapping of the white keys onto a seven-note scale, A = 440 Hz on key 69, keys below 36 left alone.
TEST(Tuning, AMappingSetsTheReferenceTheDegreesAndTheUnmappedKeys)
{
    const std::string major = "major\n7\n200.0\n400.0\n500.0\n700.0\n900.0\n1100.0\n2/1\n";
    // In order: pattern size 12, first key 36, last key 127, middle key 60, reference key 69, its
    // frequency, octave degree 7, then one entry per key from the middle key up. Key 69 is nine
    // keys above 60, so it takes entry 9, degree 5 at 900 cents, which puts key 60 nine semitones
    // below A.
    const std::string whiteKeys = "! white keys\n12\n36\n127\n60\n69\n440.0\n7\n"
                                  "0\nx\n1\nx\n2\n3\nx\n4\nx\n5\nx\n6\n";
    const auto pitches = tuned(major, whiteKeys);
    EXPECT_DOUBLE_EQ(pitches.notes[69], 69.0) << "the reference key sounds at its frequency";
    EXPECT_NEAR(pitches.notes[60], 60.0, 1e-9) << "A is degree 5, 900 cents above C";
    EXPECT_NEAR(pitches.notes[72], 72.0, 1e-9) << "the pattern repeats an octave (degree 7) up";
    EXPECT_NEAR(pitches.notes[64], 64.0, 1e-9);
    EXPECT_EQ(pitches.notes[61], zendl::KeyPitches::unmapped) << "a black key is x";
    // Counted down from 60, key 35 falls on the pattern's last entry, degree 6, so only the
    // first-key limit leaves it unmapped.
    EXPECT_EQ(pitches.notes[35], zendl::KeyPitches::unmapped) << "below the first key";
    // The first key itself is included; it lies two whole patterns below 60, so 2400 cents down.
    EXPECT_NEAR(pitches.notes[36], 36.0, 1e-9);
}

// The pattern repeats by the mapping's octave degree, not the scale's last: twelve keys of a scale that
// goes on to 1300 cents still repeat every 1200.
TEST(Tuning, ThePatternRepeatsByTheMappingsOctaveDegree)
{
    std::string thirteen = "x\n13\n";
    for (int k = 1; k <= 13; ++k)
        thirteen += std::to_string(100 * k) + ".0\n";
    // Key 72 starts the second round at degree 12, 1200 cents up. Repeating by the scale's last
    // degree would put it at 1300 cents, note 73.
    const auto pitches = tuned(thirteen, "12\n0\n127\n60\n60\n261.6255653005986\n12\n0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n");
    for (int key = 0; key < 128; ++key)
        EXPECT_NEAR(pitches.notes[(size_t) key], key, 1e-9) << "key " << key;
}

TEST(Tuning, AnEmptyPatternMapsEveryKeyToTheNextDegreeFromTheMiddleKey)
{
    // 300 Hz is no whole note number, so the later checks compare differences between keys: one
    // step of five is 240 cents, or 2.4 notes.
    const auto pitches = tuned(equalScale(5), "0\n0\n127\n62\n62\n300.0\n0\n");
    EXPECT_NEAR(hz(pitches.notes[62]), 300.0, 1e-9);
    EXPECT_NEAR(pitches.notes[67] - pitches.notes[62], 12.0, 1e-9) << "five keys, one octave";
    EXPECT_NEAR(pitches.notes[63] - pitches.notes[62], 2.4, 1e-9);
}

// Each row spoils one of the two texts and leaves the other at its default, so the expected
// message can come from that fault alone.
struct BadFile
{
    const char* name;
    const char* scale;   // nullptr: a good 12-tone scale
    const char* mapping; // nullptr: no mapping
    const char* message; // a part of the message the person sees
};

class TuningRefusal : public ::testing::TestWithParam<BadFile>
{
};

// Runs the stages in order and keeps the first error, so a later stage never sees a value whose
// parsing failed.
TEST_P(TuningRefusal, SaysWhatIsWrong)
{
    const auto& c = GetParam();
    std::string error;
    const auto scale = zendl::parseScale(c.scale != nullptr ? c.scale : equalScale(12));
    if (!scale.ok)
        error = scale.error;
    zendl::KeyboardMapping mapping;
    if (error.empty() && c.mapping != nullptr)
    {
        const auto parsed = zendl::parseKeyboardMapping(c.mapping);
        if (parsed.ok)
            mapping = parsed.value;
        else
            error = parsed.error;
    }
    if (error.empty())
    {
        // A degree or octave the scale lacks can only show here, because the mapping parser is
        // given no scale to compare with.
        const auto pitches = zendl::tune(scale.value, mapping);
        if (!pitches.ok)
            error = pitches.error;
    }
    // An empty error means every stage accepted the input, which fails the case before the message
    // is searched.
    ASSERT_FALSE(error.empty()) << "refused";
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
}

// The names become gtest test names, so they must be unique and hold no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Files, TuningRefusal,
    ::testing::Values(
        BadFile{ "EmptyScale", "", nullptr, "no number of notes" },
        BadFile{ "OnlyComments", "! nothing\n! here\n", nullptr, "no number of notes" },
        BadFile{ "CountNotANumber", "x\ntwelve\n100.0\n", nullptr, "line 2: the number of notes" },
        BadFile{ "NoNotes", "x\n0\n", nullptr, "from 1 to" },
        BadFile{ "TooManyNotes", "x\n5000\n", nullptr, "from 1 to" },
        BadFile{ "FewerNotesThanCounted", "x\n3\n100.0\n200.0\n", nullptr, "has 3 notes but lists 2" },
        BadFile{ "NotAPitch", "x\n2\n100.0\nfifth\n", nullptr, "line 4: \"fifth\" is neither" },
        BadFile{ "NegativeRatio", "x\n1\n-3/2\n", nullptr, "line 3" },
        BadFile{ "ZeroDenominator", "x\n1\n3/0\n", nullptr, "line 3" },
        BadFile{ "TwoPoints", "x\n1\n1.2.3\n", nullptr, "line 3" },
        BadFile{ "ExponentNotation", "x\n1\n1.2e5\n", nullptr, "line 3" },
        BadFile{ "BeyondAHundredOctaves", "x\n1\n999999999.0\n", nullptr, "hundred octaves" },
        BadFile{ "FallingOctave", "x\n2\n100.0\n-100.0\n", nullptr, "must be above the first" },
        BadFile{ "MappingTooShort", nullptr, "12\n0\n127\n60\n", "seven numbers" },
        BadFile{ "KeyOutOfRange", nullptr, "0\n0\n128\n60\n69\n440.0\n0\n", "line 3: the last key" },
        BadFile{ "LastKeyBelowFirst", nullptr, "0\n60\n59\n60\n69\n440.0\n0\n", "not below the first" },
        BadFile{ "NoFrequency", nullptr, "0\n0\n127\n60\n69\n0.0\n0\n", "line 6: the reference frequency" },
        BadFile{ "FrequencyNotANumber", nullptr, "0\n0\n127\n60\n69\nA440\n0\n", "reference frequency" },
        BadFile{ "EntryNotADegree", nullptr, "2\n0\n127\n60\n60\n261.6\n12\n0\ny\n", "line 9: \"y\" is neither" },
        BadFile{ "DegreeTheScaleLacks", nullptr, "2\n0\n127\n60\n60\n261.6\n12\n0\n13\n", "names degree 13" },
        BadFile{ "OctaveTheScaleLacks", nullptr, "1\n0\n127\n60\n60\n261.6\n20\n0\n", "octave is degree 20" },
        BadFile{ "ReferenceKeyUnmapped", nullptr, "2\n0\n127\n60\n61\n261.6\n12\n0\nx\n", "reference key 61 unmapped" }),
    [](const ::testing::TestParamInfo<BadFile>& info) { return std::string(info.param.name); });
