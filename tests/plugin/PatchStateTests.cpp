#include "ProcessorFixture.h"

// The patch blob is both the host's saved state and a preset: it must round-trip exactly, and a
// refused blob must leave the current sound, sequence and motion untouched.

namespace
{
std::unique_ptr<juce::XmlElement> xmlOf(const juce::MemoryBlock& blob)
{
    return juce::AudioProcessor::getXmlFromBinary(blob.getData(), (int) blob.getSize());
}

juce::MemoryBlock blobOf(const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary(xml, block);
    return block;
}

bool load(ZendlProcessor& p, const juce::MemoryBlock& blob, bool apply = true)
{
    return p.loadPatchData(blob.getData(), (int) blob.getSize(), apply);
}

// A patch with every part in use: odd parameter values, steps and two motion tracks.
void fillPatch(ZendlProcessor& p, juce::Random& random)
{
    for (auto* parameter : p.parameterObjects)
        parameter->setValueNotifyingHost(random.nextFloat());
    for (int s = 0; s < 16; s += 3)
        p.sequencer.steps[(size_t) s] =
            zendl::SequenceStep{ { { 40 + s, 52 + s, -1, -1 } }, { { 0.5f, 1.0f, 0, 0 } }, 0.3f, s % 2 == 0 }.pack();
    p.motion.record(10, 2, 0.25f, 0.75f);
    p.motion.record(45, 9, 1.0f, 0.0f);
}

struct Snapshot
{
    std::array<float, zendl::numControls> values{};
    std::array<std::uint64_t, 16> steps{};
    std::vector<std::pair<int, std::array<float, 16>>> tracks;

    explicit Snapshot(ZendlProcessor& p)
    {
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = p.rawValues[i]->load();
        for (size_t s = 0; s < 16; ++s)
            steps[s] = p.sequencer.steps[s].load();
        for (const auto& track : p.motion.tracks)
        {
            std::array<float, 16> v{};
            for (size_t s = 0; s < 16; ++s)
                v[s] = track.values[s].load();
            if (track.parameter.load() >= 0)
                tracks.emplace_back(track.parameter.load(), v);
        }
    }
    bool operator==(const Snapshot& o) const { return values == o.values && steps == o.steps && tracks == o.tracks; }
};

juce::XmlElement* child(juce::XmlElement& root, const char* tag) { return root.getChildByName(tag); }
} // namespace

TEST(PatchState, TwoInstancesRoundTripEverything)
{
    juce::Random random(7);
    auto a = makeProcessor();
    fillPatch(*a, random);
    const auto blob = stateOf(*a);

    auto b = makeProcessor();
    ASSERT_TRUE(load(*b, blob));
    EXPECT_TRUE(Snapshot(*a) == Snapshot(*b));
    EXPECT_TRUE(b->resetRequested.load());
    EXPECT_EQ(stateOf(*b), blob);
}

TEST(PatchState, HostSetThenGetGivesBackTheSameBytes)
{
    juce::Random random(11);
    auto a = makeProcessor();
    fillPatch(*a, random);
    const auto blob = stateOf(*a);
    auto b = makeProcessor();
    b->setStateInformation(blob.getData(), (int) blob.getSize());
    EXPECT_EQ(stateOf(*b), blob);
}

TEST(PatchState, RandomParameterValuesSurviveAFreshInstance)
{
    juce::Random random(3);
    for (int round = 0; round < 5; ++round)
    {
        auto a = makeProcessor();
        fillPatch(*a, random);
        const auto blob = stateOf(*a);
        ZendlProcessor fresh;
        fresh.setStateInformation(blob.getData(), (int) blob.getSize());
        for (size_t i = 0; i < zendl::controls.size(); ++i)
            EXPECT_NEAR(fresh.parameterObjects[i]->getValue(), a->parameterObjects[i]->getValue(), 1e-6)
                << zendl::controls[i].id;
    }
}

