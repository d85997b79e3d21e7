// The patch codec on its own: sounds written and read back, the instance's options and the preset
// mark, the blobs it refuses, and the bytes it writes, which must be the very bytes hosts and preset
// files already hold. Only the last tests use a processor, to compare its saved state with the codec's.

#include "PatchBlobEdits.h"
#include "ProcessorFixture.h"
#include "plugin/PatchCodec.h"
#include "presets/SafeXml.h"

#include <cstring>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace patch = zendl::patch;

namespace
{
// The size is passed as an int, as a host hands it over. The tests for null data and zero bytes
// call read directly instead.
std::optional<patch::Decoded> readBlob(const juce::MemoryBlock& blob) { return patch::read(blob.getData(), (int) blob.getSize()); }

// A value the parameter keeps as it is: the host's conversions map it back onto itself.
float kept(int parameter, float normalised)
{
    // One trip through the conversions may still shift a float by a rounding. Reading settles
    // values in the same way, so a test value that could still move would make a round trip differ
    // without the codec being wrong.
    float value = zendl::fromNormalised(parameter, normalised);
    for (int pass = 0; pass < 8; ++pass)
        value = zendl::fromNormalised(parameter, zendl::toNormalised(parameter, value));
    return value;
}

// The parameter tree as the processor's parameter state keeps it: a PARAM per parameter, in table order.
juce::ValueTree parameterTree(const std::array<float, zendl::numControls>& values)
{
    // The tree's type becomes the tag of the root element when it is written, and the reader
    // refuses other spellings of it.
    juce::ValueTree tree("ZENDL");
    for (int i = 0; i < zendl::numControls; ++i)
    {
        juce::ValueTree param("PARAM");
        param.setProperty("id", juce::String(zendl::controls[(size_t) i].id), nullptr);
        param.setProperty("value", values[(size_t) i], nullptr);
        tree.appendChild(param, nullptr);
    }
    return tree;
}

// Only the parameters are filled in. Steps, tracks and name stay as a new Sound has them, which
// the tests rely on for a blob without motion tracks and without a written name.
patch::Sound defaultSound()
{
    std::array<float, zendl::numControls> values{};
    for (int i = 0; i < zendl::numControls; ++i)
        values[(size_t) i] = kept(i, zendl::toNormalised(i, zendl::controls[(size_t) i].defaultValue));
    patch::Sound sound;
    sound.parameters = parameterTree(values);
    return sound;
}

// Takes the next free slot and counts it, so the caller must leave room. Step 3 differs from the
// rest to show up a reader that shifts or reorders the values.
void addTrack(patch::Sound& sound, int parameter, float step3, float rest)
{
    auto& track = sound.tracks[(size_t) sound.numTracks++];
    track.parameter = parameter;
    track.values.fill(rest);
    track.values[3] = step3;
}

// A sound using everything a patch holds: odd parameter values, steps and two motion tracks.
patch::Sound filledSound(juce::Random& random)
{
    // The values are drawn in table order, so one seed gives the same sound on each run and a
    // failure can be repeated.
    std::array<float, zendl::numControls> values{};
    for (int i = 0; i < zendl::numControls; ++i)
        values[(size_t) i] = kept(i, random.nextFloat());
    patch::Sound sound;
    sound.parameters = parameterTree(values);
    for (int s = 0; s < 16; s += 3)
        sound.steps[(size_t) s] =
            zendl::SequenceStep{ { { 40 + s, 52 + s, -1, -1 } }, { { 0.5f, 1.0f, 0, 0 } }, 0.3f, s % 2 == 0 }.pack();
    // Cutoff is relied on by the refusal test, whose second track for the same parameter is only a
    // duplicate because this one exists.
    addTrack(sound, zendl::index::cutoff, 0.25f, 0.75f);
    addTrack(sound, zendl::index::voiceMode, 1.0f, 0.0f);
    return sound;
}

float valueIn(const juce::ValueTree& tree, int parameter)
{
    const auto child = tree.getChildWithProperty("id", juce::String(zendl::controls[(size_t) parameter].id));
    // A missing parameter gives a number far outside the ranges, so it fails a comparison instead
    // of passing for a zero.
    return child.isValid() ? (float) child.getProperty("value") : -1.0e30f;
}

// What a sound plays, compared as a whole.
struct Contents
{
    // Only the tracks in use are copied, so what lies in the slots beyond numTracks cannot make
    // two equal sounds differ. Unknown children are left out too and have to be compared
    // separately.
    std::array<float, zendl::numControls> values{};
    std::array<std::uint64_t, 16> steps{};
    std::vector<std::pair<int, std::array<float, 16>>> tracks;
    juce::String name;

    explicit Contents(const patch::Sound& sound) : steps(sound.steps), name(sound.name)
    {
        for (int i = 0; i < zendl::numControls; ++i)
            values[(size_t) i] = valueIn(sound.parameters, i);
        for (int t = 0; t < sound.numTracks; ++t)
            tracks.emplace_back(sound.tracks[(size_t) t].parameter, sound.tracks[(size_t) t].values);
    }
    bool operator==(const Contents& o) const
    {
        // Floats are compared exactly, without a tolerance. That works because the test sounds
        // hold settled values.
        return values == o.values && steps == o.steps && tracks == o.tracks && name == o.name;
    }
};

int countChildren(const juce::XmlElement& root, const char* tag)
{
    int n = 0;
    for (auto* e : root.getChildIterator())
        n += e->hasTagName(tag) ? 1 : 0;
    return n;
}

juce::String elementText(const juce::XmlElement* element)
{
    // No element gives an empty text, so a case can expect "" for an OPTIONS element that must not
    // be there.
    return element == nullptr ? juce::String() : element->toString(juce::XmlElement::TextFormat().withoutHeader().singleLine());
}

// A root child no build reads, with what would trip a careless writer: characters the XML text must
// escape, text outside ASCII, a control character, an attribute named like JUCE's base64 form, a
// child of its own and text content (which the parameter tree cannot keep).
juce::ValueTree awkwardChild()
{
    auto xml = juce::XmlDocument::parse(juce::String::fromUTF8(
        "<FUTURE note=\"a &amp; &lt;b&gt; &quot;c&quot; 'd'\" tab=\"x&#9;y&#13;&#10;z\" "
        "accents=\"\xc3\xa9\xe2\x80\xb2\xf0\x9f\x8e\xb9\" base64:v=\"4.AAAAAAAAyEE\">"
        "<INNER a=\";:{}[]|\"/>text</FUTURE>"));
    return zendl::treeFromXml(*xml);
}
} // namespace

