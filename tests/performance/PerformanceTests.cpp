// The performance's block: where the host cuts its blocks, following the host's transport, the
// controllers' overrides, and a reset's effect on the block's MIDI.

#include "PerformanceFixture.h"

#include <cmath>
#include <limits>
#include <string>

namespace
{
namespace i = zendl::index;

zendl::HostReport playingAt(double quarters, double bpm = 120.0)
{
    zendl::HostReport report;
    report.playing = true;
    report.bpm = bpm;
    report.quarterNotes = quarters;
    return report;
}

// A sequence of chords on every other step, motion on the cutoff, the arpeggiator on a held chord.
Player busyPlayer()
{
    Player p;
    for (int s = 0; s < zendl::StepSequencer::numSteps; s += 2)
        p->sequencer.steps[(size_t) s] =
            zendl::SequenceStep{ { { 48 + s, 55 + s, -1, -1 } }, { { 0.8f, 0.6f, 0, 0 } }, 0.4f, false }.pack();
    for (int s = 0; s < zendl::MotionSequencer::numSteps; ++s)
        p->motion.record(i::cutoff, s, (float) s / 15.0f, 0.0f);
    p->sequencer.playing = true;
    return p;
}

std::vector<float> renderInBlocks(Player& p, int total, int blockSize, const std::vector<zendl::MidiEvent>& events)
{
    std::vector<float> out;
    for (int done = 0; done < total;)
    {
        const int n = std::min(blockSize, total - done);
        std::vector<zendl::MidiEvent> inBlock;
        for (auto event : events)
            if (event.sample >= done && event.sample < done + n)
            {
                event.sample -= done;
                inBlock.push_back(event);
            }
        const auto block = p.block(n, inBlock);
        out.insert(out.end(), block.begin(), block.end());
        done += n;
    }
    return out;
}
} // namespace

TEST(Performance, WhereTheHostCutsItsBlocksChangesNoSample)
{
    const std::vector<zendl::MidiEvent> events{ noteOn(100, 60), controller(5000, 74, 20), noteOn(7000, 64),
                                                controller(9000, 64, 127), noteOff(12000, 60), noteOff(12001, 64),
                                                controller(20000, 64, 0), midiEvent(21000, 0xe0, 0, 90) };
    std::vector<float> reference;
    for (const int blockSize : { 4096, 1, 333 })
    {
        auto p = busyPlayer();
        p.set(i::arp, 1.0f);
        const auto out = renderInBlocks(p, 30000, blockSize, events);
        ASSERT_GT(peak(out), 0.01f);
        if (reference.empty())
            reference = out;
        else
            for (size_t k = 0; k < out.size(); ++k)
                ASSERT_EQ(out[k], reference[k]) << "blocks of " << blockSize << ", sample " << k;
    }
}

TEST(Performance, AResetDropsTheBlocksMidiButNeverTheFirstBlocksAfterPrepare)
{
    Player p;
    p->resetRequested = true;
    p.block(64, { noteOn(0, 60) });
    EXPECT_TRUE(voiceHoldsKey(*p, 60)) << "the first block after prepare keeps its notes";

    p->resetRequested = true;
    p.block(64, { noteOn(0, 62) });
    EXPECT_FALSE(voiceHoldsKey(*p, 60));
    EXPECT_FALSE(voiceHoldsKey(*p, 62)) << "a reset's block belongs to the performance cut off";

    p.block(64, { noteOn(0, 64) });
    EXPECT_TRUE(voiceHoldsKey(*p, 64));
}

TEST(Performance, AMidiFloodsCutReleasesStillHappenAtTheirSample)
{
    Player p;
    p.block(64, { noteOn(0, 60), noteOn(0, 62) });
    ASSERT_TRUE(voiceHoldsKey(*p, 60));

    // The release of 60 was cut from the block's events at sample 40; 62's release came through.
    p->beginBlock(p.parameters, nullptr);
    const auto released = noteOff(40, 60);
    p->dropRelease(released.bytes.data(), 3, released.sample, 64);
    ASSERT_FALSE(p->takeReset());
    const std::vector<zendl::MidiEvent> events{ noteOff(10, 62) };
    std::vector<float> out(64);
    p->render(events.data(), 1, out.data(), 20);
    EXPECT_FALSE(voiceHoldsKey(*p, 62));
    EXPECT_TRUE(voiceHoldsKey(*p, 60)) << "not before its sample";
    p->render(nullptr, 0, out.data() + 20, 44);
    EXPECT_FALSE(voiceHoldsKey(*p, 60));
}