TEST(PatchState, StepWordsAreLowerCaseHexWithoutLeadingZeros)
{
    auto p = makeProcessor();
    p->sequencer.steps[0] = (std::uint64_t{ 1 } << 63) | zendl::emptyStepWord;
    p->sequencer.steps[1] = (std::uint64_t{ 1 } << 56) | 61u | (63u << 8);
    auto xml = xmlOf(stateOf(*p));
    auto* sequence = child(*xml, "SEQUENCE");
    ASSERT_NE(sequence, nullptr);
    EXPECT_EQ(sequence->getChildElement(0)->getStringAttribute("data"), "c600000000000000");
    EXPECT_EQ(sequence->getChildElement(1)->getStringAttribute("data"), "100000000003f3d");
    EXPECT_EQ(sequence->getChildElement(2)->getStringAttribute("data"), "4600000000000000");
}

TEST(PatchState, WritingRightAfterALoadGivesEachElementOnce)
{
    juce::Random random(5);
    auto a = makeProcessor();
    fillPatch(*a, random);
    auto xml = xmlOf(stateOf(*a));
    xml->createNewChildElement("FUTURE")->setAttribute("note", "kept");

    auto b = makeProcessor();
    b->highQualityOscillators = false; // no instance option: the state is the patch alone
    ASSERT_TRUE(load(*b, blobOf(*xml)));
    auto written = xmlOf(stateOf(*b));
    int params = 0, sequences = 0, motions = 0, future = 0;
    for (auto* e : written->getChildIterator())
    {
        params += e->hasTagName("PARAM") ? 1 : 0;
        sequences += e->hasTagName("SEQUENCE") ? 1 : 0;
        motions += e->hasTagName("MOTIONS") ? 1 : 0;
        future += e->hasTagName("FUTURE") ? 1 : 0;
    }
    EXPECT_EQ(params, 49);
    EXPECT_EQ(sequences, 1);
    EXPECT_EQ(motions, 1);
    EXPECT_EQ(future, 1) << "unknown children ride along";
    const int n = written->getNumChildElements();
    EXPECT_TRUE(written->getChildElement(n - 2)->hasTagName("SEQUENCE"));
    EXPECT_TRUE(written->getChildElement(n - 1)->hasTagName("MOTIONS"));
}

TEST(PatchState, ASecondSequenceOrMotionsInALoadedBlobIsNotSavedAgain)
{
    // The reader takes the first SEQUENCE and MOTIONS. Later copies, valid but different, ride along
    // in the loaded tree; saved again, one would be the first the next load reads.
    juce::Random random(7);
    auto a = makeProcessor();
    fillPatch(*a, random);
    auto xml = xmlOf(stateOf(*a));
    auto b = makeProcessor();
    b->sequencer.steps[5] = zendl::SequenceStep{ { { 70, -1, -1, -1 } }, { { 1.0f, 0, 0, 0 } }, 0.5f, false }.pack();
    b->motion.record(20, 4, 0.5f, 0.5f);
    const auto other = xmlOf(stateOf(*b));
    xml->addChildElement(new juce::XmlElement(*other->getChildByName("SEQUENCE")));
    xml->addChildElement(new juce::XmlElement(*other->getChildByName("MOTIONS")));

    auto loaded = makeProcessor();
    ASSERT_TRUE(load(*loaded, blobOf(*xml)));
    ASSERT_TRUE(Snapshot(*loaded) == Snapshot(*a));
    const auto saved = stateOf(*loaded);
    const auto written = xmlOf(saved);
    int sequences = 0, motions = 0;
    for (auto* e : written->getChildIterator())
    {
        sequences += e->hasTagName("SEQUENCE") ? 1 : 0;
        motions += e->hasTagName("MOTIONS") ? 1 : 0;
    }
    EXPECT_EQ(sequences, 1);
    EXPECT_EQ(motions, 1);

    auto reloaded = makeProcessor();
    ASSERT_TRUE(load(*reloaded, saved));
    EXPECT_TRUE(Snapshot(*reloaded) == Snapshot(*a));
    EXPECT_EQ(stateOf(*reloaded), saved);
}

