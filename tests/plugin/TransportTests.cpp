// Following the host's transport: the option's state, the sequence and the arpeggiator on the host's
// sixteenths, and nothing changed while the option is off.

#include "ProcessorFixture.h"

#include <cmath>
#include <limits>

namespace
{
// A host's play head that the test moves by hand.
struct TestPlayHead final : juce::AudioPlayHead
{
    bool playing = true;
    std::optional<double> bpm = 120.0;
    std::optional<double> ppq = 0.0;
    std::optional<std::int64_t> timeInSamples;
    bool silent = false; // no report at all this block, as an LV2 host between transport changes

    juce::Optional<PositionInfo> getPosition() const override
    {
        if (silent)
            return {};
        PositionInfo info;
        info.setIsPlaying(playing);
        if (bpm)
            info.setBpm(*bpm);
        if (ppq)
            info.setPpqPosition(*ppq);
        if (timeInSamples)
            info.setTimeInSamples(*timeInSamples);
        return info;
    }
};

// A processor playing a one-bar sequence of single notes (step k: note 48 + k, rests before
// `firstStep` and on 13) at 120 bpm, with a quick envelope so each step is heard on its own. Until its
// first note nothing in the engine moves that could be heard, so two runs that reach a step the same
// way sound the same from there on.
std::unique_ptr<ZendlProcessor> makeSequencedProcessor(TestPlayHead& head, int blockSize = 512, int firstStep = 0)
{
    auto p = makeProcessor(48000.0, blockSize);
    p->setPlayHead(&head);
    setParameter(*p, "attack", 0.001f);
    setParameter(*p, "release", 0.005f);
    for (int k = 0; k < zendl::StepSequencer::numSteps; ++k)
        p->performance.sequencer.steps[(size_t) k] =
            (k < firstStep || k == 13) ? zendl::emptyStepWord
                                       : zendl::SequenceStep{ { { 48 + k, -1, -1, -1 } }, { { 0.8f, 0, 0, 0 } }, 0.5f, false }.pack();
    return p;
}

// Renders `samples` of the host's timeline from quarter `fromPpq` in blocks of `blockSize`, moving the
// play head along as a host does.
std::vector<float> renderTimeline(ZendlProcessor& p, TestPlayHead& head, double fromPpq, int samples, int blockSize)
{
    std::vector<float> out;
    const double samplesPerQuarter = 48000.0 * 60.0 / *head.bpm;
    auto at = (std::int64_t) std::llround(fromPpq * samplesPerQuarter);
    for (int done = 0; done < samples;)
    {
        const int n = std::min(blockSize, samples - done);
        head.ppq = (double) at / samplesPerQuarter;
        head.timeInSamples = at;
        const auto block = runBlock(p, n);
        out.insert(out.end(), block.begin(), block.end());
        done += n;
        at += n;
    }
    return out;
}

// The first sample from `from` on that is not silent: where a note begins after silence.
int onsetAfter(const std::vector<float>& audio, int from, float threshold = 1e-6f)
{
    for (int i = from; i < (int) audio.size(); ++i)
        if (std::abs(audio[(size_t) i]) > threshold)
            return i;
    return -1;
}

bool anySequenceNote(const ZendlProcessor& p)
{
    return std::any_of(p.performance.sequenceNotes().begin(), p.performance.sequenceNotes().end(), [](bool on) { return on; });
}
} // namespace