// ---- round trips ----

struct RoundTripCase
{
    // The sound is made by a function called inside the test, so no parameter trees are built
    // while the program's static tables are set up.
    const char* name;
    std::function<patch::Sound()> make;
};

// GoogleTest prints a parameter through this operator; without it a failure would show the bytes
// of the struct.
std::ostream& operator<<(std::ostream& out, const RoundTripCase& c) { return out << c.name; }

class PatchCodecRoundTrip : public ::testing::TestWithParam<RoundTripCase>
{
};

TEST_P(PatchCodecRoundTrip, ReadGivesBackTheSoundAndWritesTheSameBytes)
{
    const auto sound = GetParam().make();
    const auto blob = patch::write(sound, nullptr, false);
    const auto decoded = readBlob(blob);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_TRUE(Contents(decoded->sound) == Contents(sound));
    EXPECT_EQ(decoded->sound.numTracks, sound.numTracks);
    // The tree just read may still carry the blob's SEQUENCE and MOTIONS. Equal bytes show that
    // writing puts its own in their place and does not add a second pair.
    EXPECT_EQ(patch::write(decoded->sound, nullptr, false), blob);

    // Unknown children come back in the tree, in their order and with every attribute.
    std::vector<juce::String> unknownIn, unknownOut;
    for (const auto& child : sound.parameters)
        if (!child.hasType("PARAM"))
            unknownIn.push_back(child.createXml()->toString(juce::XmlElement::TextFormat().withoutHeader().singleLine()));
    // SEQUENCE and MOTIONS are passed over only on this side: they can be in a tree that was read,
    // but the test sounds are built without them.
    for (const auto& child : decoded->sound.parameters)
        if (!child.hasType("PARAM") && !child.hasType("SEQUENCE") && !child.hasType("MOTIONS"))
            unknownOut.push_back(child.createXml()->toString(juce::XmlElement::TextFormat().withoutHeader().singleLine()));
    EXPECT_EQ(unknownOut, unknownIn);
}

// The order counts: the byte comparison further down takes the third case by its index.
const RoundTripCase roundTripCases[] = {
    { "Defaults", [] { return defaultSound(); } },
    { "Filled",
      [] {
          juce::Random random(7);
          auto sound = filledSound(random);
          sound.name = "Glass Pad";
          return sound;
      } },
    { "EveryTrackEveryStepAndUnknownChildren",
      [] {
          juce::Random random(11);
          auto sound = filledSound(random);
          // Drops the two tracks filledSound made, or cutoff and voiceMode would appear twice once
          // each recordable control gets a track. They are then added from the last control to the
          // first, so the tracks are not in table order.
          sound.numTracks = 0;
          for (int i = zendl::numControls; --i >= 0;)
              if (zendl::isMotionRecordable(i))
                  addTrack(sound, i, random.nextFloat(), random.nextFloat());
          for (auto& step : sound.steps)
              step = zendl::SequenceStep{ { { 100, 101, 102, 103 } }, { { 0.9f, 0.8f, 0.7f, 0.6f } }, 0.77f, true }.pack();
          // Placed among the PARAM children, while LATER goes to the end, so unknown children are
          // met in both positions.
          sound.parameters.addChild(awkwardChild(), 3, nullptr);
          juce::ValueTree later("LATER");
          // A number here comes back from the XML as text. The test compares the children as XML,
          // where 12 reads the same either way.
          later.setProperty("version", 12, nullptr);
          sound.parameters.appendChild(later, nullptr);
          sound.name = juce::String::fromUTF8("Sp\xc3\xa4t & \"Fr\xc3\xbch\" <1>");
          return sound;
      } },
};

