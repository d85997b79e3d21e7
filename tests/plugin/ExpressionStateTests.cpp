// Per-note expression belongs to the instance: the host's state carries it as an option, presets
// leave it, and a state from before it plays without.

#include "ProcessorFixture.h"

TEST(ExpressionState, TheHostsStateCarriesItAndPresetsLeaveIt)
{
    auto source = makeProcessor();
    juce::MemoryBlock patch, hostPreset;
    source->getPatchData(patch);
    source->getHostPresetData(hostPreset);
    const auto plainState = stateOf(*source);

    auto p = makeProcessor();
    p->performance.expressionZone.store(zendl::NoteExpression::maxMembers);
    const auto state = stateOf(*p);
    const auto xml = xmlOf(state);
    const auto* options = xml->getChildByName("OPTIONS");
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options->getStringAttribute("mpe").toStdString(), "1");

    auto q = makeProcessor();
    q->setStateInformation(state.getData(), (int) state.getSize());
    EXPECT_EQ(q->performance.expressionZone.load(), zendl::NoteExpression::maxMembers);
    runBlock(*q, 16);
    EXPECT_EQ(q->performance.engine.expressionMaster, 1);
    EXPECT_EQ(stateOf(*q), state) << "saved again, the same bytes";

    ASSERT_TRUE(q->loadPatchData(patch.getData(), (int) patch.getSize(), true));
    q->setStateInformation(hostPreset.getData(), (int) hostPreset.getSize());
    q->initPatch();
    EXPECT_NE(q->performance.expressionZone.load(), 0);

    q->setStateInformation(plainState.getData(), (int) plainState.getSize());
    EXPECT_EQ(q->performance.expressionZone.load(), 0);
    EXPECT_EQ(stateOf(*q), plainState) << "off, the state is the bytes from before the option";
}

TEST(ExpressionState, AZoneAControllerConfiguredStaysWhileTheStateSaysOn)
{
    auto p = makeProcessor();
    p->performance.expressionZone.store(-4); // the upper zone, as a controller set it
    const auto state = stateOf(*p);
    p->setStateInformation(state.getData(), (int) state.getSize());
    EXPECT_EQ(p->performance.expressionZone.load(), -4);
}
