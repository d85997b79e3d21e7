#include "ProcessorFixture.h"

#include <thread>

// The audio callback: MIDI routing, the HOLD latch, requests from the editor, buses and real-time
// safety.

namespace
{
TimedMessage on(int sample, int note, int channel = 1, float velocity = 0.8f)
{
    return { sample, juce::MidiMessage::noteOn(channel, note, velocity) };
}
TimedMessage off(int sample, int note, int channel = 1) { return { sample, juce::MidiMessage::noteOff(channel, note) }; }
TimedMessage cc(int sample, int controller, int value, int channel = 1)
{
    return { sample, juce::MidiMessage::controllerEvent(channel, controller, value) };
}
} // namespace

// In either quality: a note is heard from its own sample, plus exactly the latency the instance reports (which
// a host makes up for).
TEST(Processor, SilentWithoutMidiAndANoteSoundsFromItsOwnSample)
{
    for (const bool highQuality : { false, true })
    {
        SCOPED_TRACE(highQuality ? "high-quality oscillators" : "standard oscillators");
        auto p = makeProcessor();
        p->setHighQualityOscillators(highQuality);
        EXPECT_EQ(peak(runBlock(*p, 512)), 0.0f);

        const int heard = 100 + p->getLatencySamples();
        const auto out = runBlock(*p, 512, { on(100, 60) });
        for (int i = 0; i < heard; ++i)
            ASSERT_EQ(out[(size_t) i], 0.0f) << i;
        EXPECT_NE(out[(size_t) heard + 1], 0.0f);
        EXPECT_GT(peak(out), 0.001f);
    }
}

// The engine renders whole stretches between events; where the host cuts its blocks must not show.
TEST(Processor, TheHostsBlockSizeDoesNotChangeTheSound)
{
    // Events at odd samples, some in the same sample, across block boundaries of every size below.
    const std::vector<TimedMessage> performance = {
        on(0, 48), on(0, 55), on(333, 60), { 700, juce::MidiMessage::pitchWheel(1, 12000) }, cc(701, 64, 127),
        off(900, 55), on(901, 64), off(1500, 48), off(1500, 60), cc(2047, 64, 0), on(2048, 67), off(3000, 67),
    };
    constexpr int length = 4096;
    std::vector<std::vector<float>> renders;
    for (int blockSize : { 1, 37, 256, 1024 })
    {
        auto p = makeProcessor(48000.0, blockSize);
        setParameter(*p, "delayMix", 0.4f);
        setParameter(*p, "delayTime", 0.005f);
        std::vector<float> out;
        for (int start = 0; start < length; start += blockSize)
        {
            const int n = std::min(blockSize, length - start);
            std::vector<TimedMessage> events;
            for (const auto& e : performance)
                if (e.sample >= start && e.sample < start + n)
                    events.push_back({ e.sample - start, e.message });
            const auto block = runBlock(*p, n, events);
            out.insert(out.end(), block.begin(), block.end());
        }
        renders.push_back(out);
    }
    EXPECT_GT(peak(renders[0]), 0.01f);
    for (std::size_t r = 1; r < renders.size(); ++r)
        for (int i = 0; i < length; ++i)
            ASSERT_EQ(renders[r][(std::size_t) i], renders[0][(std::size_t) i]) << "render " << r << ", sample " << i;
}