INSTANTIATE_TEST_SUITE_P(Sounds, PatchCodecRoundTrip, ::testing::ValuesIn(roundTripCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(PatchCodec, WriteLeavesTheSoundAsItWas)
{
    juce::Random random(3);
    auto sound = filledSound(random);
    // A SEQUENCE already in the tree is one the writer has to leave out of its output, which
    // tempts it to remove the child from the caller's tree.
    sound.parameters.appendChild(juce::ValueTree("SEQUENCE"), nullptr);
    // A ValueTree is a handle to shared data. Without a real copy both names would mean the same
    // tree and the comparison below could never fail.
    const auto before = sound.parameters.createCopy();
    patch::write(sound, nullptr, true);
    EXPECT_TRUE(sound.parameters.isEquivalentTo(before));
}

TEST(PatchCodec, StepWordsAreLowerCaseHexWithoutLeadingZeros)
{
    auto sound = defaultSound();
    // Setting the top bit turns the leading 46 of an empty step into c6. A signed conversion would
    // write a minus sign here.
    sound.steps[0] = (std::uint64_t{ 1 } << 63) | zendl::emptyStepWord;
    // Bit 56 gives a top byte of 01, 63 in the second byte is 3f and 61 in the lowest is 3d. The
    // leading zero is dropped, which leaves 15 digits.
    sound.steps[1] = (std::uint64_t{ 1 } << 56) | 61u | (63u << 8);
    auto xml = xmlOf(patch::write(sound, nullptr, false));
    auto* sequence = xml->getChildByName("SEQUENCE");
    ASSERT_NE(sequence, nullptr);
    EXPECT_EQ(sequence->getChildElement(0)->getStringAttribute("data"), "c600000000000000");
    EXPECT_EQ(sequence->getChildElement(1)->getStringAttribute("data"), "100000000003f3d");
    // A step nobody set is still written, as the empty word.
    EXPECT_EQ(sequence->getChildElement(2)->getStringAttribute("data"), "4600000000000000");
}

TEST(PatchCodec, WritingRightAfterAReadGivesEachElementOnce)
{
    juce::Random random(5);
    // The first two options are followTransport and highQualityOscillators, in that order, so this
    // is quality alone.
    const patch::Options quality{ false, true };
    auto xml = xmlOf(patch::write(filledSound(random), &quality, false));
    xml->createNewChildElement("FUTURE")->setAttribute("note", "kept");

    const auto decoded = readBlob(blobOf(*xml));
    ASSERT_TRUE(decoded.has_value());
    const patch::Options none{}; // no instance option: the state is the patch alone
    auto written = xmlOf(patch::write(decoded->sound, &none, false));
    EXPECT_EQ(countChildren(*written, "PARAM"), 49);
    EXPECT_EQ(countChildren(*written, "SEQUENCE"), 1);
    EXPECT_EQ(countChildren(*written, "MOTIONS"), 1);
    EXPECT_EQ(countChildren(*written, "FUTURE"), 1) << "unknown children ride along";
    // FUTURE was the last child of the blob that was read, yet the sequence and the motions come
    // after it here: they are written behind whatever else the tree holds.
    const int n = written->getNumChildElements();
    EXPECT_TRUE(written->getChildElement(n - 2)->hasTagName("SEQUENCE"));
    EXPECT_TRUE(written->getChildElement(n - 1)->hasTagName("MOTIONS"));
}

TEST(PatchCodec, ASecondSequenceOrMotionsInAReadBlobIsNotWrittenAgain)
{
    // The reader takes the first SEQUENCE and MOTIONS. Later copies, valid but different, ride along
    // in the read tree; written again, one would be the first the next read takes.
    juce::Random random(7);
    const auto a = filledSound(random);
    auto xml = xmlOf(patch::write(a, nullptr, false));
    auto b = defaultSound();
    // One step and one track that the first sound does not have, so taking the wrong copy changes
    // the contents and not just the number of elements.
    b.steps[5] = zendl::SequenceStep{ { { 70, -1, -1, -1 } }, { { 1.0f, 0, 0, 0 } }, 0.5f, false }.pack();
    addTrack(b, 20, 0.5f, 0.5f);
    const auto other = xmlOf(patch::write(b, nullptr, false));
    // Appended, so the first sound's own elements stay in front. The XML takes ownership of the
    // new copies.
    xml->addChildElement(new juce::XmlElement(*other->getChildByName("SEQUENCE")));
    xml->addChildElement(new juce::XmlElement(*other->getChildByName("MOTIONS")));

    const auto decoded = readBlob(blobOf(*xml));
    ASSERT_TRUE(decoded.has_value());
    ASSERT_TRUE(Contents(decoded->sound) == Contents(a));
    const auto saved = patch::write(decoded->sound, nullptr, false);
    const auto written = xmlOf(saved);
    EXPECT_EQ(countChildren(*written, "SEQUENCE"), 1);
    EXPECT_EQ(countChildren(*written, "MOTIONS"), 1);

    // Reading the saved blob once more is the real test: a leftover copy written in front would
    // surface here as the other sound's step and track.
    const auto reloaded = readBlob(saved);
    ASSERT_TRUE(reloaded.has_value());
    EXPECT_TRUE(Contents(reloaded->sound) == Contents(a));
    EXPECT_EQ(patch::write(reloaded->sound, nullptr, false), saved);
}

TEST(PatchCodec, ReadGivesTheTreeTheParametersTake)
{
    // Later parameters a patch predates are added at their defaults; a duplicated parameter keeps
    // the first, checked value; the name, options and preset mark leave the tree; unknown children
    // stay where they were.
    juce::Random random(17);
    auto sound = filledSound(random);
    sound.name = "Named";
    const patch::Options both{ true, true };
    auto xml = xmlOf(patch::write(sound, &both, false));
    // Removed in an order that is not the table's, so the order checked at the end can only come
    // from the reader.
    for (const char* id : { "tune1", "voiceMode", "lfoWave" })
        xml->removeChildElement(xml->getChildByAttribute("id", id), true);
    xml->getChildByAttribute("id", "cutoff")->setAttribute("value", "500");
    // The second cutoff is far out of range. The blob must still load, so the later copy is
    // dropped and neither used nor a reason to refuse.
    auto* duplicate = xml->createNewChildElement("PARAM");
    duplicate->setAttribute("id", "cutoff");
    duplicate->setAttribute("value", "99999");
    // PATCH is child 0 and three PARAMs follow, so index 4 is behind the third of them. Once PATCH
    // leaves the tree, FUTURE is found at index 3.
    xml->insertChildElement(new juce::XmlElement("FUTURE"), 4);
    // With the preset mark the options are reported as absent, although the blob was written with
    // both of them on.
    xml->createNewChildElement("PRESET");

    const auto decoded = readBlob(blobOf(*xml));
    ASSERT_TRUE(decoded.has_value());
    const auto& tree = decoded->sound.parameters;
    EXPECT_EQ(tree.getType().toString(), "ZENDL");
    int cutoffs = 0;
    for (const auto& child : tree)
    {
        cutoffs += child.getProperty("id").toString() == "cutoff" ? 1 : 0;
        EXPECT_FALSE(child.hasType("PATCH") || child.hasType("OPTIONS") || child.hasType("PRESET"))
            << child.getType().toString();
    }
    EXPECT_EQ(cutoffs, 1);
    const float cutoff = valueIn(tree, zendl::index::cutoff);
    EXPECT_FLOAT_EQ(cutoff, 500.0f);
    // 500 may move by a rounding when it settles, hence the looser check before this one. The
    // value that results must then map onto itself exactly.
    EXPECT_EQ(zendl::fromNormalised(zendl::index::cutoff, zendl::toNormalised(zendl::index::cutoff, cutoff)), cutoff);
    EXPECT_EQ(valueIn(tree, zendl::index::tune1), 0.0f);
    EXPECT_EQ(valueIn(tree, zendl::index::voiceMode), 0.0f);
    EXPECT_EQ(valueIn(tree, zendl::index::lfoWave), 1.0f);
    // Appended after what the blob held, in table order.
    const int n = tree.getNumChildren();
    // The three removed parameters come last, and lfoWave, which was removed last, is first among
    // them because the table has it first.
    EXPECT_EQ(tree.getChild(n - 3).getProperty("id").toString(), "lfoWave");
    EXPECT_EQ(tree.getChild(n - 2).getProperty("id").toString(), "tune1");
    EXPECT_EQ(tree.getChild(n - 1).getProperty("id").toString(), "voiceMode");
    EXPECT_TRUE(tree.getChild(3).hasType("FUTURE")) << "the PATCH before it left the tree";
    EXPECT_EQ(decoded->sound.name, "Named");
    EXPECT_FALSE(decoded->options.has_value());
}

// ---- the name ----

TEST(PatchCodec, NamesAreTidiedAndTheDefaultIsNotWritten)
{
    // Two bytes for each character, 160 in all, so a limit counted in bytes would cut this name in
    // half.
    const juce::String eighty = juce::String::repeatedString(juce::String::fromUTF8("\xc3\xa9"), 80);
    // The last long name has its space as the 80th character. Cutting leaves that space at the
    // end, so the name has to be trimmed after the cut as well, which gives 79 letters.
    const std::pair<juce::String, juce::String> cases[] = {
        { "Bass", "Bass" },
        { "  Bass \t", "Bass" },
        { "", patch::defaultName },
        { " \n ", patch::defaultName },
        { eighty + "x", eighty }, // cut by characters, not bytes
        { juce::String::repeatedString("a", 79) + " tail", juce::String::repeatedString("a", 79) },
        { patch::defaultName, patch::defaultName },
    };
    for (const auto& [given, tidied] : cases)
    {
        SCOPED_TRACE(given.toStdString());
        EXPECT_EQ(patch::tidyName(given), tidied);
        // Tidying twice must change nothing, or a name would differ again each time the patch is
        // loaded and saved.
        EXPECT_EQ(patch::tidyName(tidied), tidied);

        auto sound = defaultSound();
        sound.name = given;
        const auto blob = patch::write(sound, nullptr, false);
        const auto xml = xmlOf(blob);
        const bool named = tidied != patch::defaultName;
        // PATCH exists only to carry a name, so it is left out altogether under the default one.
        EXPECT_EQ(countChildren(*xml, "PATCH"), named ? 1 : 0);
        if (named)
        {
            EXPECT_TRUE(xml->getChildElement(0)->hasTagName("PATCH")) << "the name comes first";
            EXPECT_EQ(xml->getChildElement(0)->getStringAttribute("name"), tidied);
        }
        const auto decoded = readBlob(blob);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(decoded->sound.name, tidied);
    }
    // A sound under the default name is the same bytes as one without a name at all.
    auto unnamed = defaultSound();
    unnamed.name = {};
    EXPECT_EQ(patch::write(unnamed, nullptr, false), patch::write(defaultSound(), nullptr, false));
}

// ---- the instance's options and the preset mark ----

struct WrittenOptionsCase
{
    const char* name;
    std::optional<patch::Options> options; // empty: none handed to write
    bool presetMark;
    const char* element;                   // the OPTIONS element written, on one line
    // Empty means the blob says nothing about the options, as a preset does. That is different
    // from options that are all off, which a host's state can ask for.
    std::optional<patch::Options> read;    // what read gives back
};

std::ostream& operator<<(std::ostream& out, const WrittenOptionsCase& c) { return out << c.name; }

class PatchCodecWrittenOptions : public ::testing::TestWithParam<WrittenOptionsCase>
{
};

TEST_P(PatchCodecWrittenOptions, AreWrittenOnlyWhileOnAndReadBack)
{
    const auto& c = GetParam();
    juce::Random random(23);
    const auto sound = filledSound(random);
    // The writer takes a pointer and treats null as no options given, so the optional is unwrapped
    // only when it holds something.
    const auto blob = patch::write(sound, c.options ? &*c.options : nullptr, c.presetMark);
    const auto xml = xmlOf(blob);
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(elementText(xml->getChildByName("OPTIONS")), c.element);
    EXPECT_EQ(countChildren(*xml, "OPTIONS"), juce::String(c.element).isEmpty() ? 0 : 1);
    EXPECT_EQ(countChildren(*xml, "PRESET"), c.presetMark ? 1 : 0);
    // Appended after the sound, as older builds that carry them along unread expect.
    int motionsAt = -1;
    for (int k = 0; k < xml->getNumChildElements(); ++k)
        if (xml->getChildElement(k)->hasTagName("MOTIONS"))
            motionsAt = k;
    // Nothing but OPTIONS and PRESET may follow the motions. With 49 parameters, SEQUENCE and
    // MOTIONS, the motions are child 50, and one OPTIONS makes 52 children: 50 + 1 + 1 + 0.
    EXPECT_EQ(motionsAt + 1 + countChildren(*xml, "OPTIONS") + countChildren(*xml, "PRESET"), xml->getNumChildElements());
    if (juce::String(c.element).isEmpty() && !c.presetMark)
    {
        EXPECT_EQ(blob, patch::write(sound, nullptr, false)) << "no option on: the bytes from before options";
    }

    const auto decoded = readBlob(blob);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_TRUE(Contents(decoded->sound) == Contents(sound));
    ASSERT_EQ(decoded->options.has_value(), c.read.has_value());
    if (c.read)
    {
        EXPECT_EQ(decoded->options->followTransport, c.read->followTransport);
        EXPECT_EQ(decoded->options->highQualityOscillators, c.read->highQualityOscillators);
        EXPECT_EQ(decoded->options->mpe, c.read->mpe);
    }
    EXPECT_EQ(patch::write(decoded->sound, nullptr, false), patch::write(sound, nullptr, false))
        << "neither the options nor the mark stay in the sound";
}

// A blob written without any options reads back as all off and not as absent; only the preset mark
// makes them absent, even beside a written OPTIONS element.
const WrittenOptionsCase writtenOptionsCases[] = {
    { "NoneHanded", std::nullopt, false, "", patch::Options{ false, false } },
    { "BothOff", patch::Options{ false, false }, false, "", patch::Options{ false, false } },
    { "FollowTransport", patch::Options{ true, false }, false, "<OPTIONS followTransport=\"1\"/>", patch::Options{ true, false } },
    { "HighQuality", patch::Options{ false, true }, false, "<OPTIONS quality=\"high\"/>", patch::Options{ false, true } },
    { "Both", patch::Options{ true, true }, false, "<OPTIONS followTransport=\"1\" quality=\"high\"/>",
      patch::Options{ true, true } },
    { "Mpe", patch::Options{ false, false, "", "", true }, false, "<OPTIONS mpe=\"1\"/>",
      patch::Options{ false, false, "", "", true } },
    { "AllThree", patch::Options{ true, true, "", "", true }, false,
      "<OPTIONS followTransport=\"1\" quality=\"high\" mpe=\"1\"/>", patch::Options{ true, true, "", "", true } },
    { "PresetMark", std::nullopt, true, "", std::nullopt },
    { "PresetMarkWithBoth", patch::Options{ true, true }, true, "<OPTIONS followTransport=\"1\" quality=\"high\"/>",
      std::nullopt },
};

INSTANTIATE_TEST_SUITE_P(Cases, PatchCodecWrittenOptions, ::testing::ValuesIn(writtenOptionsCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(PatchCodec, OnlyTheFirstOptionsElementsExactWordsSwitchAnOptionOn)
{
    struct Case
    {
        std::vector<const char*> elements; // added to the root in this order
        std::optional<patch::Options> expected;
    };
    // Near misses such as "01", "true" or "high " leave the option off, but they do not spoil the
    // blob: the sound still loads. The preset mark makes the options absent whether it stands
    // before or after OPTIONS.
    const Case cases[] = {
        { {}, patch::Options{ false, false } },
        { { "<OPTIONS/>" }, patch::Options{ false, false } },
        { { "<OPTIONS followTransport=\"1\" quality=\"high\"/>" }, patch::Options{ true, true } },
        { { "<OPTIONS followTransport=\"1\" other=\"x\"/>" }, patch::Options{ true, false } },
        { { "<OPTIONS followTransport=\"true\" quality=\"HIGH\"/>" }, patch::Options{ false, false } },
        { { "<OPTIONS followTransport=\"01\" quality=\"high \"/>" }, patch::Options{ false, false } },
        { { "<OPTIONS followTransport=\"0\" quality=\"standard\"/>" }, patch::Options{ false, false } },
        { { "<options followTransport=\"1\" quality=\"high\"/>" }, patch::Options{ false, false } },
        { { "<OPTIONS/>", "<OPTIONS followTransport=\"1\" quality=\"high\"/>" }, patch::Options{ false, false } },
        { { "<OPTIONS quality=\"high\"/>", "<OPTIONS followTransport=\"1\"/>" }, patch::Options{ false, true } },
        { { "<OPTIONS mpe=\"1\"/>" }, patch::Options{ false, false, "", "", true } },
        { { "<OPTIONS mpe=\"on\" followTransport=\"1\"/>" }, patch::Options{ true, false } },
        { { "<OPTIONS mpe=\"0\"/>" }, patch::Options{ false, false } },
        { { "<PRESET/>" }, std::nullopt },
        { { "<OPTIONS followTransport=\"1\" quality=\"high\"/>", "<PRESET/>" }, std::nullopt },
        { { "<PRESET/>", "<OPTIONS followTransport=\"1\"/>" }, std::nullopt },
    };
    // Written without options, so the first OPTIONS element in each case is the one added by the
    // case.
    const auto plain = patch::write(defaultSound(), nullptr, false);
    for (const auto& c : cases)
    {
        auto xml = xmlOf(plain);
        juce::String trace;
        for (const char* element : c.elements)
        {
            // The parsed element is released because the root takes ownership of it.
            xml->addChildElement(juce::XmlDocument::parse(element).release());
            trace << element;
        }
        SCOPED_TRACE(trace.toStdString());
        const auto decoded = readBlob(blobOf(*xml));
        ASSERT_TRUE(decoded.has_value());
        ASSERT_EQ(decoded->options.has_value(), c.expected.has_value());
        if (c.expected)
        {
            EXPECT_EQ(decoded->options->followTransport, c.expected->followTransport);
            EXPECT_EQ(decoded->options->highQualityOscillators, c.expected->highQualityOscillators);
            EXPECT_EQ(decoded->options->mpe, c.expected->mpe);
        }
    }
}

// ---- refusals ----

TEST(PatchCodec, BadBlobsAreRefused)
{
    juce::Random random(9);
    auto good = filledSound(random);
    good.name = "Good";
    const patch::Options both{ true, true };
    const auto goodBlob = patch::write(good, &both, false);
    // The blob has to load before it is spoiled, or the refusals below would prove nothing about
    // the edits.
    ASSERT_TRUE(readBlob(goodBlob).has_value());

    auto edits = patch_edits::badEdits();
    auto setTracks = [](int count, int values) -> patch_edits::Edit {
        return [count, values](juce::XmlElement& root) {
            auto* motions = root.getChildByName("MOTIONS");
            motions->deleteAllChildElements();
            int made = 0;
            for (int p = 0; p < zendl::numControls && made < count; ++p)
            {
                auto* track = motions->createNewChildElement("TRACK");
                track->setAttribute("parameter", zendl::controls[(size_t) (zendl::isMotionRecordable(p) ? p : 10)].id);
                for (int s = 0; s < values; ++s)
                    track->createNewChildElement("VALUE")->setAttribute("value", "0.5");
                ++made;
            }
        };
    };
    // Cutoff starts at 20, so 19.99 falls just short of the range, and a word that reads as 0 is
    // refused for the same reason.
    const patch_edits::BadEdit more[] = {
        { "root in lower case", [](juce::XmlElement& root) { root.setTagName("zendl"); } },
        { "root in mixed case", [](juce::XmlElement& root) { root.setTagName("Zendl"); } },
        { "root with one letter lower", [](juce::XmlElement& root) { root.setTagName("ZENDl"); } },
        { "47 tracks", setTracks(47, 16) },
        { "a track with 15 values", setTracks(1, 15) },
        { "a track with 17 values", setTracks(1, 17) },
        { "cutoff below range", patch_edits::setParam("cutoff", "19.99") },
        { "cutoff infinite", patch_edits::setParam("cutoff", "inf") },
        { "cutoff not a number", patch_edits::setParam("cutoff", "nan") },
        { "cutoff as a word, read as 0", patch_edits::setParam("cutoff", "loud") },
        { "value infinite", patch_edits::addTrack("resonance", "inf") },
        { "17 steps",
          [](juce::XmlElement& root) { root.getChildByName("SEQUENCE")->createNewChildElement("STEP")->setAttribute("data", "4600000000000000"); } },
        { "step under another name", [](juce::XmlElement& root) { root.getChildByName("SEQUENCE")->getChildElement(2)->setTagName("STEPS"); } },
        { "step without data", [](juce::XmlElement& root) { root.getChildByName("SEQUENCE")->getChildElement(2)->removeAttribute("data"); } },
        { "value under another name",
          [](juce::XmlElement& root) { root.getChildByName("MOTIONS")->getChildElement(0)->getChildElement(4)->setTagName("VALUES"); } },
        { "track under another name", [](juce::XmlElement& root) { root.getChildByName("MOTIONS")->getChildElement(0)->setTagName("TRAK"); } },
    };
    for (const auto& e : more)
        edits.push_back(e);

    for (const auto& c : edits)
    {
        // Parsed again for each edit, so the damage never adds up and a refusal belongs to the one
        // edit named.
        auto xml = xmlOf(goodBlob);
        c.edit(*xml);
        EXPECT_FALSE(readBlob(blobOf(*xml)).has_value()) << c.name;
    }
}

TEST(PatchCodec, BadFramingIsRefused)
{
    const auto good = patch::write(defaultSound(), nullptr, false);
    // Overwrites four bytes in a copy of the good blob, lowest byte first: the magic number sits
    // at offset 0 and the text length at offset 4.
    auto withWord = [&good](int offset, juce::uint32 word) {
        auto blob = good;
        auto* bytes = static_cast<juce::uint8*>(blob.getData()) + offset;
        for (int b = 0; b < 4; ++b)
            bytes[b] = (juce::uint8) (word >> (8 * b));
        return blob;
    };
    auto cut = [&good](size_t size) {
        juce::MemoryBlock blob(good.getData(), size);
        return blob;
    };
    const char text[] = "<ZENDL/>";
    // The size limit is 1048576 bytes, so the second case is one byte over. The wrong magic number
    // differs from the real one by 1, and 0xffffffff is -1 when read as a signed length.
    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        { "plain XML is not the binary form", juce::MemoryBlock(text, sizeof(text)) },
        { "over 1 MiB", juce::MemoryBlock(1048577, true) },
        { "wrong magic number", withWord(0, 0x21324357) },
        { "text length 0", withWord(4, 0) },
        { "negative text length", withWord(4, 0xffffffffu) },
        { "the framing alone", cut(8) },
        { "cut in half", cut(good.getSize() / 2) },
        { "cut before the end tag", cut(good.getSize() - 4) },
    };
    for (const auto& [name, blob] : cases)
        EXPECT_FALSE(readBlob(blob).has_value()) << name;
    EXPECT_FALSE(patch::read(good.getData(), 0).has_value()) << "0 bytes";
    EXPECT_FALSE(patch::read(nullptr, (int) good.getSize()).has_value()) << "no data";
    // The good blob still loads, so the helpers above worked on copies and the refusals come from
    // the changes.
    EXPECT_TRUE(readBlob(good).has_value());
    // A text length beyond the bytes there are reads the bytes there are.
    EXPECT_TRUE(readBlob(withWord(4, (juce::uint32) good.getSize() * 4)).has_value());
}

TEST(PatchCodec, HostileXmlIsRefusedWithoutReachingTheParser)
{
    // Inputs on which a naive XML parser hangs, recurses without bound, expands entities or reads
    // past the end of the buffer. Each must simply be refused.
    auto framed = [](const std::string& text) {
        // Builds the binary form by hand: magic number, text length with its closing zero, the
        // text, then the zero. The frame is valid, so a refusal must come from the text inside.
        // Flushing cuts the block to the bytes written before it is returned.
        juce::MemoryBlock block;
        juce::MemoryOutputStream out(block, false);
        out.writeInt(0x21324356);
        out.writeInt((int) text.size() + 1);
        out.write(text.data(), text.size());
        out.writeByte(0);
        out.flush();
        return block;
    };
    std::string deep;
    for (int i = 0; i < 20000; ++i)
        deep += "<A>";
    // Each entity repeats the one before ten times: 10 characters become 100 and then 1000, all
    // from a single short reference in the value.
    std::string bomb = "<?xml version=\"1.0\"?><!DOCTYPE ZENDL [<!ENTITY a \"aaaaaaaaaa\">"
                       "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]>"
                       "<ZENDL><PARAM id=\"wave1\" value=\"&c;\"/></ZENDL>";
    const std::pair<const char*, std::string> cases[] = {
        { "processing instruction then text", "<ZENDL><PARAM id=\"x\"><?note?>text</PARAM></ZENDL>" },
        { "deep nesting", "<ZENDL>" + deep },
        { "truncated multi-byte character", "<ZENDL name=\"\xe2\x80" },
        { "entity expansion", bomb },
        { "base64 attribute with a negative size", "<ZENDL base64:x=\"-1.\"/>" },
        { "base64 attribute with a huge size", "<ZENDL base64:x=\"2000000000.\"/>" },
    };
    for (const auto& [name, text] : cases)
        EXPECT_FALSE(readBlob(framed(text)).has_value()) << name;
}

// ---- settled values ----

TEST(PatchCodec, AValueBetweenParameterStepsSettlesOnTheFirstRead)
{
    // Decimals with more digits than a parameter holds, and choices between their steps: what the
    // first read gives is what the host's parameter keeps, so writing it, reading and writing again
    // gives the same bytes.
    std::vector<std::pair<int, juce::String>> cases = {
        { zendl::index::release, "0.7620841379208687" },
        { zendl::index::cutoff, "4000.123456789" },
        { zendl::index::cutoff, "20.000001" },
        { zendl::index::delayHighPass, "0.00001" },
        { zendl::index::resonance, "2.5e-0001" },
        { zendl::index::voiceMode, "2.5" },
        { zendl::index::voiceMode, "3.5" },
        { zendl::index::octave1, "1.4999999" },
    };
    // Every parameter a third of the way up its range, and just above its minimum, as long decimals.
    for (int i = 0; i < zendl::numControls; ++i)
    {
        const auto& row = zendl::controls[(size_t) i];
        // Worked out in double, so the decimals written below have more digits than the
        // parameter's float can hold.
        const double span = (double) row.maximum - (double) row.minimum;
        cases.emplace_back(i, juce::String(row.minimum + span / 3.0, 17));
        cases.emplace_back(i, juce::String(row.minimum + span * 1.0e-7, 17));
    }
    const auto plain = patch::write(defaultSound(), nullptr, false);
    for (const auto& [parameter, text] : cases)
    {
        SCOPED_TRACE(std::string(zendl::controls[(size_t) parameter].id) + " " + text.toStdString());
        auto xml = xmlOf(plain);
        xml->getChildByAttribute("id", zendl::controls[(size_t) parameter].id)->setAttribute("value", text);
        const auto first = readBlob(blobOf(*xml));
        ASSERT_TRUE(first.has_value());
        // No expected number is given. Whichever side a voice mode of 2.5 falls on, the value read
        // must map onto itself and stay the same from then on.
        const float value = valueIn(first->sound.parameters, parameter);
        EXPECT_EQ(zendl::fromNormalised(parameter, zendl::toNormalised(parameter, value)), value)
            << "the value read is one the parameter keeps";
        // The decimal text that came in is gone after this write, and the settled value stands in
        // its place. The next read and write must reproduce these bytes.
        const auto once = patch::write(first->sound, nullptr, false);
        const auto second = readBlob(once);
        ASSERT_TRUE(second.has_value());
        EXPECT_EQ(valueIn(second->sound.parameters, parameter), value);
        EXPECT_EQ(patch::write(second->sound, nullptr, false), once);
    }
}

// ---- unknown children within the read limits ----

// Unknown root children ride along, but never so many that the written state stops loading: a host
// project holding it would lose the sound on reopening. The state is written with every motion
// track, a full sequence, a name and every instance option on, the most an instance can add.
struct UnknownLoad
{
    const char* name;
    int children;
    int attributeChars; // per child: 60 attributes of this length
};

class PatchCodecUnknownChildren : public ::testing::TestWithParam<UnknownLoad>
{
};

TEST_P(PatchCodecUnknownChildren, WhatIsWrittenReadsAgain)
{
    const auto& c = GetParam();
    auto xml = xmlOf(patch::write(defaultSound(), nullptr, false)); // the counts above are of a state without OPTIONS
    const juce::String filler = juce::String::repeatedString("x", c.attributeChars);
    for (int k = 0; k < c.children; ++k)
    {
        // An empty element is enough to test the limit on their number. The attributes are added
        // only where the limit on bytes is tested.
        auto* e = xml->createNewChildElement("X");
        for (int a = 0; c.attributeChars > 0 && a < 60; ++a)
            e->setAttribute("a" + juce::String(a), filler);
    }
    const auto blob = blobOf(*xml);
    // The blob itself must stay within the reader's 1 MiB, or the read below would fail for the
    // wrong reason.
    ASSERT_LE(blob.getSize(), 1048576u);

    auto decoded = readBlob(blob);
    ASSERT_TRUE(decoded.has_value()) << "the test blob must itself be inside the limits";
    auto& sound = decoded->sound;
    // The default sound has no tracks, so this fills the slots from the first to the 46th. Each
    // track adds itself and 16 values, 782 elements in all, to a blob that was already near a
    // limit.
    for (int i = 0; i < zendl::numControls; ++i)
        if (zendl::isMotionRecordable(i))
            addTrack(sound, i, 0.123456789f, 0.987654321f);
    for (auto& step : sound.steps)
        step = zendl::SequenceStep{ { { 100, 101, 102, 103 } }, { { 0.9f, 0.8f, 0.7f, 0.6f } }, 0.77f, true }.pack();
    sound.name = "Everything";
    const patch::Options both{ true, true };

    // The sound now needs more room than the blob it came from, so the writer has to drop some of
    // the unknown children for the result to load again.
    const auto saved = patch::write(sound, &both, false);
    const auto again = readBlob(saved);
    ASSERT_TRUE(again.has_value());
    const auto reloaded = xmlOf(patch::write(again->sound, &both, false));
    const int kept = countChildren(*reloaded, "X");
    EXPECT_GT(kept, 0) << "as many as fit are kept";
    EXPECT_LE(kept, c.children);
    // Each of the 46 tracks is still there: unknown children give way to the sound, not the other
    // way round.
    EXPECT_EQ(reloaded->getChildByName("MOTIONS")->getNumChildElements(), 46);
}

// 99932 children with 49 parameters, 16 steps, SEQUENCE, MOTIONS and the root make 100000
// elements. In the other case 16 x 60 x 1070 is 1027200 characters of filler, just under 1048576
// bytes.
INSTANTIATE_TEST_SUITE_P(Limits, PatchCodecUnknownChildren,
                         ::testing::Values(UnknownLoad{ "ElementLimit", 99932, 0 },
                                           UnknownLoad{ "ByteLimit", 16, 1070 }),
                         [](const auto& test) { return std::string(test.param.name); });

// ---- the bytes ----

// Before the codec, the processor wrote the patch, parsed it again and wrote it once more with the
// OPTIONS element or the preset mark appended. Writing the XML once must give exactly those bytes,
// or every saved host project would change on its next save.
TEST(PatchCodec, TheBytesAreThoseOfTheFormerWriteParseAndWriteAgain)
{
    // Rebuilds the expected bytes with JUCE's own reader and writer and a step that may append to
    // the root. The codec is used only for the patch that goes in.
    auto reference = [](const juce::MemoryBlock& patchBlob, const std::function<void(juce::XmlElement&)>& append) {
        auto xml = juce::AudioProcessor::getXmlFromBinary(patchBlob.getData(), (int) patchBlob.getSize());
        append(*xml);
        juce::MemoryBlock out;
        juce::AudioProcessor::copyXmlToBinary(*xml, out);
        return out;
    };
    juce::Random random(31);
    std::vector<patch::Sound> sounds{ defaultSound(), filledSound(random) };
    // The case with each recordable track, full steps and the awkward children, where escaping and
    // attribute order are most likely to differ.
    sounds.push_back(roundTripCases[2].make());
    for (size_t s = 0; s < sounds.size(); ++s)
    {
        SCOPED_TRACE(s);
        const auto& sound = sounds[s];
        const auto patchBlob = patch::write(sound, nullptr, false);
        // With nothing appended, parsing and writing again must give the same bytes. The
        // comparisons below build on this.
        EXPECT_EQ(patchBlob, reference(patchBlob, [](juce::XmlElement&) {})) << "JUCE's own framing";
        for (const bool follow : { false, true })
            for (const bool quality : { false, true })
            {
                const patch::Options options{ follow, quality };
                // With both options off no element is appended at all, since an empty OPTIONS
                // would already change the bytes.
                const auto expected = (!follow && !quality)
                                          ? patchBlob
                                          : reference(patchBlob,
                                                      [&](juce::XmlElement& xml) {
                                                          // The attributes are set in the order the codec
                                                          // writes them. Bytes are compared, so quality before
                                                          // followTransport would fail although it means the
                                                          // same.
                                                          auto* e = xml.createNewChildElement("OPTIONS");
                                                          if (follow)
                                                              e->setAttribute("followTransport", "1");
                                                          if (quality)
                                                              e->setAttribute("quality", "high");
                                                      });
                EXPECT_EQ(patch::write(sound, &options, false), expected) << follow << quality;
            }
        EXPECT_EQ(patch::write(sound, nullptr, true),
                  reference(patchBlob, [](juce::XmlElement& xml) { xml.createNewChildElement("PRESET"); }));
    }
}

// The processor's saved state, patch and host preset are the codec's writing of what it plays.
class PatchCodecProcessorBytes : public ::testing::TestWithParam<std::pair<bool, bool>>
{
};

TEST_P(PatchCodecProcessorBytes, WriteGivesTheProcessorsBytes)
{
    const auto [follow, quality] = GetParam();
    juce::Random random(41);
    auto p = makeProcessor();
    // Set through the parameters as a host would, so the values pass through the processor's own
    // conversions before they are saved.
    for (auto* parameter : p->parameterObjects)
        parameter->setValueNotifyingHost(random.nextFloat());
    for (int s = 0; s < 16; s += 5)
        p->performance.sequencer.steps[(size_t) s] =
            zendl::SequenceStep{ { { 50 + s, -1, -1, -1 } }, { { 0.7f, 0, 0, 0 } }, 0.4f, false }.pack();
    ASSERT_TRUE(p->performance.motion.record(10, 2, 0.25f, 0.75f));
    ASSERT_TRUE(p->performance.motion.record(11, 3, 0.5f, 0.125f));
    ASSERT_TRUE(p->performance.motion.record(45, 9, 1.0f, 0.0f));
    p->performance.motion.clear(p->performance.motion.findSlot(11)); // the tracks in use are not the first slots
    // The spaces around the name check that the processor and the codec tidy it to the same text.
    p->setPatchName("  Held Chord ");
    p->performance.followTransport = follow;
    p->setHighQualityOscillators(quality);

    // What the processor plays, gathered here from its public parts.
    patch::Sound sound;
    // JUCE's copyState first brings the tree up to date with the parameters, so the values set
    // just now are in it, and the copy is independent of the processor.
    sound.parameters = p->parameters.copyState();
    for (size_t s = 0; s < 16; ++s)
        sound.steps[s] = p->performance.sequencer.steps[s].load();
    // A slot with a negative parameter is free. The remaining ones are packed together in slot
    // order, which is the order they must have in the written bytes.
    for (const auto& slot : p->performance.motion.tracks)
        if (slot.parameter.load() >= 0)
        {
            auto& track = sound.tracks[(size_t) sound.numTracks++];
            track.parameter = slot.parameter.load();
            for (size_t m = 0; m < 16; ++m)
                track.values[m] = slot.values[m].load();
        }
    sound.name = p->getPatchName();
    // Three tracks were recorded and one was cleared, so the gap between the two left has to be
    // skipped.
    ASSERT_EQ(sound.numTracks, 2);

    const patch::Options options{ follow, quality };
    // The three outputs differ only in what is handed to the writer: the state gets the options,
    // the patch neither options nor mark, and the host preset the mark alone.
    EXPECT_EQ(stateOf(*p), patch::write(sound, &options, false));
    juce::MemoryBlock patchBlob, hostPreset;
    p->getPatchData(patchBlob);
    p->getHostPresetData(hostPreset);
    EXPECT_EQ(patchBlob, patch::write(sound, nullptr, false));
    EXPECT_EQ(hostPreset, patch::write(sound, nullptr, true));

    // And the codec reads the processor's state as the processor holds it.
    const auto decoded = readBlob(stateOf(*p));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_TRUE(Contents(decoded->sound) == Contents(sound));
    ASSERT_TRUE(decoded->options.has_value());
    EXPECT_EQ(decoded->options->followTransport, follow);
    EXPECT_EQ(decoded->options->highQualityOscillators, quality);
    // Compared exactly: a difference in the last bit would mean that a restored project plays a
    // slightly different value than the one saved.
    for (int i = 0; i < zendl::numControls; ++i)
        EXPECT_EQ(valueIn(decoded->sound.parameters, i), p->rawValues[(size_t) i]->load()) << zendl::controls[(size_t) i].id;
}

INSTANTIATE_TEST_SUITE_P(Options, PatchCodecProcessorBytes,
                         ::testing::Values(std::pair{ false, false }, std::pair{ true, false }, std::pair{ false, true },
                                           std::pair{ true, true }),
                         [](const auto& test) {
                             // GoogleTest needs a distinct name of letters and digits for each
                             // case, so the two flags are spelled out: true and false gives
                             // FollowOriginal.
                             return std::string(test.param.first ? "Follow" : "NoFollow")
                                    + (test.param.second ? "High" : "Original");
                         });
