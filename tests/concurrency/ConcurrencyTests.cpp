// The message thread and the audio thread share the processor through atomics and the parameter
// state only. Built with ThreadSanitizer: any data race between them fails the run.

#include "plugin/PluginProcessor.h"
#include "window/ZendlEditor.h"

#include "../ScopedHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
struct AudioThread
{
    ZendlProcessor& processor;
    int blockSize;
    std::atomic<bool> stop{ false };
    std::atomic<long> blocks{ 0 };
    std::thread thread;

    AudioThread(ZendlProcessor& p, int size) : processor(p), blockSize(size)
    {
        thread = std::thread([this] {
            juce::AudioBuffer<float> buffer(2, blockSize);
            juce::MidiBuffer midi;
            midi.ensureSize(1024);
            for (long n = 0; !stop.load(); ++n)
            {
                midi.clear();
                if (n % 5 == 0)
                    midi.addEvent(juce::MidiMessage::noteOn(1, 48 + (int) (n % 24), 0.8f), 0);
                if (n % 5 == 3)
                    midi.addEvent(juce::MidiMessage::noteOff(1, 48 + (int) ((n - 3) % 24)), blockSize / 2);
                processor.processBlock(buffer, midi);
                for (int i = 0; i < blockSize; ++i)
                    if (!std::isfinite(buffer.getSample(0, i)))
                        ADD_FAILURE() << "non-finite sample";
                blocks.fetch_add(1);
            }
        });
    }

    void waitForBlocks(long count)
    {
        const long target = blocks.load() + count;
        while (blocks.load() < target)
            std::this_thread::yield();
    }

    ~AudioThread()
    {
        stop = true;
        thread.join();
    }
};

std::unique_ptr<ZendlProcessor> prepared(int blockSize)
{
    auto p = std::make_unique<ZendlProcessor>();
    p->setPlayConfigDetails(0, 2, 48000.0, blockSize);
    p->prepareToPlay(48000.0, blockSize);
    return p;
}
} // namespace

TEST(Concurrency, PatchesLoadAndSaveWhileAudioRuns)
{
    juce::ScopedJuceInitialiser_GUI juce;
    auto p = prepared(64);

    // Two different patches to swap between: one with a sequence and motion, one plain.
    p->performance.sequencer.steps[0] = zendl::SequenceStep{ { { 60, 64, -1, -1 } }, { { 1.0f, 0.7f, 0, 0 } }, 0.5f, true }.pack();
    p->performance.motion.record(10, 0, 0.2f, 0.6f);
    p->performance.motion.record(3, 4, 0.9f, 0.1f);
    juce::MemoryBlock busy, plain;
    p->getStateInformation(busy);
    p->initPatch();
    p->getStateInformation(plain);

    AudioThread audio(*p, 64);
    juce::Random random(1);
    for (int round = 0; round < 200; ++round)
    {
        const auto& blob = round % 2 == 0 ? busy : plain;
        ASSERT_TRUE(p->loadPatchData(blob.getData(), (int) blob.getSize(), true));
        p->performance.sequencer.playing = true;
        p->performance.sequencer.recording = round % 3 == 0;
        p->performance.hold = round % 4 == 0;
        p->performance.pitchLever = random.nextFloat() * 2.0f - 1.0f;
        p->performance.motionEraseRequest.fetch_or(round % 7 == 0 ? 1ull << 3 : 0);
        juce::MemoryBlock saved;
        p->getStateInformation(saved);
        ASSERT_TRUE(p->loadPatchData(saved.getData(), (int) saved.getSize(), false));
        if (round % 10 == 0)
            p->performance.clearSequenceRequested = true;
        audio.waitForBlocks(2);
    }
}

TEST(Concurrency, EveryParameterMovesWhileAudioRendersSmallBlocks)
{
    juce::ScopedJuceInitialiser_GUI juce;
    auto p = prepared(32);
    p->performance.sequencer.playing = true;
    p->performance.sequencer.recording = true;

    AudioThread audio(*p, 32);
    juce::Random random(2);
    for (int round = 0; round < 100; ++round)
    {
        for (auto* parameter : p->parameterObjects)
        {
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost(random.nextFloat());
            parameter->endChangeGesture();
        }
        for (const auto& value : p->performance.effectiveValues)
            ASSERT_TRUE(std::isfinite(value.load()));
        p->performance.motionErased.exchange(0);
        audio.waitForBlocks(1);
    }
}