TEST(Performance, ABoundControllerMovesItsParameterAtItsSampleAndHoldsUntilSomethingElseMovesIt)
{
    Player p;
    const float knob = p.parameters[i::cutoff];
    p.block(64, { controller(10, 74, 0) });
    const float moved = zendl::fromNormalised(i::cutoff, 0.0f);
    ASSERT_NE(moved, knob);
    EXPECT_EQ(p->engine.cutoff, moved);

    p.block(64);
    EXPECT_EQ(p->engine.cutoff, moved) << "the host has not had it yet: the override holds over the knob";

    // The host takes it and its parameter then reads the value the hand-over gave it.
    int handed = 0;
    p->controllers.handOver([&](int parameter, float value) {
        ++handed;
        EXPECT_EQ(parameter, i::cutoff);
        EXPECT_EQ(value, moved);
        return value;
    });
    EXPECT_EQ(handed, 1);
    p.set(i::cutoff, moved);
    p.block(64);
    EXPECT_EQ(p->engine.cutoff, moved);

    p.set(i::cutoff, knob); // the host moves it: the controller's value is over
    p.block(64);
    EXPECT_EQ(p->engine.cutoff, knob);
    p->controllers.handOver([&](int, float value) { ++handed; return value; });
    EXPECT_EQ(handed, 1) << "nothing moved since";
}

// At any tempo a host reports, in blocks that do not divide a sixteenth, the step playing at each
// block's last sample is the one the host's position gives that sample.
TEST(Performance, FollowingTheHostPutsEveryStepOnItsSixteenth)
{
    for (const double bpm : { 10.0, 97.0, 400.0 })
    {
        Player p;
        p->followTransport = true;
        for (auto& step : p->sequencer.steps)
            step = zendl::SequenceStep{ { { 60, -1, -1, -1 } }, { { 0.8f, 0, 0, 0 } }, 0.5f, false }.pack();
        const double sixteenth = 48000.0 * 15.0 / bpm;
        const int n = 257;
        std::int64_t at = 11 * n;
        int changes = 0;
        for (int block = 0; block < 600; ++block, at += n)
        {
            auto report = playingAt((double) at / (sixteenth * 4.0), bpm);
            const int before = p->sequencer.playStep.load();
            p.block(n, {}, &report);
            const auto expected = (int) (std::floor((double) (at + n - 1) / sixteenth)) % zendl::StepSequencer::numSteps;
            ASSERT_EQ(p->sequencer.playStep.load(), expected) << bpm << " bpm, block " << block;
            changes += p->sequencer.playStep.load() != before ? 1 : 0;
        }
        EXPECT_TRUE(p->sequencer.playing.load()) << "the host's transport plays the sequence";
        EXPECT_GE(changes, 2) << bpm << " bpm";
    }
}

struct HostCase
{
    std::string name;
    std::vector<std::optional<zendl::HostReport>> reports; // one per block of 4800 samples
    bool playing;
    bool hasPosition;
    double sixteenths;
    double tempo;
};

class HostFollowing : public ::testing::TestWithParam<HostCase>
{
};

TEST_P(HostFollowing, BelievesWhatMakesSenseAndCarriesItOn)
{
    const auto& c = GetParam();
    zendl::HostFollow follow;
    follow.prepare(48000.0);
    for (const auto& report : c.reports)
    {
        follow.read(report ? &*report : nullptr);
        follow.advance(4800);
    }
    const auto& t = follow.transport();
    EXPECT_EQ(t.playing, c.playing);
    EXPECT_EQ(t.hasPosition, c.hasPosition);
    if (c.hasPosition)
        EXPECT_NEAR(t.sixteenths, c.sixteenths, 1e-9);
    EXPECT_EQ(follow.tempo(), c.tempo);
}

