// "High-quality oscillators", an option of the instance: on in a new one, restored by the host from
// its state (off for every state saved before the option), left alone by presets and INIT PATCH, and
// handed to the engine at every block.

#include "ProcessorFixture.h"

#include <functional>
#include <ostream>
#include <string>

namespace
{
juce::MemoryBlock patchOf(ZendlProcessor& p)
{
    juce::MemoryBlock block;
    p.getPatchData(block);
    return block;
}

// A sound of its own (not the defaults), so a load is seen to have happened.
std::unique_ptr<ZendlProcessor> makeSound()
{
    auto p = makeProcessor();
    setParameter(*p, "cutoff", 900.0f);
    p->performance.sequencer.steps[0] = zendl::SequenceStep{ { { 60, -1, -1, -1 } }, { { 1.0f, 0, 0, 0 } }, 0.5f, false }.pack();
    return p;
}

void restore(ZendlProcessor& p, const juce::MemoryBlock& state) { p.setStateInformation(state.getData(), (int) state.getSize()); }

// The patch as it stood before the option existed: no OPTIONS at all.
juce::MemoryBlock oldState()
{
    return patchOf(*makeSound());
}

struct QualityCase
{
    const char* name;
    bool before;                                  // the instance's option before the action
    std::function<void(ZendlProcessor&)> action; // what a host, the library or the musician does
    bool expected;
};

std::ostream& operator<<(std::ostream& out, const QualityCase& c) { return out << c.name; }

class OscillatorQuality : public ::testing::TestWithParam<QualityCase>
{
};

const QualityCase qualityCases[] = {
    { "NewInstance", true, [](ZendlProcessor&) {}, true },
    { "StateWithoutOptions", true, [](ZendlProcessor& p) { restore(p, oldState()); }, false },
    { "StateWithFollowTransportOnly", true,
      [](ZendlProcessor& p) { restore(p, withOptions(oldState(), "<OPTIONS followTransport=\"1\"/>")); }, false },
    { "StateWithEmptyOptions", true, [](ZendlProcessor& p) { restore(p, withOptions(oldState(), "<OPTIONS/>")); }, false },
    { "StateWithQualityHigh", false,
      [](ZendlProcessor& p) { restore(p, withOptions(oldState(), "<OPTIONS quality=\"high\"/>")); }, true },
    // Only the exact word: a later quality's name, a guess at a number or another letter case is not "high".
    { "StateWithQualityStandard", true,
      [](ZendlProcessor& p) { restore(p, withOptions(oldState(), "<OPTIONS quality=\"standard\"/>")); }, false },
    { "StateWithQualityOne", true, [](ZendlProcessor& p) { restore(p, withOptions(oldState(), "<OPTIONS quality=\"1\"/>")); },
      false },
    { "StateWithQualityInCapitals", true,
      [](ZendlProcessor& p) { restore(p, withOptions(oldState(), "<OPTIONS quality=\"HIGH\"/>")); }, false },
    // Only the first OPTIONS counts, as for following the transport.
    { "StateWithASecondOptionsElement", true,
      [](ZendlProcessor& p)
      { restore(p, withOptions(withOptions(oldState(), "<OPTIONS/>"), "<OPTIONS quality=\"high\"/>")); }, false },
    { "SavedOnRestoredIntoOff", false,
      [](ZendlProcessor& p)
      {
          auto saved = makeSound();
          saved->performance.highQualityOscillators = true;
          restore(p, stateOf(*saved));
      },
      true },
    { "SavedOffRestoredIntoOn", true,
      [](ZendlProcessor& p)
      {
          auto saved = makeSound();
          saved->performance.highQualityOscillators = false;
          restore(p, stateOf(*saved));
      },
      false },
    // A library preset carries a sound, never the instance's options, even one saved with them.
    { "LibraryPresetIntoOff", false,
      [](ZendlProcessor& p)
      {
          const auto patch = withOptions(oldState(), "<OPTIONS quality=\"high\"/>");
          ASSERT_TRUE(p.loadPatchData(patch.getData(), (int) patch.getSize(), true));
      },
      false },
    { "LibraryPresetIntoOn", true,
      [](ZendlProcessor& p)
      {
          const auto patch = oldState();
          ASSERT_TRUE(p.loadPatchData(patch.getData(), (int) patch.getSize(), true));
      },
      true },
    // A preset chosen from a host's own menu reaches the plug-in as a state restore.
    { "HostPresetIntoOff", false,
      [](ZendlProcessor& p)
      {
          juce::MemoryBlock preset;
          makeSound()->getHostPresetData(preset);
          restore(p, preset);
      },
      false },
    { "HostPresetIntoOn", true,
      [](ZendlProcessor& p)
      {
          juce::MemoryBlock preset;
          makeSound()->getHostPresetData(preset);
          restore(p, preset);
      },
      true },
    { "InitPatchIntoOff", false, [](ZendlProcessor& p) { p.initPatch(); }, false },
    { "InitPatchIntoOn", true, [](ZendlProcessor& p) { p.initPatch(); }, true },
    { "RefusedStateIntoOff", false,
      [](ZendlProcessor& p)
      {
          const char junk[] = "not a state";
          p.setStateInformation(junk, (int) sizeof(junk));
      },
      false },
};
} // namespace

