/*
 * Drives processors through save, edit and load, and compares what they hold afterwards. fillPatch
 * gives a processor values away from its defaults, stateOf turns them into a blob, and load puts
 * that blob into the same or another instance. The result is judged through Snapshot, through
 * single atomics or by comparing saved bytes. Tests that need an unusual or damaged blob unpack it
 * with xmlOf, change the XML and pack it again with blobOf. No test here runs an audio block, so
 * requests meant for the audio thread, such as resetRequested, stay visible exactly as the load
 * left them.
 */
#include "PatchBlobEdits.h"
#include "ProcessorFixture.h"

// The patch blob is both the host's saved state and a preset: it must round-trip exactly, and a
// refused blob must leave the current sound, sequence and motion untouched. These are the processor's
// side of it, gathering and applying; the blob's own rules are PatchCodecTests.cpp's.

namespace
{
// With apply false the blob is only checked: the return value says whether it would be accepted.
// With the default, an accepted blob also replaces the current patch.
bool load(ZendlProcessor& p, const juce::MemoryBlock& blob, bool apply = true)
{
    return p.loadPatchData(blob.getData(), (int) blob.getSize(), apply);
}

// A patch with every part in use: odd parameter values, steps and two motion tracks.
void fillPatch(ZendlProcessor& p, juce::Random& random)
{
    // The values are normalised, 0 to 1, whatever the parameter's real range. They are the only
    // part that depends on the seed; the steps and tracks below are the same for every caller.
    for (auto* parameter : p.parameterObjects)
        parameter->setValueNotifyingHost(random.nextFloat());
    // Fills steps 0, 3, 6, 9, 12 and 15 and leaves the others as they were. Step 6, for example,
    // gets notes 46 and 58 with the final flag true, while step 9 gets 49 and 61 with it false; -1
    // marks an unused note place.
    for (int s = 0; s < 16; s += 3)
        p.performance.sequencer.steps[(size_t) s] =
            zendl::SequenceStep{ { { 40 + s, 52 + s, -1, -1 } }, { { 0.5f, 1.0f, 0, 0 } }, 0.3f, s % 2 == 0 }.pack();
    // The first argument is an index into the control table (10 is cutoff) and the second is a
    // step, so the two calls occupy two separate tracks.
    p.performance.motion.record(10, 2, 0.25f, 0.75f);
    p.performance.motion.record(45, 9, 1.0f, 0.0f);
}

// Plain copies of the processor's atomics, so that a state taken before a load can be compared
// with the one after it. Equality is exact, floats included, with no tolerance for rounding.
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
            steps[s] = p.performance.sequencer.steps[s].load();
        for (const auto& track : p.performance.motion.tracks)
        {
            std::array<float, 16> v{};
            for (size_t s = 0; s < 16; ++s)
                v[s] = track.values[s].load();
            // A negative parameter marks a free track, whose leftover values must not count. Used
            // tracks are kept in slot order, so two processors with the same tracks in a different
            // order compare unequal.
            if (track.parameter.load() >= 0)
                tracks.emplace_back(track.parameter.load(), v);
        }
    }
    bool operator==(const Snapshot& o) const { return values == o.values && steps == o.steps && tracks == o.tracks; }
};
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
    // Loading only raises the request; it is still set because no block has run to take it.
    EXPECT_TRUE(b->performance.resetRequested.load());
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
        // Built directly rather than with makeProcessor, so the state arrives before any
        // prepareToPlay.
        ZendlProcessor fresh;
        fresh.setStateInformation(blob.getData(), (int) blob.getSize());
        for (size_t i = 0; i < zendl::controls.size(); ++i)
            EXPECT_NEAR(fresh.parameterObjects[i]->getValue(), a->parameterObjects[i]->getValue(), 1e-6)
                << zendl::controls[i].id;
    }
}