TEST(FollowTransportState, SavedOnlyWhenOnAndRestoredOnlyByTheHost)
{
    // The other option off in both instances, so a state holds this one alone.
    auto p = makeProcessor();
    p->performance.highQualityOscillators = false;
    const auto off = stateOf(*p);
    EXPECT_EQ(optionsElement(off), "");

    p->performance.followTransport = true;
    const auto on = stateOf(*p);
    EXPECT_EQ(optionsElement(on), "<OPTIONS followTransport=\"1\"/>");
    juce::MemoryBlock patch;
    p->getPatchData(patch);
    EXPECT_EQ(patch, off) << "a preset keeps the sound only";

    // A host restoring a session sets the option either way; a state saved before it existed is off.
    auto q = makeProcessor();
    q->performance.highQualityOscillators = false;
    q->setStateInformation(on.getData(), (int) on.getSize());
    EXPECT_TRUE(q->performance.followTransport.load());
    EXPECT_EQ(stateOf(*q), on) << "saved again, the same bytes";
    q->setStateInformation(off.getData(), (int) off.getSize());
    EXPECT_FALSE(q->performance.followTransport.load());

    struct Case
    {
        const char* element;
        bool follows;
    };
    for (const auto& c : { Case{ "<OPTIONS followTransport=\"0\"/>", false }, Case{ "<OPTIONS followTransport=\"yes\"/>", false },
                           Case{ "<OPTIONS/>", false }, Case{ "<OPTIONS followTransport=\"1\" other=\"x\"/>", true } })
    {
        SCOPED_TRACE(c.element);
        q->performance.followTransport = !c.follows;
        const auto state = withOptions(off, c.element);
        q->setStateInformation(state.getData(), (int) state.getSize());
        EXPECT_EQ(q->performance.followTransport.load(), c.follows);
        EXPECT_EQ(optionsElement(stateOf(*q)), c.follows ? "<OPTIONS followTransport=\"1\"/>" : "")
            << "the option is written from the instance, never carried along";
    }

    // A preset from the library, INIT PATCH and a refused state leave the instance's option alone.
    q->performance.followTransport = true;
    ASSERT_TRUE(q->loadPatchData(off.getData(), (int) off.getSize(), true));
    EXPECT_TRUE(q->performance.followTransport.load());
    q->performance.followTransport = false;
    ASSERT_TRUE(q->loadPatchData(on.getData(), (int) on.getSize(), true));
    EXPECT_FALSE(q->performance.followTransport.load());
    q->performance.followTransport = true;
    q->initPatch();
    EXPECT_TRUE(q->performance.followTransport.load());
    // A preset chosen from a host's own menu is a state restore too, but it carries a sound only.
    juce::MemoryBlock hostPreset;
    q->getHostPresetData(hostPreset);
    for (const bool follows : { true, false })
    {
        q->performance.followTransport = follows;
        q->setStateInformation(hostPreset.getData(), (int) hostPreset.getSize());
        EXPECT_EQ(q->performance.followTransport.load(), follows);
        EXPECT_EQ(optionsElement(stateOf(*q)), follows ? "<OPTIONS followTransport=\"1\"/>" : "");
    }
    juce::MemoryBlock reloaded;
    q->getPatchData(reloaded);
    EXPECT_EQ(reloaded, off) << "the preset's mark is not kept";
    q->performance.followTransport = true;
    const char junk[] = "not a state";
    q->setStateInformation(junk, (int) sizeof(junk));
    EXPECT_TRUE(q->performance.followTransport.load());
}

// The host starts and stops the sequence; its position picks the step.
TEST(FollowTransport, TheHostStartsAndStopsTheSequenceAtItsPosition)
{
    TestPlayHead head;
    auto p = makeSequencedProcessor(head);
    p->performance.followTransport = true;

    head.playing = false;
    renderTimeline(*p, head, 0.0, 2048, 512);
    EXPECT_FALSE(p->performance.sequencer.playing.load()) << "a host standing still starts nothing";

    head.playing = true;
    renderTimeline(*p, head, 2.5, 512, 512); // sixteenth 10
    EXPECT_TRUE(p->performance.sequencer.playing.load());
    EXPECT_EQ(p->performance.sequencer.playStep.load(), 10);
    EXPECT_TRUE(p->performance.sequenceNotes()[58]);

    head.playing = false;
    renderTimeline(*p, head, 2.6, 512, 512);
    EXPECT_FALSE(p->performance.sequencer.playing.load());
    EXPECT_FALSE(anySequenceNote(*p));
    const auto tail = renderTimeline(*p, head, 2.6, 4800, 512);
    EXPECT_LT(peak(tail, 2400), 1e-4f) << "no voice sounds after its release";

    // PLAY pressed while the host stands still runs the sequence free; a host start takes over.
    p->performance.sequencer.playing = true;
    renderTimeline(*p, head, 2.6, 512, 512);
    EXPECT_EQ(p->performance.sequencer.playStep.load(), 0);
    head.playing = true;
    renderTimeline(*p, head, 1.75, 512, 512); // sixteenth 7
    EXPECT_EQ(p->performance.sequencer.playStep.load(), 7);

    // Without a position, or with the option off, the host's transport changes nothing.
    head.playing = false;
    renderTimeline(*p, head, 0.0, 512, 512);
    head.playing = true;
    head.ppq.reset();
    runBlock(*p, 512);
    EXPECT_FALSE(p->performance.sequencer.playing.load());
    p->performance.followTransport = false;
    renderTimeline(*p, head, 1.0, 512, 512);
    EXPECT_FALSE(p->performance.sequencer.playing.load());
}