TEST(PatchState, RefusedBlobsChangeNothing)
{
    juce::Random random(9);
    auto source = makeProcessor();
    fillPatch(*source, random);
    const auto good = stateOf(*source);

    using Edit = std::function<void(juce::XmlElement&)>;
    auto removeParam = [](const char* id) -> Edit {
        return [id](juce::XmlElement& root) {
            for (auto* e : root.getChildIterator())
                if (e->getStringAttribute("id") == id)
                {
                    root.removeChildElement(e, true);
                    return;
                }
        };
    };
    auto setParam = [](const char* id, const char* value) -> Edit {
        return [id, value](juce::XmlElement& root) {
            for (auto* e : root.getChildIterator())
                if (e->getStringAttribute("id") == id)
                    e->setAttribute("value", value);
        };
    };
    auto setStep = [](int index, const char* data) -> Edit {
        return [index, data](juce::XmlElement& root) {
            root.getChildByName("SEQUENCE")->getChildElement(index)->setAttribute("data", data);
        };
    };
    auto addTrack = [](const char* parameter, const char* value) -> Edit {
        return [parameter, value](juce::XmlElement& root) {
            auto* track = root.getChildByName("MOTIONS")->createNewChildElement("TRACK");
            track->setAttribute("parameter", parameter);
            for (int s = 0; s < 16; ++s)
                track->createNewChildElement("VALUE")->setAttribute("value", s == 5 ? value : "0.5");
        };
    };

    struct Case
    {
        const char* name;
        Edit edit;
    };
    const Case cases[] = {
        { "wrong root", [](juce::XmlElement& root) { root.setTagName("OTHER"); } },
        { "15 steps",
          [](juce::XmlElement& root) {
              auto* sequence = root.getChildByName("SEQUENCE");
              sequence->removeChildElement(sequence->getChildElement(15), true);
          } },
        { "step with gate 0", setStep(3, "0") },
        { "step with note field 129", setStep(3, "4600000000003f81") },
        { "step note without velocity", setStep(3, "460000000000003d") },
        { "step with the same note twice", setStep(3, "460000000fcf7f3d") },
        { "step with 17 hex digits", setStep(3, "04600000000000000") },
        { "step with a non-hex character", setStep(3, "460000000000000g") },
        { "track for keyboardOctave", addTrack("keyboardOctave", "0.5") },
        { "track for motionSmooth", addTrack("motionSmooth", "0.5") },
        { "second track for cutoff", addTrack("cutoff", "0.5") },
        { "track for an unknown parameter", addTrack("wobble", "0.5") },
        { "value 1.0001", addTrack("resonance", "1.0001") },
        { "value -0.01", addTrack("resonance", "-0.01") },
        { "value nan", addTrack("resonance", "nan") },
        { "missing gain", removeParam("gain") },
        { "missing wave1", removeParam("wave1") },
        { "cutoff above range", setParam("cutoff", "20001") },
        { "exponent too long to read", setParam("cutoff", "1e5003603690") },
        { "exponent of five significant digits", setParam("resonance", "1e-10000") },
        { "voice mode index 9", setParam("voiceMode", "9") },
        { "param without a value", [](juce::XmlElement& root) { root.getChildElement(0)->removeAttribute("value"); } },
        { "param value given as base64",
          [](juce::XmlElement& root) {
              root.getChildElement(10)->removeAttribute("value");
              root.getChildElement(10)->setAttribute("base64:value", "4.AAAAAAAAyEE");
          } },
    };

    auto target = makeProcessor();
    juce::Random other(21);
    fillPatch(*target, other);
    const Snapshot before(*target);
    for (const auto& c : cases)
    {
        auto xml = xmlOf(good);
        c.edit(*xml);
        const auto blob = blobOf(*xml);
        EXPECT_FALSE(load(*target, blob, false)) << c.name;
        EXPECT_FALSE(load(*target, blob, true)) << c.name;
        EXPECT_TRUE(Snapshot(*target) == before) << c.name;
        EXPECT_FALSE(target->resetRequested.load()) << c.name;
    }

    EXPECT_FALSE(target->loadPatchData(good.getData(), 0, true)) << "0 bytes";
    juce::MemoryBlock huge(1048577, true);
    EXPECT_FALSE(load(*target, huge)) << "over 1 MiB";
    const char text[] = "<ZENDL/>";
    EXPECT_FALSE(target->loadPatchData(text, (int) sizeof(text), true)) << "plain XML is not the binary form";
    EXPECT_TRUE(Snapshot(*target) == before);
}