namespace
{
zendl::HostReport fromFrame(std::int64_t frame, std::optional<std::int64_t> bar)
{
    zendl::HostReport report;
    report.playing = true;
    report.bpm = 120.0;
    report.timeInSamples = frame;
    report.bar = bar;
    report.signatureNumerator = 4;
    report.signatureDenominator = 4;
    report.positionFromFrame = true;
    return report;
}

zendl::HostReport stoppedAt(double quarters)
{
    auto report = playingAt(quarters);
    report.playing = false;
    return report;
}

zendl::HostReport withTempo(double bpm)
{
    auto report = playingAt(2.0);
    report.bpm = bpm;
    return report;
}

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();
} // namespace

// A block of 4800 samples at 120 bpm is 0.8 of a sixteenth.
INSTANTIATE_TEST_SUITE_P(
    Reports, HostFollowing,
    ::testing::Values(HostCase{ "AsReported", { playingAt(2.0) }, true, true, 8.0, 120.0 },
                      HostCase{ "CarriedOnBetweenReports", { playingAt(2.0), std::nullopt, std::nullopt }, true, true, 9.6, 120.0 },
                      HostCase{ "NotCarriedWhileStopped", { stoppedAt(2.0), std::nullopt }, false, true, 8.0, 120.0 },
                      HostCase{ "NeverReported", { std::nullopt, std::nullopt }, false, false, 0.0, 0.0 },
                      HostCase{ "ANewReportReplacesTheOld", { playingAt(2.0), std::nullopt, playingAt(40.0) }, true, true, 160.0, 120.0 },
                      HostCase{ "NoTempoIsNoTempo", { withTempo(notANumber) }, true, true, 8.0, 0.0 },
                      HostCase{ "NegativeTempo", { withTempo(-120.0) }, true, true, 8.0, 0.0 },
                      HostCase{ "InfiniteTempo", { withTempo(infinity) }, true, true, 8.0, 0.0 },
                      HostCase{ "WithoutATempoAPositionCannotBeCarried", { withTempo(0.0), std::nullopt }, true, false, 0.0, 0.0 },
                      HostCase{ "NoFinitePosition", { playingAt(infinity) }, true, false, 0.0, 120.0 },
                      HostCase{ "PositionFromTheFrame", { fromFrame(96000, 1) }, true, true, 16.0, 120.0 },
                      HostCase{ "TheHostsBarWinsOverTheFrame", { fromFrame(96000, 3) }, true, true, 48.0, 120.0 },
                      HostCase{ "FrameWithoutABar", { fromFrame(72000, std::nullopt) }, true, true, 12.0, 120.0 }),
    [](const ::testing::TestParamInfo<HostCase>& info) { return info.param.name; });

TEST(HostFollowing, TheNextSixteenthIsCountedFromTheBlocksSample)
{
    zendl::HostFollow follow;
    follow.prepare(48000.0);
    const auto report = playingAt(0.5 + 0.25 * 0.25); // a quarter of the way into the third sixteenth
    follow.read(&report);
    const double sixteenth = follow.sixteenthSamples(120.0);
    EXPECT_DOUBLE_EQ(sixteenth, 6000.0);
    EXPECT_NEAR(follow.samplesToNextSixteenth(0, 120.0), 4500.0, 1e-6);
    EXPECT_NEAR(follow.samplesToNextSixteenth(1500, 120.0), 3000.0, 1e-6);
    EXPECT_EQ(follow.samplesToNextSixteenth(4500, 120.0), 0.0) << "one begins on that very sample";
}