// While the step sequencer plays, the engine renders stretches between its steps and gate ends, and
// between the every-32nd-sample updates of gliding motion. Where the host cuts its blocks must not
// show: motion's grid counts from the sequencer's start, so blocks that are no multiple of 32 (and
// start between two of its points) play the same samples as any other size.
TEST(Processor, TheStepSequencersStretchesDoNotChangeTheSound)
{
    for (const bool motion : { false, true })
    {
        constexpr int length = 12000;
        std::vector<std::vector<float>> renders;
        for (int blockSize : { 1, 37, 256, 333, 1024, 4096 })
        {
            auto p = makeProcessor(48000.0, blockSize);
            setParameter(*p, "bpm", 300.0f); // a step every 2,400 samples
            setParameter(*p, "motionEnabled", motion ? 1.0f : 0.0f);
            setParameter(*p, "motionSmooth", 1.0f);
            using Step = zendl::SequenceStep;
            p->performance.sequencer.steps[0] = Step{ { { 48, 55, -1, -1 } }, { { 1.0f, 0.6f, 0, 0 } }, 0.3f, false }.pack();
            p->performance.sequencer.steps[1] = Step{ { { 60, -1, -1, -1 } }, { { 0.8f, 0, 0, 0 } }, 0.75f, false }.pack();
            p->performance.sequencer.steps[3] = Step{ { { 67, 71, 74, -1 } }, { { 0.5f, 0.7f, 0.9f, 0 } }, 0.55f, false }.pack();
            p->performance.sequencer.steps[4] = Step{ { { 43, -1, -1, -1 } }, { { 1.0f, 0, 0, 0 } }, 1.0f, true }.pack();
            for (int s = 0; s < zendl::MotionSequencer::numSteps; ++s)
                p->performance.motion.record(zendl::index::cutoff, s, s % 2 == 0 ? 0.2f : 0.8f, 0.0f);
            p->performance.sequencer.playing = true;
            std::vector<float> out;
            for (int start = 0; start < length; start += blockSize)
            {
                const auto block = runBlock(*p, std::min(blockSize, length - start));
                out.insert(out.end(), block.begin(), block.end());
            }
            renders.push_back(out);
        }
        EXPECT_GT(peak(renders[0]), 0.01f);
        for (std::size_t r = 1; r < renders.size(); ++r)
            for (int i = 0; i < length; ++i)
                ASSERT_EQ(renders[r][(std::size_t) i], renders[0][(std::size_t) i])
                    << (motion ? "motion, " : "") << "render " << r << ", sample " << i;
    }
}

TEST(Processor, EveryOutputChannelCarriesTheSameSignal)
{
    auto p = makeProcessor();
    juce::AudioBuffer<float> buffer(2, 1024);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 57, 1.0f), 0);
    p->processBlock(buffer, midi);
    for (int i = 0; i < 1024; ++i)
        ASSERT_EQ(buffer.getSample(0, i), buffer.getSample(1, i));
}

// A reset discards the block's MIDI and the on-screen keyboard's pending events whatever the size of
// the block that takes it: VST3 hosts send blocks of no samples to deliver parameter changes.
class ProcessorResetBlock : public ::testing::TestWithParam<int>
{
};

TEST_P(ProcessorResetBlock, DiscardsThatBlocksMidiIncludingTheOnScreenKeyboard)
{
    const int blockSize = GetParam();
    auto p = makeProcessor();
    runBlock(*p, 64);
    p->keyboardState.noteOn(1, 62, 1.0f);
    // The keyboard spreads its events over the next block by their millisecond stamps; the reset's
    // release comes a little after the key, as it does when a player's click precedes a patch load.
    const auto pressed = juce::Time::getMillisecondCounter();
    while (juce::Time::getMillisecondCounter() < pressed + 2)
        std::this_thread::yield();
    p->performance.resetRequested = true;
    const auto first = runBlock(*p, blockSize, { on(0, 60) });
    EXPECT_FALSE(p->keyboardState.isNoteOn(1, 62));
    const auto next = runBlock(*p, 256);
    EXPECT_EQ(peak(first), 0.0f);
    EXPECT_EQ(peak(next), 0.0f);
    EXPECT_EQ(p->performance.engine.heldCount, 0);

    runBlock(*p, 64, { on(0, 60) });
    EXPECT_TRUE(voiceHoldsKey(*p, 60));
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, ProcessorResetBlock, ::testing::Values(0, 1, 16, 256));

// A MIDI flood larger than the reserved buffer is cut, but the releases in the cut part still
// happen: a note the host let go must not keep sounding.
struct FloodCase
{
    const char* name;
    std::vector<TimedMessage> before; // in the block before the flood
    std::vector<TimedMessage> after;  // behind the flood, in its block
};

class ProcessorMidiFlood : public ::testing::TestWithParam<FloodCase>
{
};