TEST(PatchState, AcceptedVariants)
{
    auto p = makeProcessor();
    const auto good = stateOf(*p);

    {
        // An older patch without the later parameters loads them at their defaults.
        auto xml = xmlOf(good);
        setParameter(*p, "tune1", 5.0f);
        setParameter(*p, "voiceMode", 3.0f);
        for (const char* id : { "tune1", "voiceMode", "lfoWave" })
            for (auto* e : xml->getChildIterator())
                if (e->getStringAttribute("id") == id)
                {
                    xml->removeChildElement(e, true);
                    break;
                }
        ASSERT_TRUE(load(*p, blobOf(*xml)));
        EXPECT_EQ(p->rawValues[35]->load(), 0.0f);
        EXPECT_EQ(p->rawValues[45]->load(), 0.0f);
        EXPECT_EQ(p->rawValues[33]->load(), 1.0f);
    }
    {
        // Upper-case hex, a VALUE of exactly 1 and no SEQUENCE at all.
        auto xml = xmlOf(good);
        auto* track = xml->getChildByName("MOTIONS")->createNewChildElement("TRACK");
        track->setAttribute("parameter", "cutoff");
        for (int s = 0; s < 16; ++s)
            track->createNewChildElement("VALUE")->setAttribute("value", "1.0");
        xml->getChildByName("SEQUENCE")->getChildElement(0)->setAttribute("data", "C600000000000000");
        xml->getChildByName("SEQUENCE")->getChildElement(1)->setAttribute("data", "FF00000000000000");
        for (auto* e : xml->getChildIterator())
            if (e->getStringAttribute("id") == "resonance")
                e->setAttribute("value", "2.5e-0001");
        ASSERT_TRUE(load(*p, blobOf(*xml)));
        EXPECT_EQ(p->sequencer.steps[0].load(), zendl::emptyStepWord | (1ull << 63));
        EXPECT_EQ(p->sequencer.steps[1].load(), 0xff00000000000000ull);
        EXPECT_FLOAT_EQ(p->rawValues[11]->load(), 0.25f);
        EXPECT_EQ(p->motion.findSlot(10), 0);

        xml->removeChildElement(xml->getChildByName("SEQUENCE"), true);
        p->sequencer.steps[4] = 0x4600000000000001ull | (10ull << 8);
        ASSERT_TRUE(load(*p, blobOf(*xml)));
        for (const auto& step : p->sequencer.steps)
            EXPECT_EQ(step.load(), zendl::emptyStepWord);
    }
}

TEST(PatchState, LoadingStopsTheSequencerAndClearsEraseState)
{
    auto p = makeProcessor();
    const auto good = stateOf(*p);
    p->sequencer.playing = true;
    p->sequencer.recording = true;
    p->motionEraseMode = true;
    p->motionEraseRequest = 5;
    ASSERT_TRUE(load(*p, good));
    EXPECT_FALSE(p->sequencer.playing.load());
    EXPECT_FALSE(p->sequencer.recording.load());
    EXPECT_FALSE(p->motionEraseMode.load());
    EXPECT_EQ(p->motionEraseRequest.load(), 0u);
}

