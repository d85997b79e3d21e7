#include "ProcessorFixture.h"
#include "ScopedHome.h"

#include "plugin/ControllerFile.h"
#include "plugin/ControllerLearning.h"
#include "presets/PresetLibrary.h"

#include <atomic>
#include <cmath>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

// MIDI controllers in the plug-in: a controller's value on the sound and in the host, learning,
// forgetting, and the user's settings file shared by every instance. The map and the overrides alone,
// without JUCE, are tested in tests/performance.

namespace
{
namespace i = zendl::index;
using Map = zendl::ControllerMap;

juce::MidiMessage cc(int controller, int value, int channel = 1)
{
    return juce::MidiMessage::controllerEvent(channel, controller, value);
}

// A held note under a filter that the cutoff controller can close.
std::unique_ptr<ZendlProcessor> playingProcessor()
{
    auto p = makeProcessor(48000.0, 512);
    setParameter(*p, "delayMix", 0.0f);
    setParameter(*p, "egAmount", 0.0f);
    setParameter(*p, "cutoff", 8000.0f);
    runBlock(*p, 512, { { 0, juce::MidiMessage::noteOn(1, 48, 0.9f) } });
    return p;
}

float raw(const ZendlProcessor& p, int parameter) { return p.rawValues[(size_t) parameter]->load(); }

// What a host sees of the processor: gestures and value changes, per parameter index.
struct HostSide final : juce::AudioProcessorListener
{
    int begun = 0, ended = 0, changes = 0;
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override { ++changes; }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int) override { ++begun; }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int) override { ++ended; }
};

// A control touched in the window: a gesture begun on its parameter.
void touch(ZendlProcessor& p, int parameter)
{
    auto* parameterObject = p.parameterObjects[(size_t) parameter];
    parameterObject->beginChangeGesture();
    parameterObject->endChangeGesture();
}

juce::String fileText(const juce::File& file) { return file.loadFileAsString(); }
} // namespace

//==============================================================================
TEST(ControllerFile, SettingsTextRoundTripsAndBadEntriesAreLeftOut)
{
    Map map;
    map.forget(74);
    map.bind(3, i::sync);
    map.bind(119, i::motionSmooth);
    const auto text = zendl::ControllerFile::toText(map);
    Map::Table read{};
    ASSERT_TRUE(zendl::ControllerFile::parse(text.toRawUTF8(), text.getNumBytesAsUTF8(), read));
    EXPECT_EQ(read, map.table());

    const std::string entries = R"(<?xml version="1.0" encoding="UTF-8"?>
<ZENDL_CONTROLLERS version="1">
  <CONTROLLER number="20" parameter="cutoff"/>
  <CONTROLLER number="21" parameter="noSuchKnob"/>
  <CONTROLLER number="64" parameter="resonance"/>
  <CONTROLLER number="200" parameter="resonance"/>
  <CONTROLLER number="-5" parameter="resonance"/>
  <CONTROLLER number="7.5" parameter="resonance"/>
  <CONTROLLER number="20" parameter="gain"/>
  <CONTROLLER number="22" parameter="cutoff"/>
  <CONTROLLER parameter="resonance"/>
  <SOMETHING number="23" parameter="resonance"/>
  <CONTROLLER number="24" parameter="resonance"/>
</ZENDL_CONTROLLERS>
)";
    ASSERT_TRUE(zendl::ControllerFile::parse(entries.data(), entries.size(), read));
    Map::Table expected;
    expected.fill((std::int8_t) Map::none);
    expected[20] = (std::int8_t) i::cutoff;
    expected[24] = (std::int8_t) i::resonance;
    EXPECT_EQ(read, expected);
}

TEST(ControllerFile, DamagedSettingsAreRefusedWhole)
{
    const std::string good = zendl::ControllerFile::toText(Map()).toStdString();
    const std::string damaged[] = {
        "",
        "not xml at all",
        good.substr(0, good.size() / 2),                                    // cut short by a full disk
        R"(<ZENDL_LIBRARY version="1"/>)",                                // another file's content
        R"(<ZENDL_CONTROLLERS version="2"><CONTROLLER number="20" parameter="cutoff"/></ZENDL_CONTROLLERS>)",
        R"(<!DOCTYPE x [<!ENTITY a "aaaa">]><ZENDL_CONTROLLERS version="1"/>)",
        std::string(zendl::ControllerFile::maxBytes + 1, ' ') + good,
    };
    for (const auto& bytes : damaged)
    {
        Map::Table read{};
        EXPECT_FALSE(zendl::ControllerFile::parse(bytes.data(), bytes.size(), read)) << bytes.substr(0, 80);
    }
}

