// Per-note expression belongs to the instance: the host's state carries it as an option, presets
// leave it, and a state from before it plays without.

#include "ProcessorFixture.h"

TEST(ExpressionState, TheHostsStateCarriesItAndPresetsLeaveIt)
{
    const DefaultSoundAs plain;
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

    ASSERT_TRUE(q->loadPatchData(plain.patch.getData(), (int) plain.patch.getSize(), true));
    q->setStateInformation(plain.hostPreset.getData(), (int) plain.hostPreset.getSize());
    q->initPatch();
    EXPECT_NE(q->performance.expressionZone.load(), 0);

    q->setStateInformation(plain.state.getData(), (int) plain.state.getSize());
    EXPECT_EQ(q->performance.expressionZone.load(), 0);
    EXPECT_EQ(stateOf(*q), plain.state) << "off, the state is the bytes from before the option";
}

TEST(ExpressionState, AZoneAControllerConfiguredStaysWhileTheStateSaysOn)
{
    auto p = makeProcessor();
    p->performance.expressionZone.store(-4); // the upper zone, as a controller set it
    const auto state = stateOf(*p);
    p->setStateInformation(state.getData(), (int) state.getSize());
    EXPECT_EQ(p->performance.expressionZone.load(), -4);
}