TEST(PatchState, RefusedBlobsChangeNothing)
{
    juce::Random random(9);
    auto source = makeProcessor();
    fillPatch(*source, random);
    const auto good = stateOf(*source);

    // A different seed gives the target other parameter values than the blob's, so a value that
    // leaked in from a refused blob would show in the snapshot.
    auto target = makeProcessor();
    juce::Random other(21);
    fillPatch(*target, other);
    const Snapshot before(*target);
    for (const auto& c : patch_edits::badEdits())
    {
        // Each edit starts from a new copy of the good document, so damage from one case can't
        // carry over into the next.
        auto xml = xmlOf(good);
        c.edit(*xml);
        const auto blob = blobOf(*xml);
        // The check-only load and the applying load must agree on the refusal, and neither may
        // alter the target or request a reset.
        EXPECT_FALSE(load(*target, blob, false)) << c.name;
        EXPECT_FALSE(load(*target, blob, true)) << c.name;
        EXPECT_TRUE(Snapshot(*target) == before) << c.name;
        EXPECT_FALSE(target->performance.resetRequested.load()) << c.name;
    }

    EXPECT_FALSE(target->loadPatchData(good.getData(), 0, true)) << "0 bytes";
    // One byte past the limit: 1024 * 1024 is 1048576.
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
        // Moved off their defaults after the blob was saved, so the zeros expected below can only
        // come from the load resetting absent parameters.
        setParameter(*p, "tune1", 5.0f);
        setParameter(*p, "voiceMode", 3.0f);
        for (const char* id : { "tune1", "voiceMode", "lfoWave" })
            for (auto* e : xml->getChildIterator())
                if (e->getStringAttribute("id") == id)
                {
                    // This deletes the element the iterator stands on, so the loop must end here;
                    // stepping on would read freed memory.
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
        // The leading C6 is 46 with its top bit set, which is why the expected word is the empty
        // step with bit 63 added. The FF word of the next step must come back unchanged.
        xml->getChildByName("SEQUENCE")->getChildElement(0)->setAttribute("data", "C600000000000000");
        xml->getChildByName("SEQUENCE")->getChildElement(1)->setAttribute("data", "FF00000000000000");
        // An exponent with leading zeros is still a valid number: 2.5e-0001 is 0.25.
        for (auto* e : xml->getChildIterator())
            if (e->getStringAttribute("id") == "resonance")
                e->setAttribute("value", "2.5e-0001");
        ASSERT_TRUE(load(*p, blobOf(*xml)));
        EXPECT_EQ(p->performance.sequencer.steps[0].load(), zendl::emptyStepWord | (1ull << 63));
        EXPECT_EQ(p->performance.sequencer.steps[1].load(), 0xff00000000000000ull);
        EXPECT_FLOAT_EQ(p->rawValues[11]->load(), 0.25f);
        EXPECT_EQ(p->performance.motion.findSlot(10), 0);

        xml->removeChildElement(xml->getChildByName("SEQUENCE"), true);
        // Puts a non-empty step in place first, so the load has something to clear: a missing
        // SEQUENCE means sixteen empty steps, not steps left as they were.
        p->performance.sequencer.steps[4] = 0x4600000000000001ull | (10ull << 8);
        ASSERT_TRUE(load(*p, blobOf(*xml)));
        for (const auto& step : p->performance.sequencer.steps)
            EXPECT_EQ(step.load(), zendl::emptyStepWord);
    }
}

TEST(PatchState, LoadingStopsTheSequencerAndClearsEraseState)
{
    auto p = makeProcessor();
    const auto good = stateOf(*p);
    // All four are set by hand and no block runs before the checks, so the load itself has to
    // clear them.
    p->performance.sequencer.playing = true;
    p->performance.sequencer.recording = true;
    p->performance.motionEraseMode = true;
    p->performance.motionEraseRequest = 5;
    ASSERT_TRUE(load(*p, good));
    EXPECT_FALSE(p->performance.sequencer.playing.load());
    EXPECT_FALSE(p->performance.sequencer.recording.load());
    EXPECT_FALSE(p->performance.motionEraseMode.load());
    EXPECT_EQ(p->performance.motionEraseRequest.load(), 0u);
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
    for (const auto& step : p->performance.sequencer.steps)
        EXPECT_EQ(step.load(), zendl::emptyStepWord);
    // The value -1 marks a free track, so both recorded tracks must have been released.
    for (const auto& track : p->performance.motion.tracks)
        EXPECT_EQ(track.parameter.load(), -1);
    EXPECT_TRUE(p->performance.resetRequested.load());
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
    // The first save is not compared with the decimal written above, since storing it may round
    // it. Only the saves after that have to agree, byte for byte.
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
    // New children go to the end of the root, so the original PARAM with 500 stays first and this
    // one is the duplicate.
    auto* extra = xml->createNewChildElement("PARAM");
    extra->setAttribute("id", "cutoff");
    extra->setAttribute("value", "99999");
    ASSERT_TRUE(load(*a, blobOf(*xml)));
    EXPECT_FLOAT_EQ(a->rawValues[10]->load(), 500.0f);
    int cutoffs = 0;
    // Saving again must also drop the duplicate, leaving a single cutoff entry in the new blob.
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
        // A copy, so the shared document keeps its proper root name for the next round.
        auto renamed = *xml;
        renamed.setTagName(root);
        auto p = makeProcessor();
        EXPECT_FALSE(load(*p, blobOf(renamed), false)) << root;
        EXPECT_FALSE(load(*p, blobOf(renamed))) << root;
        // The refused name must not be adopted either: the next save still carries the processor's
        // own root.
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
    // The root takes ownership of what is added, so each PARAM is copied instead of being shared
    // with xml. The result holds no SEQUENCE or MOTIONS and must load all the same.
    for (auto it = expected.rbegin(); it != expected.rend(); ++it)
        reversed.addChildElement(new juce::XmlElement(*xml->getChildByAttribute("id", *it)));
    auto q = makeProcessor();
    ASSERT_TRUE(load(*q, blobOf(reversed)));
    ids.clear();
    const auto written = xmlOf(stateOf(*q));
    for (auto* e : written->getChildWithTagNameIterator("PARAM"))
        ids.push_back(e->getStringAttribute("id"));
    // The saved order follows the loaded document, not the control table, so code that reads a
    // blob must find parameters by ID and never by position.
    EXPECT_EQ(ids, std::vector<juce::String>(expected.rbegin(), expected.rend()));
}
