// The instance's tuning: kept in the host's state as its files' texts, restored by the host, left alone
// by presets and INIT PATCH, and played from the next block on.

#include "ProcessorFixture.h"
#include "text/OutsideText.h"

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

namespace
{
// Scale files as musicians download them: not all are UTF-8. Each must be kept as UTF-8 text, save
// whole into the host's state and restore with the rest of the sound.
struct ForeignScale
{
    const char* name;
    std::string file;
    std::string kept; // what the instance keeps and the state carries
};

void PrintTo(const ForeignScale& c, std::ostream* os) { *os << c.name; }

const std::string fiveSteps = " 5\n!\n 240.0\n 480.0\n 720.0\n 960.0\n 2/1\n";

class TuningStateForeignText : public ::testing::TestWithParam<ForeignScale>
{
};

TEST_P(TuningStateForeignText, IsKeptAsUtf8AndComesBackWithTheSound)
{
    const auto& c = GetParam();
    auto source = makeProcessor();
    setParameter(*source, "cutoff", 1234.0f);
    std::string error;
    ASSERT_TRUE(source->loadTuning(c.file, "", error)) << error;
    EXPECT_EQ(source->tuningFiles().first, c.kept);

    const auto state = stateOf(*source);
    auto p = makeProcessor();
    p->setStateInformation(state.getData(), (int) state.getSize());
    EXPECT_NEAR(p->rawValues[zendl::index::cutoff]->load(), 1234.0f, 0.01f) << "the state was read whole";
    EXPECT_EQ(p->tuningFiles().first, c.kept) << "the tuning was saved whole";
    EXPECT_NEAR(playedPitch(*p, 61), 60.0 + 2.4, 1e-9);
    EXPECT_EQ(stateOf(*p), state);
}

INSTANTIATE_TEST_SUITE_P(
    Files, TuningStateForeignText,
    ::testing::Values(
        ForeignScale{ "Latin1", "Gamme \xe0 cinq notes \xe9gales\n" + fiveSteps,
                      "Gamme \xc3\xa0 cinq notes \xc3\xa9gales\n" + fiveSteps },
        ForeignScale{ "Windows1252Comment", "! \x93" "f\xfcnf\x94\nF\xfcnf T\xf6ne\n" + fiveSteps,
                      "! \xe2\x80\x9c" "f\xc3\xbcnf\xe2\x80\x9d\nF\xc3\xbcnf T\xc3\xb6ne\n" + fiveSteps },
        ForeignScale{ "Utf8", "Gamme \xc3\xa0 cinq\n" + fiveSteps, "Gamme \xc3\xa0 cinq\n" + fiveSteps },
        ForeignScale{ "ZeroByteInTheDescription", std::string("five\0steps\n", 11) + fiveSteps,
                      "five\xef\xbf\xbdsteps\n" + fiveSteps }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TuningState, ARefusedForeignWordIsQuotedAsWholeCharacters)
{
    auto p = makeProcessor();
    std::string error;
    const std::string word(39, 'x');
    EXPECT_FALSE(p->loadTuning("bad\n 1\n " + word + "\xe9\xe9\n", "", error));
    EXPECT_NE(error.find("\"" + word + "\""), std::string::npos) << "cut before the two-byte \xc3\xa9: " << error;
    EXPECT_TRUE(zendl::text::isUtf8(error));
    EXPECT_TRUE(p->tuningFiles().first.empty());
}
} // namespace