TEST_P(ProcessorMidiFlood, ReleasesBehindTheCutStillHappen)
{
    const auto& c = GetParam();
    auto p = makeProcessor(48000.0, 256);
    runBlock(*p, 256, c.before);
    ASSERT_TRUE(noteSustains(*p, 60));

    std::vector<TimedMessage> flood;
    for (int n = 0; n < 20000; ++n)
        flood.push_back({ n % 100, juce::MidiMessage::controllerEvent(2, 7, n % 128) }); // steals no voice
    flood.insert(flood.end(), c.after.begin(), c.after.end());
    runBlock(*p, 256, flood);
    runBlock(*p, 256);
    EXPECT_FALSE(voiceHoldsKey(*p, 60));
    EXPECT_FALSE(p->performance.keysDown()[0][60]);
    EXPECT_FALSE(p->performance.engine.sustainPedal[0]);
    EXPECT_FALSE(noteSustains(*p, 60));
}

INSTANTIATE_TEST_SUITE_P(
    Releases, ProcessorMidiFlood,
    ::testing::Values(FloodCase{ "NoteOff", { on(0, 60) }, { off(150, 60) } },
                      FloodCase{ "VelocityZeroNoteOn", { on(0, 60) }, { on(150, 60, 1, 0.0f) } },
                      FloodCase{ "AllNotesOff", { on(0, 60) }, { cc(150, 123, 0) } },
                      FloodCase{ "SustainOff", { on(0, 60), cc(1, 64, 127), off(2, 60) }, { cc(150, 64, 0) } }),
    [](const auto& test) { return std::string(test.param.name); });

TEST(Processor, StateRestoredWhilePreparingDoesNotEatTheFirstNotes)
{
    // Hosts restore the state during preparation; the first block's notes must still play.
    auto p = makeProcessor();
    juce::MemoryBlock state;
    p->getStateInformation(state);
    p->prepareToPlay(48000.0, 512);
    ASSERT_TRUE(p->loadPatchData(state.getData(), (int) state.getSize(), true));
    runBlock(*p, 64, { on(0, 60) });
    EXPECT_FALSE(p->performance.resetRequested.load());
    EXPECT_TRUE(voiceHoldsKey(*p, 60));
    runBlock(*p, 64);
    EXPECT_TRUE(voiceHoldsKey(*p, 60));
}

TEST(Processor, KeyboardEventsWaitThroughABlockOfNoSamples)
{
    auto p = makeProcessor();
    p->keyboardState.noteOn(1, 65, 1.0f);
    runBlock(*p, 0);
    runBlock(*p, 64);
    EXPECT_TRUE(voiceHoldsKey(*p, 65));
}

TEST(Processor, OnScreenKeyboardNotesArePlayed)
{
    auto p = makeProcessor();
    p->keyboardState.noteOn(1, 67, 0.9f);
    runBlock(*p, 128);
    EXPECT_TRUE(voiceHoldsKey(*p, 67));
    p->keyboardState.noteOff(1, 67, 0.0f);
    runBlock(*p, 128);
    EXPECT_FALSE(voiceHoldsKey(*p, 67));
}

TEST(Processor, BusLayouts)
{
    ZendlProcessor p;
    auto layout = [](juce::AudioChannelSet in, juce::AudioChannelSet out) {
        juce::AudioProcessor::BusesLayout l;
        if (!in.isDisabled())
            l.inputBuses.add(in);
        l.outputBuses.add(out);
        return l;
    };
    EXPECT_TRUE(p.isBusesLayoutSupported(layout({}, juce::AudioChannelSet::stereo())));
    EXPECT_TRUE(p.isBusesLayoutSupported(layout({}, juce::AudioChannelSet::mono())));
    EXPECT_FALSE(p.isBusesLayoutSupported(layout({}, juce::AudioChannelSet::create5point1())));
    EXPECT_FALSE(p.isBusesLayoutSupported(layout(juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo())));
    EXPECT_EQ(p.getBusCount(true), 0);
    EXPECT_EQ(p.getBus(false, 0)->getName(), "Output");
    EXPECT_EQ(p.getTailLengthSeconds(), 120.0);
    EXPECT_EQ(p.getProgramName(0), "Init");
}

TEST(Processor, MonoOutputReceivesTheSignal)
{
    auto p = makeProcessor();
    const auto out = runBlock(*p, 512, { on(0, 60) }, 1);
    EXPECT_GT(peak(out), 0.001f);
}