//==============================================================================
TEST(Controllers, AContinuousControllerFollowsTheParameterRangeAndSkew)
{
    const ScopedHome home;
    auto p = makeProcessor();
    const auto& row = zendl::controls[i::cutoff];
    float previous = 0.0f;
    for (int value = 0; value <= 127; ++value)
    {
        runBlock(*p, 32, { { 0, cc(74, value) } });
        const float expected = row.minimum + (row.maximum - row.minimum) * std::pow((float) value / 127.0f, 1.0f / row.skew);
        EXPECT_NEAR(p->performance.blockValues()[i::cutoff], expected, expected * 1e-4f) << "value " << value;
        EXPECT_EQ(p->performance.engine.cutoff, p->performance.blockValues()[i::cutoff]);
        if (value > 0)
        {
            EXPECT_GT(p->performance.blockValues()[i::cutoff], previous);
        }
        previous = p->performance.blockValues()[i::cutoff];
    }
    EXPECT_EQ(previous, row.maximum);
}

// The map converts a controller's value without JUCE. A continuous parameter must come out as the very
// float the plug-in's own parameter gives for the same position on the host's scale: the sound a
// controller makes may not depend on which side converted it.
TEST(Controllers, AContinuousControllerGivesThePlainValueOfTheParameterItself)
{
    const ScopedHome home;
    auto p = makeProcessor();
    int compared = 0;
    for (int parameter = 0; parameter < zendl::numControls; ++parameter)
    {
        const auto& row = zendl::controls[(size_t) parameter];
        if (row.isChoice())
            continue; // stepped by equal shares of the travel, below
        const auto* object = p->parameterObjects[(size_t) parameter];
        for (int value = 0; value <= 127; ++value, ++compared)
            ASSERT_EQ(Map::plainValue(parameter, value), object->convertFrom0to1((float) value / 127.0f))
                << row.id << " value " << value;
    }
    EXPECT_GT(compared, 0);
}

// A switch takes equal shares of the controller's travel, in order, every choice reachable.
struct SwitchCase
{
    const char* id;
    int controller;
};

class ControllerSwitches : public ::testing::TestWithParam<SwitchCase>
{
};

TEST_P(ControllerSwitches, StepThroughEveryChoiceAcrossTheRange)
{
    const ScopedHome home;
    const auto [id, controller] = GetParam();
    const int parameter = zendl::findControl(id);
    const auto& row = zendl::controls[(size_t) parameter];
    const int choices = (int) row.maximum + 1;
    auto p = makeProcessor();
    std::vector<int> firstValueOf((size_t) choices, -1);
    for (int value = 0; value <= 127; ++value)
    {
        runBlock(*p, 16, { { 0, cc(controller, value, 1 + value % 16) } });
        const int chosen = (int) p->performance.blockValues()[(size_t) parameter];
        ASSERT_EQ((float) chosen, p->performance.blockValues()[(size_t) parameter]) << "a choice is a whole number";
        ASSERT_GE(chosen, 0);
        ASSERT_LT(chosen, choices);
        if (firstValueOf[(size_t) chosen] < 0)
            firstValueOf[(size_t) chosen] = value;
    }
    for (int k = 0; k < choices; ++k)
        EXPECT_EQ(firstValueOf[(size_t) k], (k * 128 + choices - 1) / choices) << id << " choice " << k;
}

INSTANTIATE_TEST_SUITE_P(Defaults, ControllerSwitches,
                         ::testing::Values(SwitchCase{ "poles", 29 }, SwitchCase{ "wave1", 14 },
                                           SwitchCase{ "octave2", 20 }, SwitchCase{ "voiceMode", 106 },
                                           SwitchCase{ "delayRouting", 105 }),
                         [](const auto& test) { return std::string(test.param.id); });

