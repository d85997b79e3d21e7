// The instance's tuning: kept in the host's state as its files' texts, restored by the host, left alone
// by presets and INIT PATCH, and played from the next block on.

#include "ProcessorFixture.h"

#include <string>

namespace
{
std::string nineteenScale()
{
    std::string text = "! 19 equal\n19 equal steps\n 19\n";
    for (int k = 1; k < 19; ++k)
        text += " " + std::to_string(1200.0 * k / 19.0) + "\n";
    return text + " 2/1\n";
}

// The scale's file gives its cents to six places.
constexpr double fileRounding = 1e-6;

const std::string aFourFortyOnA = "! A on key 69\n0\n0\n127\n60\n69\n440.0\n0\n";

void loadNineteen(ZendlProcessor& p, const std::string& mapping = {})
{
    std::string error;
    ASSERT_TRUE(p.loadTuning(nineteenScale(), mapping, error)) << error;
}

double playedPitch(ZendlProcessor& p, int key) { runBlock(p, 16); return p.performance.engine.keyPitch[(size_t) key]; }
} // namespace

TEST(TuningState, TheHostsStateCarriesTheTuningToAnotherInstance)
{
    auto p = makeProcessor();
    loadNineteen(*p, aFourFortyOnA);
    EXPECT_NEAR(playedPitch(*p, 69), 69.0, 1e-12);
    EXPECT_NEAR(playedPitch(*p, 70), 69.0 + 12.0 / 19.0, fileRounding);

    const auto state = stateOf(*p);
    const auto xml = xmlOf(state);
    const auto* tuning = xml->getChildByName("TUNING");
    ASSERT_NE(tuning, nullptr);
    EXPECT_EQ(tuning->getStringAttribute("scl").toStdString(), nineteenScale());
    EXPECT_EQ(tuning->getStringAttribute("kbm").toStdString(), aFourFortyOnA);

    auto q = makeProcessor();
    q->setStateInformation(state.getData(), (int) state.getSize());
    EXPECT_EQ(q->tuningFiles().first, nineteenScale());
    EXPECT_EQ(q->tuningFiles().second, aFourFortyOnA);
    EXPECT_NEAR(playedPitch(*q, 70), 69.0 + 12.0 / 19.0, fileRounding);
    EXPECT_EQ(stateOf(*q), state) << "saved again, the same bytes";
}

TEST(TuningState, WithoutATuningTheStateIsTheSameBytesAsBefore)
{
    auto p = makeProcessor();
    const auto before = stateOf(*p);
    loadNineteen(*p);
    p->standardTuning();
    EXPECT_EQ(stateOf(*p), before);
    EXPECT_EQ(xmlOf(before)->getChildByName("TUNING"), nullptr);
    EXPECT_EQ(playedPitch(*p, 61), 61.0);
}

// Presets carry a sound, never the instance's tuning: a library preset, a host's preset and INIT PATCH
// leave it, and a host's restore of a state made without one (every state from before tunings) gives
// the standard tuning.
TEST(TuningState, PresetsLeaveItAndAStateWithoutOneRestoresTheStandardTuning)
{
    const DefaultSoundAs plain;
    auto p = makeProcessor();
    loadNineteen(*p);
    ASSERT_TRUE(p->loadPatchData(plain.patch.getData(), (int) plain.patch.getSize(), true));
    p->setStateInformation(plain.hostPreset.getData(), (int) plain.hostPreset.getSize());
    p->initPatch();
    EXPECT_EQ(p->tuningFiles().first, nineteenScale());
    EXPECT_NEAR(playedPitch(*p, 61), 60.0 + 12.0 / 19.0, fileRounding);

    p->setStateInformation(plain.state.getData(), (int) plain.state.getSize());
    EXPECT_TRUE(p->tuningFiles().first.empty());
    EXPECT_EQ(playedPitch(*p, 61), 61.0);
}

TEST(TuningState, ATuningThatCannotBePlayedLeavesTheOneInUse)
{
    auto p = makeProcessor();
    loadNineteen(*p);
    std::string error;
    EXPECT_FALSE(p->loadTuning("x\n3\n100.0\n", "", error));
    EXPECT_NE(error.find("has 3 notes but lists 1"), std::string::npos) << error;
    EXPECT_FALSE(p->loadTuning(nineteenScale(), "1\n0\n127\n60\n60\n261.6\n0\n25\n", error));
    EXPECT_NE(error.find("names degree 25"), std::string::npos) << error;
    EXPECT_EQ(p->tuningFiles().first, nineteenScale());
    EXPECT_NEAR(playedPitch(*p, 61), 60.0 + 12.0 / 19.0, fileRounding);
}

// A state whose tuning this build cannot play (damaged, or a newer writer's) still restores the sound.
TEST(TuningState, AStatesUnplayableTuningGivesTheStandardTuningAndTheSoundStillLoads)
{
    auto source = makeProcessor();
    setParameter(*source, "cutoff", 1234.0f);
    auto xml = xmlOf(stateOf(*source));
    auto* tuning = xml->createNewChildElement("TUNING");
    tuning->setAttribute("scl", "not a scale");
    tuning->setAttribute("kbm", "");
    const auto state = blobOf(*xml);

    auto p = makeProcessor();
    loadNineteen(*p);
    p->setStateInformation(state.getData(), (int) state.getSize());
    EXPECT_NEAR(p->rawValues[zendl::index::cutoff]->load(), 1234.0f, 0.01f);
    EXPECT_TRUE(p->tuningFiles().first.empty());
    EXPECT_EQ(playedPitch(*p, 61), 61.0);
}