TEST(Processor, ProcessBlockNeverAllocates)
{
    auto p = makeProcessor(48000.0, 256);
    ASSERT_EQ(p->performance.engine.lanePath, zendl::LanePath::widest) << "the vectorised path is the one counted";
    juce::AudioBuffer<float> buffer(2, 256);
    juce::MidiBuffer midi;
    midi.ensureSize(4096);

    setParameter(*p, "delayMix", 0.5f);
    setParameter(*p, "delayRouting", 2.0f);
    setParameter(*p, "delayHighPass", 300.0f);
    p->performance.sequencer.steps[0] = zendl::SequenceStep{ { { 48, 55, -1, -1 } }, { { 1.0f, 0.5f, 0, 0 } }, 0.5f, false }.pack();
    p->performance.sequencer.playing = true;
    p->performance.sequencer.recording = true;

    long total = 0;
    for (int block = 0; block < 400; ++block)
    {
        midi.clear();
        if (block % 7 == 0)
            midi.addEvent(juce::MidiMessage::noteOn(1 + block % 3, 50 + block % 20, 0.7f), block % 256);
        if (block % 7 == 3)
            midi.addEvent(juce::MidiMessage::noteOff(1 + (block - 3) % 3, 50 + (block - 3) % 20), 10);
        if (block % 50 == 10)
            midi.addEvent(juce::MidiMessage::pitchWheel(1, 12000), 0);
        if (block % 50 == 20)
        {
            const juce::uint8 sysex[] = { 0x7d, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b };
            midi.addEvent(juce::MidiMessage::createSysExMessage(sysex, (int) sizeof(sysex)), 3);
        }
        if (block % 5 == 1) // bound controllers (a switch among them) on any channel, and unbound ones
            for (const int controller : { 74, 71, 29, 106, 3, 121 })
                midi.addEvent(juce::MidiMessage::controllerEvent(1 + block % 16, controller, (block * 13) % 128),
                              (block * 7) % 256);
        if (block % 9 == 0)
            p->keyboardState.noteOn(1, 72 + block % 5, 0.8f);
        if (block % 9 == 4)
            p->keyboardState.noteOff(1, 72 + (block - 4) % 5, 0.0f);
        if (block == 100)
            setParameter(*p, "voiceMode", 3.0f + 0.0f); // unison
        if (block == 150)
            setParameter(*p, "voiceMode", 7.0f); // arpeggiator
        if (block == 200)
            setParameter(*p, "cutoff", 900.0f); // recorded as motion
        if (block == 250)
            p->performance.motionEraseRequest = ~std::uint64_t{ 0 };
        if (block == 300)
            p->performance.resetRequested = true;
        if (block == 350) // more events than the reserved space holds, with on-screen keys queued
        {
            for (int n = 0; n < 20000; ++n)
                midi.addEvent(juce::MidiMessage::noteOn(1, n % 128, 0.5f), n % 256);
            p->keyboardState.noteOn(1, 90, 0.8f);
        }
        if (block == 360) // a flood of controllers, cut short as the flood of notes is
            for (int n = 0; n < 20000; ++n)
                midi.addEvent(juce::MidiMessage::controllerEvent(1 + n % 16, 74, n % 128), n % 256);

        allocations::start();
        p->processBlock(buffer, midi);
        total += allocations::stop();
        // The message thread hands the controllers to the host between blocks, as its timer would.
        p->handOver.serviceControllers(block * 5.0);
    }
    EXPECT_EQ(total, 0);
}

// The keyboard state follows the host's notes, so a reset taken while the host holds many of them
// lifts many keys at once; that must not queue (and allocate) anything on the audio thread.
TEST(Processor, ResetWithManyHeldNotesDoesNotAllocate)
{
    auto p = makeProcessor(48000.0, 256);
    juce::AudioBuffer<float> buffer(2, 256);
    juce::MidiBuffer midi;
    for (int channel = 1; channel <= 16; ++channel)
        for (int note = 30; note < 90; ++note)
            midi.addEvent(juce::MidiMessage::noteOn(channel, note, 0.5f), note - 30);
    p->processBlock(buffer, midi);
    ASSERT_TRUE(p->keyboardState.isNoteOn(16, 89));

    midi.clear();
    p->performance.resetRequested = true;
    allocations::start();
    p->processBlock(buffer, midi);
    const long counted = allocations::stop();
    EXPECT_EQ(counted, 0);
    EXPECT_FALSE(p->keyboardState.isNoteOn(16, 89));
    EXPECT_EQ(peak(runBlock(*p, 256)), 0.0f) << "no key comes back";
}