namespace juce
{
// JUCE's own step of the message loop; declared here because JUCE keeps it out of its headers.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

// An open window hands the controllers to the host on its own display refreshes, and the processor's
// timer only watches. A window that stops calling (closed, hidden, never shown) hands the work back: a
// controller still reaches the host, by the processor's own timer, with no call from anyone.
TEST(Controllers, TheProcessorTakesTheHandOverBackWhenTheWindowStopsServingIt)
{
    const ScopedHome home;
    auto p = playingProcessor();
    HostSide host;
    p->addListener(&host);
    p->handOver.serviceControllersForWindow(0.0); // the window's last refresh

    runBlock(*p, 512, { { 100, cc(74, 20) } });
    const float cutoffBefore = raw(*p, i::cutoff);
    ASSERT_NE(p->performance.blockValues()[i::cutoff], cutoffBefore);
    // The message thread runs as a host's event loop does, until the host hears of the controller (a
    // quarter second's watch and one tick) or, on a machine far too busy, five seconds have passed.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    while (host.changes == 0 && juce::Time::getMillisecondCounterHiRes() - start < 5000.0)
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(2);

    EXPECT_EQ(raw(*p, i::cutoff), p->performance.blockValues()[i::cutoff]);
    EXPECT_EQ(host.begun, 1);
    EXPECT_GE(host.changes, 1);
    p->removeListener(&host);
}

// A gesture the window's hand-over began ends when the window goes, on the window's thread: the
// instance's own hand-over thread could not end it for a VST3 host.
TEST(Controllers, TheWindowGoingAwayEndsTheGesturesItsHandOverBegan)
{
    const ScopedHome home;
    auto p = playingProcessor();
    HostSide host;
    p->addListener(&host);
    runBlock(*p, 512, { { 100, cc(74, 20) } });
    p->handOver.serviceControllersForWindow(0.0);
    ASSERT_EQ(host.begun, 1);
    ASSERT_EQ(host.ended, 0);
    p->handOver.windowStoppedServing();
    EXPECT_EQ(host.ended, 1);
    p->removeListener(&host);
}

TEST(Controllers, ASweepChangesTheSoundFromItsSampleAndTheHostSeesItAfterTheMessageThreadRuns)
{
    const ScopedHome home;
    auto withSweep = playingProcessor();
    auto without = playingProcessor();
    HostSide host;
    withSweep->addListener(&host);

    const float cutoffBefore = raw(*withSweep, i::cutoff);
    const auto plain = runBlock(*without, 512);
    const auto swept = runBlock(*withSweep, 512, { { 200, cc(74, 10, 5) } });
    for (size_t s = 0; s < 200; ++s)
        ASSERT_EQ(swept[s], plain[s]) << "sample " << s;
    bool differs = false;
    for (size_t s = 200; s < 512; ++s)
        differs = differs || swept[s] != plain[s];
    EXPECT_TRUE(differs) << "the closed filter changes the sound from the controller's sample";
    EXPECT_EQ(raw(*withSweep, i::cutoff), cutoffBefore) << "the audio thread never sets the parameter itself";

    for (int value = 20; value <= 120; value += 20)
    {
        runBlock(*withSweep, 512, { { 100, cc(74, value) } });
        withSweep->handOver.serviceControllers(1000.0 + value);
    }
    EXPECT_EQ(raw(*withSweep, i::cutoff), withSweep->performance.blockValues()[i::cutoff]);
    EXPECT_EQ(host.begun, 1) << "one sweep is one gesture";
    EXPECT_EQ(host.ended, 0);
    EXPECT_GE(host.changes, 6);
    withSweep->handOver.serviceControllers(1120.0 + 250.0);
    EXPECT_EQ(host.ended, 1) << "a controller at rest ends its gesture";

    // Once handed over, anything else that moves the parameter wins again.
    setParameter(*withSweep, "cutoff", 1000.0f);
    runBlock(*withSweep, 64);
    EXPECT_EQ(withSweep->performance.blockValues()[i::cutoff], raw(*withSweep, i::cutoff));
    EXPECT_NEAR(withSweep->performance.blockValues()[i::cutoff], 1000.0f, 0.1f);
    withSweep->removeListener(&host);
}

// The sound of a render cannot depend on when, or whether, the message thread gets to run.
TEST(Controllers, TheSoundIsTheSameHoweverLateTheHostHearsOfIt)
{
    const ScopedHome home;
    auto handedEveryBlock = playingProcessor();
    auto neverHanded = playingProcessor();
    for (int block = 0; block < 40; ++block)
    {
        std::vector<TimedMessage> events;
        if (block < 30)
            events = { { (block * 37) % 512, cc(74, (block * 11) % 128) }, { 300, cc(29, block * 4) },
                       { 400, cc(73, 127 - block) } };
        const auto a = runBlock(*handedEveryBlock, 512, events);
        const auto b = runBlock(*neverHanded, 512, events);
        handedEveryBlock->handOver.serviceControllers(block * 10.7);
        ASSERT_EQ(a, b) << "block " << block;
    }
    for (int parameter : { i::cutoff, i::poles, i::attack })
        EXPECT_EQ(raw(*handedEveryBlock, parameter), handedEveryBlock->performance.blockValues()[(size_t) parameter])
            << zendl::controls[(size_t) parameter].id;
}

TEST(Controllers, MotionRecordingTakesAControllerLikeAKnob)
{
    const ScopedHome home;
    auto p = makeProcessor();
    p->performance.sequencer.playing = true;
    p->performance.sequencer.recording = true;
    for (int guard = 0; guard < 100 && p->performance.sequencer.playStep.load() != 3; ++guard)
        runBlock(*p, 500);
    ASSERT_EQ(p->performance.sequencer.playStep.load(), 3);
    runBlock(*p, 500, { { 10, cc(74, 30) } });
    runBlock(*p, 500);
    const int slot = p->performance.motion.findSlot(i::cutoff);
    ASSERT_GE(slot, 0) << "the controller's move made a motion track";
    const float recorded = p->performance.motion.tracks[(size_t) slot].values[3].load();
    EXPECT_NEAR(recorded, p->parameterObjects[i::cutoff]->convertTo0to1(p->performance.blockValues()[i::cutoff]), 1e-5f);
    EXPECT_NEAR(recorded, 30.0f / 127.0f, 1e-4f);
}

TEST(Controllers, OutOfRangeDataAndUnboundOrFixedControllersChangeNothing)
{
    const ScopedHome home;
    auto p = makeProcessor();
    const auto before = p->performance.blockValues();
    const juce::uint8 badValue[] = { 0xb0, 74, 200 };
    const juce::uint8 shortMessage[] = { 0xb0, 74 };
    runBlock(*p, 64, { { 0, juce::MidiMessage(badValue, 3) }, { 1, juce::MidiMessage(shortMessage, 2) },
                       { 2, cc(3, 100) }, { 3, cc(70, 5) }, { 4, cc(6, 0) }, { 5, cc(101, 0) } });
    EXPECT_EQ(p->performance.blockValues(), before);
    p->handOver.serviceControllers(0.0);
    EXPECT_EQ(p->performance.blockValues(), before);

    // Sustain, all notes off and all sound off keep their meaning.
    runBlock(*p, 64, { { 0, juce::MidiMessage::noteOn(1, 60, 0.8f) }, { 1, cc(64, 127) },
                       { 2, juce::MidiMessage::noteOff(1, 60) } });
    EXPECT_TRUE(noteSustains(*p, 60));
    runBlock(*p, 64, { { 0, cc(64, 0) } });
    EXPECT_FALSE(noteSustains(*p, 60));
    runBlock(*p, 64, { { 0, juce::MidiMessage::noteOn(1, 62, 0.8f) }, { 10, cc(123, 0) } });
    EXPECT_FALSE(noteSustains(*p, 62));
    EXPECT_EQ(p->performance.blockValues(), before);
}

//==============================================================================
TEST(ControllerLearning, TheNextControlTouchedAndControllerMovedAreBoundInEitherOrder)
{
    const ScopedHome home;
    auto p = makeProcessor();

    p->learning.startLearning();
    touch(*p, i::resonance);
    p->handOver.serviceControllers(0.0);
    EXPECT_TRUE(p->learning.isLearning()) << "waits for a controller";
    runBlock(*p, 64, { { 5, cc(3, 64, 9) } });
    p->handOver.serviceControllers(40.0);
    EXPECT_FALSE(p->learning.isLearning());
    EXPECT_EQ(p->performance.controllers.map.parameterFor(3), i::resonance);
    EXPECT_EQ(p->performance.controllers.map.parameterFor(71), Map::none) << "resonance left its old controller";
    EXPECT_EQ(p->learning.news().kind, zendl::ControllerNews::learned);
    EXPECT_EQ(p->learning.news().controller, 3);
    EXPECT_EQ(p->learning.news().parameter, i::resonance);
    EXPECT_TRUE(fileText(zendl::ControllerLearning::defaultFile()).contains(R"(number="3" parameter="resonance")"));

    // Controller first; a fixed controller is refused and learning goes on.
    p->learning.startLearning();
    runBlock(*p, 64, { { 0, cc(64, 127) } });
    p->handOver.serviceControllers(80.0);
    EXPECT_EQ(p->learning.news().kind, zendl::ControllerNews::reserved);
    runBlock(*p, 64, { { 0, cc(64, 0) }, { 1, cc(9, 20) } });
    p->handOver.serviceControllers(120.0);
    EXPECT_TRUE(p->learning.isLearning());
    touch(*p, i::voiceMode);
    p->handOver.serviceControllers(160.0);
    EXPECT_EQ(p->performance.controllers.map.parameterFor(9), i::voiceMode);

    runBlock(*p, 64, { { 0, cc(9, 127) } });
    EXPECT_EQ(p->performance.blockValues()[i::voiceMode], 8.0f) << "the learned controller moves its parameter";
}

TEST(ControllerLearning, AControllersOwnMovesAndInitPatchAreNoControlTouched)
{
    const ScopedHome home;
    auto p = makeProcessor();
    p->learning.startLearning();
    runBlock(*p, 64, { { 0, cc(74, 3) } }); // bound: its hand-over is a gesture of our own
    p->handOver.serviceControllers(0.0);
    p->initPatch();
    p->handOver.serviceControllers(40.0);
    EXPECT_TRUE(p->learning.isLearning());
    EXPECT_EQ(p->performance.controllers.map.table(), Map::defaults());
    EXPECT_FALSE(zendl::ControllerLearning::defaultFile().exists());

    p->learning.cancelLearning();
    touch(*p, i::gain);
    p->handOver.serviceControllers(80.0);
    EXPECT_FALSE(p->learning.isLearning());
    EXPECT_EQ(p->performance.controllers.map.table(), Map::defaults());
}

TEST(ControllerLearning, ForgetAndResetChangeTheMapAndTheFile)
{
    const ScopedHome home;
    auto p = makeProcessor();
    ASSERT_TRUE(p->learning.forgetController(74));
    EXPECT_FALSE(p->learning.forgetController(74));
    EXPECT_EQ(p->learning.news().kind, zendl::ControllerNews::forgotten);
    EXPECT_EQ(p->learning.news().parameter, i::cutoff);
    const float cutoff = p->performance.blockValues()[i::cutoff];
    runBlock(*p, 64, { { 0, cc(74, 0) } });
    EXPECT_EQ(p->performance.blockValues()[i::cutoff], cutoff);
    EXPECT_FALSE(fileText(zendl::ControllerLearning::defaultFile()).contains(R"(number="74")"));

    p->learning.resetControllers();
    EXPECT_EQ(p->performance.controllers.map.table(), Map::defaults());
    EXPECT_TRUE(fileText(zendl::ControllerLearning::defaultFile()).contains(R"(number="74" parameter="cutoff")"));
}

//==============================================================================
TEST(ControllerSettings, ALearnedBindingReachesANewInstanceAndOneAlreadyRunning)
{
    const ScopedHome home;
    auto first = makeProcessor();
    auto running = makeProcessor();

    first->learning.startLearning();
    touch(*first, i::delayMix);
    runBlock(*first, 64, { { 0, cc(3, 1) } });
    first->handOver.serviceControllers(0.0);
    ASSERT_EQ(first->performance.controllers.map.parameterFor(3), i::delayMix);

    auto fresh = makeProcessor();
    EXPECT_EQ(fresh->performance.controllers.map.table(), first->performance.controllers.map.table());
    EXPECT_EQ(fresh->learning.news().kind, zendl::ControllerNews::none);

    running->handOver.serviceControllers(500.0);
    EXPECT_EQ(running->performance.controllers.map.parameterFor(3), Map::none) << "looks about once a second";
    running->handOver.serviceControllers(1500.0);
    EXPECT_EQ(running->performance.controllers.map.parameterFor(3), i::delayMix);

    // A forget in the running one within the same second as another change keeps both.
    first->learning.forgetController(1);
    running->learning.forgetController(7);
    fresh->handOver.serviceControllers(5000.0);
    EXPECT_EQ(fresh->performance.controllers.map.parameterFor(1), Map::none);
    EXPECT_EQ(fresh->performance.controllers.map.parameterFor(7), Map::none);
    EXPECT_EQ(fresh->performance.controllers.map.parameterFor(3), i::delayMix);
}

TEST(ControllerSettings, ADamagedFileGivesTheDefaultMapWithAMessageAndIsReplacedByTheNextChange)
{
    const ScopedHome home;
    const auto file = zendl::ControllerLearning::defaultFile();
    ASSERT_TRUE(file.getParentDirectory().createDirectory());
    const std::string damaged = "<ZENDL_CONTROLLERS version=\"1\"><CONTROLLER number=\"3\" param";
    ASSERT_TRUE(zendl::replaceFileContent(file, damaged.data(), damaged.size()));

    auto p = makeProcessor();
    EXPECT_EQ(p->performance.controllers.map.table(), Map::defaults());
    EXPECT_EQ(p->learning.news().kind, zendl::ControllerNews::fileDamaged);
    const auto serial = p->learning.news().serial;
    p->handOver.serviceControllers(2000.0);
    EXPECT_EQ(p->learning.news().serial, serial) << "said once, not every second";
    EXPECT_EQ(file.loadFileAsString().toStdString(), damaged) << "the file is left for the user until a change";

    runBlock(*p, 64, { { 0, cc(74, 0) } });
    EXPECT_EQ(p->performance.blockValues()[i::cutoff], 20.0f) << "the default map works";

    p->learning.resetControllers();
    auto next = makeProcessor();
    EXPECT_EQ(next->learning.news().kind, zendl::ControllerNews::none);
    EXPECT_EQ(next->performance.controllers.map.table(), Map::defaults());
}

//==============================================================================
namespace
{
// What the settings file can be when an instance looks at it.
enum class FileCondition
{
    oversized,  // more than a settings file may hold
    truncated,  // cut off in the middle
    unreadable, // no permission to read it (not for root, who reads anything)
    noFolder    // the folder cannot be made (a file stands where it belongs): nothing can be saved
};

class ControllerFileConditions : public ::testing::TestWithParam<FileCondition>
{
};

// Puts the condition in place; false when this machine cannot make it.
bool makeCondition(FileCondition condition, const juce::File& file)
{
    if (condition == FileCondition::unreadable && geteuid() == 0)
        return false;
    if (condition == FileCondition::noFolder)
        return file.getParentDirectory().getParentDirectory().createDirectory()
               && file.getParentDirectory().replaceWithText("not a folder");
    if (!file.getParentDirectory().createDirectory())
        return false;
    std::string text = R"(<ZENDL_CONTROLLERS version="1"><CONTROLLER number="3" parameter="delayMix"/>)";
    if (condition == FileCondition::oversized)
        text += std::string(zendl::ControllerFile::maxBytes, ' ') + "</ZENDL_CONTROLLERS>";
    if (condition == FileCondition::truncated)
        text.resize(text.size() - 20);
    if (condition == FileCondition::unreadable)
        text += "</ZENDL_CONTROLLERS>";
    if (!zendl::replaceFileContent(file, text.data(), text.size()))
        return false;
    if (condition == FileCondition::unreadable)
        return geteuid() != 0 && chmod(file.getFullPathName().toRawUTF8(), 0) == 0;
    return true;
}
} // namespace

// A file that cannot be read or written is reported once, leaves the learning prompt on the display,
// keeps a binding this instance learned, and stays findable in the edit menu until a good file is
// written; one that can be replaced is, by the next change of the bindings.
TEST_P(ControllerFileConditions, AreReportedOnceAndNeverWipeALearnedBinding)
{
    const ScopedHome home;
    const auto file = zendl::ControllerLearning::defaultFile();
    if (!makeCondition(GetParam(), file))
        GTEST_SKIP() << "this condition cannot be made here";
    const bool damaged = GetParam() != FileCondition::noFolder;

    auto p = makeProcessor();
    EXPECT_EQ(p->performance.controllers.map.table(), Map::defaults());
    EXPECT_EQ(p->learning.fileDamaged(), damaged);
    EXPECT_EQ(p->learning.news().kind, damaged ? zendl::ControllerNews::fileDamaged
                                              : zendl::ControllerNews::none);

    p->learning.startLearning();
    const auto armed = p->learning.news().serial;
    for (double t = 1000.0; t <= 5000.0; t += 1000.0)
        p->handOver.serviceControllers(t);
    EXPECT_EQ(p->learning.news().serial, armed) << "the learning prompt stays";
    EXPECT_EQ(p->learning.fileDamaged(), damaged) << "the edit menu still says so";

    touch(*p, i::delayMix);
    runBlock(*p, 64, { { 0, cc(3, 1) } });
    p->handOver.serviceControllers(5100.0);
    ASSERT_EQ(p->performance.controllers.map.parameterFor(3), i::delayMix);
    for (double t = 6000.0; t <= 9000.0; t += 1000.0)
        p->handOver.serviceControllers(t);
    EXPECT_EQ(p->performance.controllers.map.parameterFor(3), i::delayMix) << "the learned binding holds";

    const bool replaceable = GetParam() != FileCondition::noFolder && GetParam() != FileCondition::unreadable;
    if (replaceable)
    {
        EXPECT_FALSE(p->learning.fileDamaged()) << "the binding wrote a good file";
        EXPECT_EQ(makeProcessor()->performance.controllers.map.parameterFor(3), i::delayMix);
    }
    else
        EXPECT_EQ(p->learning.news().kind, zendl::ControllerNews::notSaved);
}

INSTANTIATE_TEST_SUITE_P(, ControllerFileConditions,
                         ::testing::Values(FileCondition::oversized, FileCondition::truncated, FileCondition::unreadable,
                                           FileCondition::noFolder),
                         [](const auto& test)
                         {
                             switch (test.param)
                             {
                                 case FileCondition::oversized: return "Oversized";
                                 case FileCondition::truncated: return "Truncated";
                                 case FileCondition::unreadable: return "Unreadable";
                                 default: return "NoFolder";
                             }
                         });

// A controller moved just before a patch load, or INIT PATCH, loses to the loaded value: the sound
// plays the patch's cutoff, and the host is never sent the controller's.
TEST(Controllers, ALoadCancelsWhatAControllerMovedBeforeIt)
{
    const ScopedHome home;
    auto source = makeProcessor();
    setParameter(*source, "cutoff", 8000.0f);
    juce::MemoryBlock patch;
    source->getPatchData(patch);

    for (const bool init : { false, true })
    {
        SCOPED_TRACE(init ? "INIT PATCH" : "patch load");
        auto p = playingProcessor();
        HostSide host;
        p->addListener(&host);
        runBlock(*p, 64, { { 0, cc(74, 0) } });
        ASSERT_EQ(p->performance.blockValues()[i::cutoff], 20.0f);

        if (init)
            p->initPatch();
        else
            ASSERT_TRUE(p->loadPatchData(patch.getData(), (int) patch.getSize(), true));
        const float loaded = raw(*p, i::cutoff);
        runBlock(*p, 64);
        EXPECT_EQ(p->performance.blockValues()[i::cutoff], loaded);
        const int changesBefore = host.changes;
        p->handOver.serviceControllers(1000.0);
        EXPECT_EQ(host.changes, changesBefore) << "nothing left to hand over";
        EXPECT_EQ(raw(*p, i::cutoff), loaded);
        runBlock(*p, 64);
        EXPECT_EQ(p->performance.blockValues()[i::cutoff], loaded);
        p->removeListener(&host);
    }
}

// Instances changing the bindings at the same moment, each on its own thread, keep every change: each
// reads, changes and writes the shared file under the lock all instances take.
TEST(ControllerSettings, ChangesMadeAtOnceAreAllKept)
{
    const ScopedHome home;
    const int forgotten[] = { 1, 7, 71, 72, 73, 74 };
    std::vector<std::unique_ptr<ZendlProcessor>> instances;
    for (size_t k = 0; k < std::size(forgotten); ++k)
        instances.push_back(makeProcessor());
    std::vector<std::thread> threads;
    std::atomic<bool> go{ false };
    for (size_t k = 0; k < instances.size(); ++k)
        threads.emplace_back([&, k] {
            while (!go.load())
                std::this_thread::yield();
            instances[k]->learning.forgetController(forgotten[k]);
        });
    go = true;
    for (auto& thread : threads)
        thread.join();

    auto fresh = makeProcessor();
    for (const int controller : forgotten)
        EXPECT_EQ(fresh->performance.controllers.map.parameterFor(controller), Map::none) << "CC " << controller;
}