// A start at quarter 2.25 sounds the sequence from step 9 on as a run from bar 1 does, sample for
// sample at the same host samples, in any block size.
TEST(FollowTransport, NotesLandOnTheSameHostSamplesWhereverPlayStarts)
{
    const int length = 4 * 24000;
    const int start = (int) (2.25 * 24000);
    TestPlayHead head;
    auto fromBarOne = makeSequencedProcessor(head, 512, 9);
    fromBarOne->performance.followTransport = true;
    const auto reference = renderTimeline(*fromBarOne, head, 0.0, length, 512);
    const std::vector<float> fromStep9(reference.begin() + start, reference.end());
    ASSERT_GT(peak(fromStep9), 0.05f);
    ASSERT_EQ(peak(std::vector<float>(reference.begin(), reference.begin() + start)), 0.0f);

    for (const auto startQuarters : { 2.25, 1.1 })
        for (const int blockSize : { 1, 37, 512, 4096 })
        {
            SCOPED_TRACE(juce::String(startQuarters) + " in blocks of " + juce::String(blockSize));
            TestPlayHead lateHead;
            auto late = makeSequencedProcessor(lateHead, blockSize, 9);
            late->performance.followTransport = true;
            const int from = (int) (startQuarters * 24000);
            const auto audio = renderTimeline(*late, lateHead, startQuarters, length - from, blockSize);
            EXPECT_EQ(std::vector<float>(audio.begin() + (start - from), audio.end()), fromStep9);
        }
}

// A loop from quarter 1 to quarter 3, its notes dying away before its end, replays its first pass
// sample for sample.
TEST(FollowTransport, ALoopJumpReplaysTheSameSamples)
{
    TestPlayHead head;
    auto p = makeSequencedProcessor(head, 500, 4);
    p->performance.followTransport = true;
    for (int k = 10; k < zendl::StepSequencer::numSteps; ++k)
        p->performance.sequencer.steps[(size_t) k] = zendl::emptyStepWord;
    renderTimeline(*p, head, 0.0, 24000, 500);
    const auto firstPass = renderTimeline(*p, head, 1.0, 48000, 500);
    const auto secondPass = renderTimeline(*p, head, 1.0, 48000, 500);
    ASSERT_GT(peak(firstPass), 0.05f);
    EXPECT_EQ(secondPass, firstPass);
}

// The arpeggiator's steps fall on the host's sixteenths: a key pressed mid-sixteenth waits for the
// next one, and after a locate the next step is again on the grid.
TEST(FollowTransport, TheArpeggiatorStepsOnTheHostsSixteenths)
{
    TestPlayHead head;
    auto p = makeProcessor();
    p->setPlayHead(&head);
    p->performance.followTransport = true;
    setParameter(*p, "voiceMode", 7.0f); // Arp
    setParameter(*p, "attack", 0.001f);
    setParameter(*p, "release", 0.005f);
    setParameter(*p, "gate", 0.5f);

    const double start = 0.3; // quarters: 1.2 sixteenths, the next begins 0.8 * 6000 samples later
    head.ppq = start;
    head.timeInSamples = (std::int64_t) (start * 24000);
    const auto first = runBlock(*p, 16384, { { 100, juce::MidiMessage::noteOn(1, 60, 0.8f) },
                                             { 101, juce::MidiMessage::noteOn(1, 64, 0.8f) } });
    // A voice is heard a couple of samples after it starts (its first samples rise from zero), and the
    // latency the instance reports later, which a host makes up for.
    const int heard = onsetAfter(first, 0);
    const int latency = p->getLatencySamples();
    EXPECT_GE(heard - latency, 4800) << "the first step waits for the next sixteenth";
    EXPECT_LT(heard - latency, 4804);
    EXPECT_EQ(onsetAfter(first, heard + 3500), heard + 6000) << "and the next one comes a sixteenth later";

    // A locate to the middle of a sixteenth: the next arpeggio step is on the new grid.
    head.ppq = 10.1; // sixteenth 40.4
    head.timeInSamples = (std::int64_t) (10.1 * 24000);
    const auto located = runBlock(*p, 8192);
    EXPECT_EQ(onsetAfter(located, 3500), 3600 + (heard - 4800)) << "the same latency as before";
}

// With the option off, a host's transport (playing, positions jumping about) changes no sample.
TEST(FollowTransport, OffTheHostsTransportChangesNothing)
{
    TestPlayHead still;
    still.playing = false;
    still.ppq.reset();
    TestPlayHead rolling;
    auto a = makeSequencedProcessor(still);
    auto b = makeSequencedProcessor(rolling);
    a->performance.sequencer.playing = true;
    b->performance.sequencer.playing = true;
    for (int block = 0; block < 100; ++block)
    {
        rolling.ppq = block * 7.31;
        rolling.timeInSamples = block * 1000;
        const std::vector<TimedMessage> notes = { { 17, juce::MidiMessage::noteOn(1, 70 + block % 5, 0.7f) } };
        ASSERT_EQ(runBlock(*a, 480, block % 9 == 0 ? notes : std::vector<TimedMessage>{}),
                  runBlock(*b, 480, block % 9 == 0 ? notes : std::vector<TimedMessage>{}))
            << "block " << block;
    }
}