INSTANTIATE_TEST_SUITE_P(Cases, OscillatorQuality, ::testing::ValuesIn(qualityCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_P(OscillatorQuality, TheInstancePlaysTheQualityItShould)
{
    const auto& c = GetParam();
    auto p = makeProcessor();
    ASSERT_TRUE(p->performance.highQualityOscillators.load()) << "a new instance";
    ASSERT_EQ(p->getLatencySamples(), zendl::Engine::highQualityLatency) << "a new instance tells its latency";
    p->setHighQualityOscillators(c.before);
    c.action(*p);
    EXPECT_EQ(p->performance.highQualityOscillators.load(), c.expected);
    // The host hears of the latency that comes with the oscillators: none for the original ones.
    EXPECT_EQ(p->getLatencySamples(), c.expected ? zendl::Engine::highQualityLatency : 0);

    // The engine is told at the next block, whatever it held.
    p->performance.engine.highQualityOscillators = !c.expected;
    runBlock(*p, 64);
    EXPECT_EQ(p->performance.engine.highQualityOscillators, c.expected);
}

// The option is written as quality="high" only while it is on, beside the other option, and a host
// restoring the state gets both back and saves the same bytes again.
TEST(OscillatorQualityState, WrittenOnlyWhileOnAndRestoredWithTheOtherOption)
{
    struct Case
    {
        bool follow, highQuality;
        const char* element;
    };
    for (const auto& c : { Case{ false, false, "" }, Case{ true, false, "<OPTIONS followTransport=\"1\"/>" },
                           Case{ false, true, "<OPTIONS quality=\"high\"/>" },
                           Case{ true, true, "<OPTIONS followTransport=\"1\" quality=\"high\"/>" } })
    {
        SCOPED_TRACE(c.element);
        auto p = makeSound();
        p->performance.followTransport = c.follow;
        p->performance.highQualityOscillators = c.highQuality;
        const auto state = stateOf(*p);
        EXPECT_EQ(optionsElement(state), c.element);
        EXPECT_EQ(patchOf(*p), oldState()) << "a preset keeps the sound only";
        if (!c.follow && !c.highQuality)
        {
            EXPECT_EQ(state, oldState()) << "with no option on, the state is the bytes of one saved before options";
        }

        auto q = makeProcessor();
        q->performance.followTransport = !c.follow;
        q->performance.highQualityOscillators = !c.highQuality;
        restore(*q, state);
        EXPECT_EQ(q->performance.followTransport.load(), c.follow);
        EXPECT_EQ(q->performance.highQualityOscillators.load(), c.highQuality);
        EXPECT_EQ(stateOf(*q), state) << "saved again, the same bytes";

        juce::MemoryBlock hostPreset;
        p->getHostPresetData(hostPreset);
        EXPECT_EQ(optionsElement(hostPreset), "") << "a host's preset carries no option";
    }
}

// A state a later build writes, with its options among ones this build does not know, still loads:
// the unknown ones are passed over and not written back.
TEST(OscillatorQualityState, UnknownOptionsBesideItArePassedOver)
{
    const auto state = withOptions(oldState(), "<OPTIONS quality=\"high\" later=\"x\"/>");
    auto p = makeProcessor();
    p->performance.highQualityOscillators = false;
    ASSERT_TRUE(p->loadPatchData(state.getData(), (int) state.getSize(), false));
    restore(*p, state);
    EXPECT_TRUE(p->performance.highQualityOscillators.load());
    EXPECT_EQ(optionsElement(stateOf(*p)), "<OPTIONS quality=\"high\"/>");
}
