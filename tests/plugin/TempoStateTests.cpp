// Tempo sync in the state: TEMPO, a root child written only while the LFO or the delay is synced. It
// belongs to the sound (presets carry it, INIT PATCH clears it); a value this build cannot read is off
// and never refuses the sound.

#include "ProcessorFixture.h"

#include <string>
#include <tuple>

namespace
{
void sync(ZendlProcessor& p, const char* lfo, const char* delay)
{
    p.performance.lfoSync = zendl::parseNoteValue(lfo);
    p.performance.delaySync = zendl::parseNoteValue(delay);
}

std::string syncOf(const ZendlProcessor& p)
{
    return std::string(zendl::noteValueName(p.performance.lfoSync.load())) + " "
           + zendl::noteValueName(p.performance.delaySync.load());
}

// The blob's TEMPO element on one line, empty without one.
juce::String tempoElement(const juce::MemoryBlock& blob)
{
    const auto xml = xmlOf(blob);
    if (xml == nullptr)
        return "unreadable";
    const auto* tempo = xml->getChildByName("TEMPO");
    if (tempo == nullptr)
        return {};
    return tempo->toString(juce::XmlElement::TextFormat().withoutHeader().singleLine());
}

// A sound the LFO and the delay are heard in: a held note wobbling in pitch, its echoes mixed in.
void audiblePatch(ZendlProcessor& p)
{
    setParameter(p, "lfoDepth", 0.6f);
    setParameter(p, "lfoTarget", 2.0f); // pitch
    setParameter(p, "delayMix", 0.5f);
    setParameter(p, "delayFeedback", 0.5f);
}

std::vector<float> playNote(ZendlProcessor& p)
{
    std::vector<float> out = runBlock(p, 512); // the load is taken
    for (int block = 0; block < 40; ++block)
    {
        std::vector<TimedMessage> events;
        if (block == 0)
            events.push_back({ 5, juce::MidiMessage::noteOn(1, 60, 0.8f) });
        if (block == 10)
            events.push_back({ 100, juce::MidiMessage::noteOff(1, 60) });
        const auto samples = runBlock(p, 512, events);
        out.insert(out.end(), samples.begin(), samples.end());
    }
    return out;
}
} // namespace

TEST(TempoState, TheStateCarriesTheSyncToAnotherInstance)
{
    for (const auto& [lfo, delay, element] :
         { std::tuple{ "1/8.", "1/4t", "<TEMPO lfo=\"1/8.\" delay=\"1/4t\"/>" },
           std::tuple{ "1/4", "off", "<TEMPO lfo=\"1/4\" delay=\"off\"/>" },
           std::tuple{ "off", "4/1", "<TEMPO lfo=\"off\" delay=\"4/1\"/>" } })
    {
        auto p = makeProcessor();
        sync(*p, lfo, delay);
        const auto state = stateOf(*p);
        EXPECT_EQ(tempoElement(state), element);

        auto q = makeProcessor();
        q->setStateInformation(state.getData(), (int) state.getSize());
        EXPECT_EQ(syncOf(*q), std::string(lfo) + " " + delay);
        EXPECT_EQ(stateOf(*q), state) << "saved again, the same bytes";
    }
}

// A state without TEMPO (every state from before sync) loads with both off, saves as the same bytes
// and plays as it did, whatever the instance played before.
TEST(TempoState, AStateWithoutItIsUnsyncedAndPlaysAndSavesAsBefore)
{
    auto source = makeProcessor();
    audiblePatch(*source);
    const auto state = stateOf(*source);
    ASSERT_EQ(tempoElement(state), "");

    auto fresh = makeProcessor();
    fresh->setStateInformation(state.getData(), (int) state.getSize());
    auto synced = makeProcessor();
    audiblePatch(*synced);
    sync(*synced, "1/16t", "1/8");
    playNote(*synced);
    synced->setStateInformation(state.getData(), (int) state.getSize());

    EXPECT_EQ(syncOf(*synced), "off off");
    EXPECT_EQ(stateOf(*synced), state);
    EXPECT_EQ(stateOf(*fresh), state);
    const auto heard = playNote(*synced);
    EXPECT_GT(peak(heard), 0.05f);
    EXPECT_EQ(heard, playNote(*fresh));
}