// A tuning replaced from the message thread reaches the engine at the next block's start, and the
// sequencer's notes play through it as the keys' do.
TEST(Performance, ANewTuningReachesEveryNoteSourceAtTheNextBlock)
{
    Player p;
    auto pitches = zendl::standardKeyPitches();
    pitches[60] = 61.5;
    pitches[62] = zendl::unmappedKeyPitch;
    p->replaceTuning(pitches);
    EXPECT_EQ(p->engine.keyPitch[60], 60.0) << "not before a block";

    p->sequencer.steps[0] = zendl::SequenceStep{ { { 60, -1, -1, -1 } }, { { 0.8f, 0, 0, 0 } }, 0.5f, false }.pack();
    p->sequencer.playing = true;
    p.block(64, { noteOn(10, 62) });
    EXPECT_EQ(p->engine.keyPitch[60], 61.5);
    int sounding = 0;
    for (int i = 0; i < zendl::Engine::voiceCount; ++i)
        if (p->engine.voices[(size_t) i].ampStage != 0)
        {
            ++sounding;
            EXPECT_EQ(p->engine.voices[(size_t) i].baseNote, 60) << "the key the tuning leaves out plays nothing";
            EXPECT_EQ(p->engine.soundingPitchOf(i), 61.5);
        }
    EXPECT_EQ(sounding, 1);
}

// ---- tempo sync ----

namespace
{
struct SyncCase
{
    const char* name;
    const char* lfo;   // note values, "off" for none
    const char* delay;
    float knobBpm;
    double hostBpm; // 0: no host report
    double lfoHz;   // expected in the engine
    double delaySeconds;
};

class TempoSync : public ::testing::TestWithParam<SyncCase>
{
};
} // namespace