// A patch loaded while the sequencer records knob motion: the audio thread claims slots for the knobs
// the load itself moves while the load replaces the slots. Afterwards the slots must hold exactly the
// patch's tracks (never a parameter twice, which would make the saved state unloadable).
TEST(Concurrency, PatchLoadDuringMotionRecordingKeepsExactlyThePatchsTracks)
{
    juce::ScopedJuceInitialiser_GUI juce;
    auto p = prepared(16);
    p->performance.motion.record(10, 0, 0.2f, 0.6f);
    p->performance.motion.record(3, 4, 0.9f, 0.1f);
    juce::MemoryBlock patch;
    p->getStateInformation(patch);

    AudioThread audio(*p, 16);
    juce::Random random(3);
    for (int round = 0; round < 300; ++round)
    {
        p->performance.sequencer.playing = true;
        p->performance.sequencer.recording = true;
        for (int i : { 3, 10, 11, 2, 23 })
            p->parameterObjects[(size_t) i]->setValueNotifyingHost(random.nextFloat());
        audio.waitForBlocks(1 + round % 2);
        ASSERT_TRUE(p->loadPatchData(patch.getData(), (int) patch.getSize(), true));

        std::vector<int> live;
        for (int slot = 0; slot < zendl::MotionSequencer::numSlots; ++slot)
            if (p->performance.motion.liveParameter(slot) >= 0)
                live.push_back(p->performance.motion.liveParameter(slot));
        ASSERT_EQ(live, (std::vector<int>{ 10, 3 })) << "round " << round;
        juce::MemoryBlock saved;
        p->getStateInformation(saved);
        ASSERT_TRUE(p->loadPatchData(saved.getData(), (int) saved.getSize(), false));
    }
}

// Hosts open and close the window at will while audio runs, and automate parameters from threads of
// their own while it is open. The editor touches its components on the message thread only (the
// attachments bring the host's changes there) and the processor only through its atomics.
TEST(Concurrency, WindowOpensAndClosesWhileAudioRunsAndTheHostAutomates)
{
    juce::ScopedJuceInitialiser_GUI juce;
    auto p = prepared(64);
    p->performance.sequencer.steps[0] = zendl::SequenceStep{ { { 60, 64, -1, -1 } }, { { 1.0f, 0.7f, 0, 0 } }, 0.5f, false }.pack();
    p->performance.motion.record(10, 0, 0.2f, 0.6f);
    p->performance.sequencer.playing = true;

    AudioThread audio(*p, 64);
    std::atomic<bool> stopHost{ false };
    std::thread host([&] {
        juce::Random random(4);
        while (!stopHost.load())
        {
            auto* parameter = p->parameterObjects[(size_t) random.nextInt(zendl::numControls)];
            parameter->setValueNotifyingHost(random.nextFloat());
            std::this_thread::yield();
        }
    });

    for (int round = 0; round < 12; ++round)
    {
        auto editor = std::make_unique<ZendlEditor>(*p);
        editor->setSize(1080 + 40 * round, 810);
        for (int tick = 0; tick < 5; ++tick)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
            editor->refresh();
            juce::Image image(juce::Image::ARGB, 200, 150, true);
            juce::Graphics g(image);
            editor->paintEntireComponent(g, false);
        }
        if (round % 3 == 0)
            editor->setMotionEraseMode(true);
        editor->lever.setValue(0.5, juce::sendNotificationSync);
        audio.waitForBlocks(1);
        editor.reset();
        EXPECT_FALSE(p->performance.motionEraseMode.load());
        EXPECT_EQ(p->performance.pitchLever.load(), 0.0f);
    }
    stopHost = true;
    host.join();
}