TEST(PatchState, InitPatchReturnsToTheDefaults)
{
    juce::Random random(13);
    auto p = makeProcessor();
    fillPatch(*p, random);
    p->initPatch();
    for (size_t i = 0; i < zendl::controls.size(); ++i)
        EXPECT_NEAR(p->parameterObjects[i]->getValue(), p->parameterObjects[i]->getDefaultValue(), 1e-6)
            << zendl::controls[i].id;
    for (const auto& step : p->sequencer.steps)
        EXPECT_EQ(step.load(), zendl::emptyStepWord);
    for (const auto& track : p->motion.tracks)
        EXPECT_EQ(track.parameter.load(), -1);
    EXPECT_TRUE(p->resetRequested.load());
}

TEST(PatchState, HostileXmlIsRefusedWithoutReachingTheParser)
{
    // Inputs on which a naive XML parser hangs, recurses without bound, expands entities or reads
    // past the end of the buffer. Each must simply be refused.
    auto framed = [](const std::string& text) {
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
    auto p = makeProcessor();
    for (const auto& [name, text] : cases)
    {
        const auto blob = framed(text);
        EXPECT_FALSE(p->loadPatchData(blob.getData(), (int) blob.getSize(), false)) << name;
    }
}

TEST(PatchState, AValueBetweenParameterStepsSettlesOnTheFirstLoad)
{
    // A decimal with more digits than the parameter holds: saving after the first load and after a
    // second load must give the same bytes, not drift by a rounding step each time.
    auto a = makeProcessor();
    auto xml = xmlOf(stateOf(*a));
    for (auto* e : xml->getChildIterator())
        if (e->getStringAttribute("id") == "release")
            e->setAttribute("value", "0.7620841379208687");
    ASSERT_TRUE(load(*a, blobOf(*xml)));
    const auto once = stateOf(*a);
    auto b = makeProcessor();
    ASSERT_TRUE(load(*b, once));
    EXPECT_EQ(stateOf(*b), once);
    EXPECT_EQ(a->rawValues[18]->load(), b->rawValues[18]->load());
}

TEST(PatchState, ADuplicatedParameterLoadsTheCheckedFirstValue)
{
    // The first PARAM with an ID is the one checked; a later one, even out of range, must not be
    // the one that reaches the parameter.
    auto a = makeProcessor();
    auto xml = xmlOf(stateOf(*a));
    for (auto* e : xml->getChildIterator())
        if (e->getStringAttribute("id") == "cutoff")
            e->setAttribute("value", "500");
    auto* extra = xml->createNewChildElement("PARAM");
    extra->setAttribute("id", "cutoff");
    extra->setAttribute("value", "99999");
    ASSERT_TRUE(load(*a, blobOf(*xml)));
    EXPECT_FLOAT_EQ(a->rawValues[10]->load(), 500.0f);
    int cutoffs = 0;
    const auto saved = xmlOf(stateOf(*a));
    for (auto* e : saved->getChildIterator())
        cutoffs += e->getStringAttribute("id") == "cutoff" ? 1 : 0;
    EXPECT_EQ(cutoffs, 1);
}

TEST(PatchState, RootNameIsCaseSensitive)
{
    auto source = makeProcessor();
    const auto xml = xmlOf(stateOf(*source));
    for (const char* root : { "zendl", "Zendl", "ZENDl" })
    {
        auto renamed = *xml;
        renamed.setTagName(root);
        auto p = makeProcessor();
        EXPECT_FALSE(load(*p, blobOf(renamed), false)) << root;
        EXPECT_FALSE(load(*p, blobOf(renamed))) << root;
        EXPECT_EQ(xmlOf(stateOf(*p))->getTagName(), "ZENDL") << root;
    }
}

TEST(PatchState, ParametersAreWrittenInTableOrderAndALoadedOrderIsKept)
{
    auto p = makeProcessor();
    auto xml = xmlOf(stateOf(*p));
    std::vector<juce::String> ids, expected;
    for (auto* e : xml->getChildWithTagNameIterator("PARAM"))
        ids.push_back(e->getStringAttribute("id"));
    for (const auto& row : zendl::controls)
        expected.emplace_back(row.id);
    EXPECT_EQ(ids, expected);

    // A document written in another order (an older build wrote them alphabetically) loads by ID and
    // keeps its own order.
    juce::XmlElement reversed("ZENDL");
    for (auto it = expected.rbegin(); it != expected.rend(); ++it)
        reversed.addChildElement(new juce::XmlElement(*xml->getChildByAttribute("id", *it)));
    auto q = makeProcessor();
    ASSERT_TRUE(load(*q, blobOf(reversed)));
    ids.clear();
    const auto written = xmlOf(stateOf(*q));
    for (auto* e : written->getChildWithTagNameIterator("PARAM"))
        ids.push_back(e->getStringAttribute("id"));
    EXPECT_EQ(ids, std::vector<juce::String>(expected.rbegin(), expected.rend()));
}

// Unknown root children ride along, but never so many that the saved state stops loading: a host
// project holding it would lose the sound on reopening. The state is saved with every motion track
// recorded, a name and every instance option on, the most this instance can add.
struct UnknownLoad
{
    const char* name;
    int children;
    int attributeChars; // per child: 60 attributes of this length
};

class PatchStateUnknownChildren : public ::testing::TestWithParam<UnknownLoad>
{
};

TEST_P(PatchStateUnknownChildren, WhatIsSavedLoadsAgain)
{
    const auto& c = GetParam();
    auto source = makeProcessor();
    source->highQualityOscillators = false; // the counts above are of a state without OPTIONS
    auto xml = xmlOf(stateOf(*source));
    const juce::String filler = juce::String::repeatedString("x", c.attributeChars);
    for (int k = 0; k < c.children; ++k)
    {
        auto* e = xml->createNewChildElement("X");
        for (int a = 0; c.attributeChars > 0 && a < 60; ++a)
            e->setAttribute("a" + juce::String(a), filler);
    }
    const auto blob = blobOf(*xml);
    ASSERT_LE(blob.getSize(), 1048576u);

    auto p = makeProcessor();
    ASSERT_TRUE(load(*p, blob)) << "the test blob must itself be inside the limits";
    for (int i = 0; i < zendl::numControls; ++i)
    {
        if (zendl::isMotionRecordable(i))
        {
            ASSERT_TRUE(p->motion.record(i, 3, 0.123456789f, 0.987654321f));
        }
    }
    for (auto& step : p->sequencer.steps)
        step = zendl::SequenceStep{ { { 100, 101, 102, 103 } }, { { 0.9f, 0.8f, 0.7f, 0.6f } }, 0.77f, true }.pack();
    p->setPatchName("Everything");
    p->followTransport = true;
    p->highQualityOscillators = true;

    const auto saved = stateOf(*p);
    auto q = makeProcessor();
    ASSERT_TRUE(load(*q, saved));
    const auto reloaded = xmlOf(stateOf(*q));
    int kept = 0;
    for (auto* e : reloaded->getChildWithTagNameIterator("X"))
        kept += e != nullptr ? 1 : 0;
    EXPECT_GT(kept, 0) << "as many as fit are kept";
    EXPECT_LE(kept, c.children);
    EXPECT_EQ(reloaded->getChildByName("MOTIONS")->getNumChildElements(), 46);
}

INSTANTIATE_TEST_SUITE_P(Limits, PatchStateUnknownChildren,
                         ::testing::Values(UnknownLoad{ "ElementLimit", 99932, 0 },
                                           UnknownLoad{ "ByteLimit", 16, 1070 }),
                         [](const auto& test) { return std::string(test.param.name); });