// A synced knob plays its note value at the engine's tempo (the host's, else the TEMPO knob), within
// the LFO rates the engine keeps and the two seconds the delay line holds; an unsynced one its own value.
TEST_P(TempoSync, TheEnginePlaysTheNoteValueAtTheTempo)
{
    const auto& c = GetParam();
    Player p;
    p.set(i::lfoRate, 7.0f);
    p.set(i::delayTime, 0.6f);
    p.set(i::bpm, c.knobBpm);
    p->lfoSync = zendl::parseNoteValue(c.lfo);
    p->delaySync = zendl::parseNoteValue(c.delay);
    zendl::HostReport tempoOnly;
    tempoOnly.bpm = c.hostBpm;
    p.block(64, {}, c.hostBpm > 0.0 ? &tempoOnly : nullptr);
    EXPECT_NEAR(p->engine.lfoRate, c.lfoHz, 1e-6);
    EXPECT_NEAR(p->engine.delayTime, c.delaySeconds, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TempoSync,
    ::testing::Values(SyncCase{ "Off", "off", "off", 120.0f, 0.0, 7.0, 0.6 },
                      SyncCase{ "QuarterLfoAt120", "1/4", "off", 120.0f, 0.0, 2.0, 0.6 },
                      SyncCase{ "EighthDelayAt120", "off", "1/8", 120.0f, 0.0, 7.0, 0.25 },
                      SyncCase{ "BothOnTheHostsTempo", "1/4", "1/8.", 120.0f, 90.0, 1.5, 0.5 },
                      SyncCase{ "TripletBeyondTheKnobsRange", "1/32t", "1/32t", 300.0f, 0.0, 60.0, 1.0 / 60.0 },
                      SyncCase{ "LongerThanTheLineHolds", "off", "4/1", 120.0f, 0.0, 7.0, 2.0 },
                      SyncCase{ "SlowerThanTheEngineKeeps", "4/1.", "off", 20.0f, 0.0, 0.05, 0.6 },
                      SyncCase{ "FasterThanTheEngineKeeps", "1/32t", "off", 120.0f, 2000.0, 320.0, 0.6 }),
    [](const ::testing::TestParamInfo<SyncCase>& info) { return info.param.name; });

TEST(Performance, ASyncedLfoFollowsATempoChangeFromTheHost)
{
    Player p;
    p->lfoSync = zendl::parseNoteValue("1/4");
    zendl::HostReport tempo;
    tempo.bpm = 120.0;
    p.block(64, {}, &tempo);
    EXPECT_FLOAT_EQ(p->engine.lfoRate, 2.0f);
    tempo.bpm = 90.0;
    p.block(64, {}, &tempo);
    EXPECT_FLOAT_EQ(p->engine.lfoRate, 1.5f);
    p.block(64); // an LV2 host reports only changes: the tempo holds
    EXPECT_FLOAT_EQ(p->engine.lfoRate, 1.5f);
    p->lfoSync = zendl::syncOff;
    p.block(64);
    EXPECT_FLOAT_EQ(p->engine.lfoRate, 1.0f) << "the knob's own rate again";
}

// With the host followed, the synced LFO's phase is where the host's position falls in its cycle at each
// block's start, so a loop plays the same wobble again; not followed, it runs on freely.
TEST(Performance, ASyncedLfoFollowingTheHostIsLockedToItsPosition)
{
    constexpr int blockSize = 480; // a hundredth of a second, a fiftieth of a beat at 120 bpm
    const auto fraction = [](double x) { return x - std::floor(x); };
    // Where the LFO is after a block that starts at `quarters`: a whole note is four beats.
    const auto phaseAfterBlock = [&](double quarters) { return fraction((quarters + blockSize / 24000.0) / 4.0); };

    Player p;
    p->lfoSync = zendl::parseNoteValue("1/1");
    p->followTransport = true;
    for (const double quarters : { 2.5, 2.52, 2.54, 9.75, 2.5, 2.52, -0.5 })
    {
        const auto report = playingAt(quarters);
        p.block(blockSize, { noteOn(0, 60) }, &report);
        EXPECT_NEAR(p->engine.lfoPhase, phaseAfterBlock(quarters), 1e-9) << "at " << quarters;
    }

    // Not followed: the LFO runs freely from the reset, wherever the host is.
    Player free;
    free->lfoSync = zendl::parseNoteValue("1/1");
    for (int k = 1; k <= 3; ++k)
    {
        const auto report = playingAt(2.5 + 3.0 * k);
        free.block(blockSize, {}, &report);
        EXPECT_NEAR(free->engine.lfoPhase, fraction(k * blockSize * 0.5 / 48000.0), 1e-9) << "block " << k;
    }
}

namespace
{
struct LockedRateCase
{
    const char* name;
    const char* lfo;
    double bpm;
    double playedHz; // what the lanes play of it
};

void PrintTo(const LockedRateCase& c, std::ostream* os) { *os << c.name; }

class LockedLfoRate : public ::testing::TestWithParam<LockedRateCase>
{
};
} // namespace

// A synced LFO whose note value lies outside the rates the lanes play runs at the nearest one, and the
// lock to the host keeps to that rate: block after block of a rolling host, the phase moves on as the
// LFO plays, never back to a cycle it does not play.
TEST_P(LockedLfoRate, TheLockAgreesWithTheRatePlayed)
{
    const auto& c = GetParam();
    constexpr int blockSize = 480;
    const double blockQuarters = blockSize / 48000.0 * c.bpm / 60.0;
    const auto fraction = [](double x) { return x - std::floor(x); };

    Player p;
    p->lfoSync = zendl::parseNoteValue(c.lfo);
    p->followTransport = true;
    for (int k = 0; k < 40; ++k)
    {
        const double quarters = 1.0 + k * blockQuarters;
        const auto report = playingAt(quarters, c.bpm);
        p.block(blockSize, { noteOn(0, 60) }, &report);
        ASSERT_NEAR(p->engine.lfoRate, c.playedHz, 1e-4);
        const double seconds = (quarters + blockQuarters) * 60.0 / c.bpm;
        const double expected = fraction(seconds * c.playedHz);
        const double apart = std::abs(p->engine.lfoPhase - expected);
        EXPECT_LT(std::min(apart, 1.0 - apart), 1e-6) << "block " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LockedLfoRate,
                         ::testing::Values(LockedRateCase{ "WithinTheLanes", "1/2", 90.0, 0.75 },
                                           LockedRateCase{ "SlowerThanTheLanesPlay", "4/1.", 60.0, 0.05 },
                                           LockedRateCase{ "FasterThanTheLanesPlay", "1/32t", 2000.0, 320.0 }),
                         [](const ::testing::TestParamInfo<LockedRateCase>& info) { return info.param.name; });