// Controllers move parameters on the audio thread while the message thread hands them to the host,
// the host automates the same parameters, learning binds, and the map is forgotten and reset.
TEST(Concurrency, ControllersMoveParametersWhileTheHostIsToldAndTheMapChanges)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const ScopedHome home;
    auto p = prepared(64);
    std::atomic<bool> stop{ false };
    std::atomic<long> blocks{ 0 };
    std::thread audio([&] {
        juce::AudioBuffer<float> buffer(2, 64);
        juce::MidiBuffer midi;
        midi.ensureSize(1024);
        for (long n = 0; !stop.load(); ++n)
        {
            midi.clear();
            const int value = (int) (n % 128);
            midi.addEvent(juce::MidiMessage::controllerEvent(1 + (int) (n % 16), 74, value), (int) (n % 64));
            midi.addEvent(juce::MidiMessage::controllerEvent(1, 29, 127 - value), 10);
            midi.addEvent(juce::MidiMessage::controllerEvent(2, 3, value), 20);
            midi.addEvent(juce::MidiMessage::controllerEvent(3, 71, value), 30);
            if (n % 5 == 0)
                midi.addEvent(juce::MidiMessage::noteOn(1, 48 + (int) (n % 24), 0.8f), 0);
            p->processBlock(buffer, midi);
            blocks.fetch_add(1);
        }
    });

    auto* cutoff = p->parameters.getParameter("cutoff");
    auto* resonance = p->parameters.getParameter("resonance");
    for (int round = 0; round < 300; ++round)
    {
        p->handOver.serviceControllers(round * 7.0);
        if (round % 30 == 0)
            p->learning.startLearning();
        if (round % 30 == 10)
        {
            resonance->beginChangeGesture();
            resonance->endChangeGesture();
        }
        if (round % 100 == 50)
            p->learning.forgetController(74);
        if (round % 100 == 80)
            p->learning.resetControllers();
        if (round % 7 == 0)
            cutoff->setValueNotifyingHost((float) (round % 10) / 10.0f);
        const long target = blocks.load() + 2;
        while (blocks.load() < target)
            std::this_thread::yield();
    }
    stop = true;
    audio.join();

    p->handOver.serviceControllers(10000.0);
    std::array<int, zendl::numControls> controllersOf{};
    for (int c = 0; c < zendl::ControllerMap::numControllers; ++c)
    {
        const int parameter = p->performance.controllers.map.parameterFor(c);
        if (parameter == zendl::ControllerMap::none)
            continue;
        EXPECT_TRUE(zendl::ControllerMap::isBindable(c)) << "CC " << c;
        ASSERT_GE(parameter, 0);
        ASSERT_LT(parameter, zendl::numControls);
        EXPECT_EQ(++controllersOf[(size_t) parameter], 1) << zendl::controls[(size_t) parameter].id;
    }
}


namespace
{
// JUCE's message thread on a thread of its own, as an LV2 host (or a VST3 host before a window opens)
// has it inside the plug-in, while the host creates and deletes instances on its own thread.
struct MessagesOnAnotherThread
{
    std::atomic<bool> stop{ false };
    std::thread thread;

    MessagesOnAnotherThread()
    {
        std::atomic<bool> running{ false };
        thread = std::thread([this, &running] {
            juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
            running = true;
            while (!stop.load())
                juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
        });
        while (!running.load())
            std::this_thread::yield();
    }

    ~MessagesOnAnotherThread()
    {
        stop = true;
        thread.join();
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    }
};

// A host slow to take a parameter change, as one busy elsewhere is; it notes whether the call was
// under way and whether it returned.
struct SlowHost final : juce::AudioProcessorListener
{
    std::atomic<bool> called{ false }, returned{ false };
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override
    {
        called = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        returned = true;
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
};
} // namespace

// The host deletes an instance on its thread while the instance is handing a controller to it: on the
// instance's own hand-over thread, or in a message-thread tick on JUCE's thread. The deletion waits
// for the call under way, and nothing runs on the freed instance after (the address sanitizer's and
// the thread sanitizer's runs fail otherwise).
TEST(Concurrency, AnInstanceDeletedDuringAControllerHandOverWaitsForIt)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const ScopedHome home;
    for (const bool ownThread : { true, false })
    {
        SCOPED_TRACE(ownThread ? "hand-over thread" : "message-thread tick");
        MessagesOnAnotherThread messages;
        auto p = prepared(64);
        SlowHost host;
        p->addListener(&host);
        if (ownThread)
            p->handOver.startHandOverThread();

        juce::AudioBuffer<float> buffer(2, 64);
        juce::MidiBuffer midi;
        midi.addEvent(juce::MidiMessage::controllerEvent(1, 74, 10), 0);
        p->processBlock(buffer, midi);
        for (int waited = 0; !host.called.load() && waited < 5000; ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(host.called.load()) << "the controller reached the host";

        p.reset();
        EXPECT_TRUE(host.returned.load()) << "the deletion waited for the call under way";
    }
}