// Values this build cannot read are off, the first TEMPO counts, and the sound loads whole.
TEST(TempoState, UnreadableValuesAreOffAndNeverRefuseTheSound)
{
    struct Case
    {
        const char* elements;
        const char* expected;
    };
    for (const auto& c : { Case{ "<TEMPO lfo=\"1/3\" delay=\"1/8\"/>", "off 1/8" },
                           Case{ "<TEMPO lfo=\"1/4..\" delay=\"8/1\"/>", "off off" },
                           Case{ "<TEMPO lfo=\"1/4tt\" delay=\"\"/>", "off off" },
                           Case{ "<TEMPO lfo=\"1/16t\"/>", "1/16t off" },
                           Case{ "<TEMPO delay=\"junk &amp; more\" rate=\"9\"><X/></TEMPO>", "off off" },
                           Case{ "<TEMPO lfo=\" 1/4\" delay=\"1/4 \"/>", "off off" },
                           Case{ "<TEMPO lfo=\"1/2\"/><TEMPO lfo=\"1/8\" delay=\"1/8\"/>", "1/2 off" } })
    {
        auto source = makeProcessor();
        setParameter(*source, "cutoff", 1234.0f);
        auto xml = xmlOf(stateOf(*source));
        const auto extra = juce::parseXML("<R>" + juce::String(c.elements) + "</R>");
        for (auto* child : extra->getChildIterator())
            xml->addChildElement(new juce::XmlElement(*child));
        const auto state = blobOf(*xml);

        auto p = makeProcessor();
        sync(*p, "1/4", "1/4");
        p->setStateInformation(state.getData(), (int) state.getSize());
        EXPECT_EQ(syncOf(*p), c.expected) << c.elements;
        EXPECT_NEAR(p->rawValues[zendl::index::cutoff]->load(), 1234.0f, 0.01f) << c.elements;
        EXPECT_TRUE(p->loadPatchData(state.getData(), (int) state.getSize(), false)) << c.elements;
    }
}

// Sync is the sound's: a library preset and a host's preset carry it, INIT PATCH sets both off.
TEST(TempoState, PresetsCarryItAndInitPatchClearsIt)
{
    auto source = makeProcessor();
    sync(*source, "1/8t", "1/2.");
    juce::MemoryBlock patch, hostPreset;
    source->getPatchData(patch);
    source->getHostPresetData(hostPreset);
    EXPECT_EQ(tempoElement(patch), "<TEMPO lfo=\"1/8t\" delay=\"1/2.\"/>");

    auto p = makeProcessor();
    ASSERT_TRUE(p->loadPatchData(patch.getData(), (int) patch.getSize(), true));
    EXPECT_EQ(syncOf(*p), "1/8t 1/2.");

    p->initPatch();
    EXPECT_EQ(syncOf(*p), "off off");
    EXPECT_EQ(tempoElement(stateOf(*p)), "");

    p->setStateInformation(hostPreset.getData(), (int) hostPreset.getSize());
    EXPECT_EQ(syncOf(*p), "1/8t 1/2.");

    // A sound without sync, loaded as a preset, turns it off.
    auto plain = makeProcessor();
    juce::MemoryBlock unsynced;
    plain->getPatchData(unsynced);
    ASSERT_TRUE(p->loadPatchData(unsynced.getData(), (int) unsynced.getSize(), true));
    EXPECT_EQ(syncOf(*p), "off off");
}

// The synced values reach the sound through the processor: without a host's tempo the engine plays the
// note value at the TEMPO knob's, and the knobs keep their own values for when sync goes off.
TEST(TempoState, TheProcessorPlaysTheNoteValueAtTheTempo)
{
    auto p = makeProcessor();
    sync(*p, "1/4", "1/8");
    setParameter(*p, "bpm", 100.0f);
    runBlock(*p, 64);
    EXPECT_NEAR(p->performance.engine.lfoRate, 100.0f / 60.0f, 1e-5f);
    EXPECT_NEAR(p->performance.engine.delayTime, 0.3f, 1e-6f);
    EXPECT_NEAR(p->rawValues[zendl::index::lfoRate]->load(), 1.0f, 1e-6f) << "the knob's own value stays";
}