// Nonsense from a host: positions and tempos anywhere, jumping every block, under a synced LFO and
// delay. The sequence stays in its steps, the sound finite, nothing allocates, and a stop lets every
// note go.
TEST(FollowTransport, NonsenseFromTheHostNeverHangsANote)
{
    TestPlayHead head;
    auto p = makeSequencedProcessor(head, 256);
    p->performance.followTransport = true;
    p->performance.lfoSync = zendl::parseNoteValue("1/8t");
    p->performance.delaySync = zendl::parseNoteValue("1/16.");
    setParameter(*p, "voiceMode", 7.0f); // Arp
    setParameter(*p, "lfoDepth", 1.0f);
    setParameter(*p, "delayMix", 0.5f);
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const double positions[] = { -1.0e300, -3.3, 0.0, 1.0e12, nan, inf, -inf, 7.999999999, 12345.678 };
    const double tempos[] = { 0.0, -120.0, nan, inf, 1.0e-9, 5000.0, 120.0 };
    std::uint32_t seed = 99;
    juce::AudioBuffer<float> buffer(2, 256);
    juce::MidiBuffer midi;
    midi.ensureSize(1024);
    long allocated = 0;
    for (int block = 0; block < 600; ++block)
    {
        seed = seed * 1664525u + 1013904223u;
        head.ppq = positions[(seed >> 4) % std::size(positions)];
        head.bpm = tempos[(seed >> 12) % std::size(tempos)];
        head.timeInSamples = (std::int64_t) (seed >> 3) - 100000;
        midi.clear();
        if (block % 11 == 0)
            midi.addEvent(juce::MidiMessage::noteOn(1, 60 + block % 12, 0.8f), 5);
        if (block % 11 == 6)
            midi.addEvent(juce::MidiMessage::noteOff(1, 60 + (block - 6) % 12), 9);
        allocations::start();
        p->processBlock(buffer, midi);
        allocated += allocations::stop();
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            ASSERT_TRUE(std::isfinite(buffer.getSample(0, i)));
        const int step = p->performance.sequencer.playStep.load();
        ASSERT_TRUE(step >= -1 && step < zendl::StepSequencer::numSteps);
    }
    EXPECT_EQ(allocated, 0);
    head.playing = false;
    head.bpm = 120.0;
    runBlock(*p, 256, { { 0, juce::MidiMessage::allNotesOff(1) } });
    EXPECT_FALSE(anySequenceNote(*p));
    const auto tail = renderTimeline(*p, head, 0.0, 48000 * 3, 512);
    EXPECT_LT(peak(tail, 48000 * 2), 1e-4f);
}

// A host that says where it is only when that changes (LV2 hosts report the transport this way): the
// last report carries on, moved along by the blocks between, and the sequence plays the samples of a
// host that reports every block. A new report replaces it: a stop lets go at once.
TEST(FollowTransport, AHostReportingOnlyChangesIsCarriedOnBetweenItsReports)
{
    TestPlayHead everyBlock, onlyChanges;
    auto reference = makeSequencedProcessor(everyBlock, 256);
    auto carried = makeSequencedProcessor(onlyChanges, 256);
    reference->performance.followTransport = true;
    carried->performance.followTransport = true;

    constexpr int total = 256 * 188; // about a second, in whole blocks
    const auto expected = renderTimeline(*reference, everyBlock, 0.75, total, 256);
    std::vector<float> got;
    const double samplesPerQuarter = 24000.0;
    for (int done = 0; done < total; done += 256)
    {
        // Only the first block, where the transport starts, says where it is.
        onlyChanges.silent = done > 0;
        onlyChanges.ppq = 0.75 + done / samplesPerQuarter;
        onlyChanges.timeInSamples = (std::int64_t) (0.75 * samplesPerQuarter) + done;
        const auto block = runBlock(*carried, 256);
        got.insert(got.end(), block.begin(), block.end());
    }
    ASSERT_GT(peak(expected, 0), 0.05f);
    EXPECT_EQ(got, expected);

    onlyChanges.silent = false;
    onlyChanges.playing = false;
    runBlock(*carried, 256);
    EXPECT_FALSE(carried->performance.sequencer.playing.load()) << "a stop reported once stops it";
    onlyChanges.silent = true;
    runBlock(*carried, 256);
    EXPECT_FALSE(carried->performance.sequencer.playing.load()) << "and it stays stopped between reports";
}
