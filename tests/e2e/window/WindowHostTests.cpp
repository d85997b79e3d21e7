// The built VST3's window as a DAW shows it: opened through JUCE's hosting in a real X server (Xvfb)
// while audio renders, resized, closed and opened again, and played with real pointer events (XTest)
// as a person plays it. With --measure-window-cpu SECONDS it instead reports the CPU the open window
// costs (a measurement, not a test): by default one window with the sequence playing; --instances N
// opens N instances' windows at once, --idle leaves every sequence stopped and nothing touched,
// --closed renders audio without opening any window (near what the measuring host costs by itself),
// --busy-pump serves messages with JUCE's polling loop, as this measurement first did, and --plugin
// PATH measures another build's bundle.

#include "BuildPaths.h"
#include "JuceTestEnvironment.h"
#include "PluginHost.h"
#include "sequencer/StepSequencer.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <iostream>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace
{
// Without a window manager JUCE asks for atoms that don't exist; the default handler would end the
// process over those harmless errors.
int tolerateXErrors(Display*, XErrorEvent*)
{
    return 0;
}

void pump(int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

// Renders blocks at about real time on a thread of its own, as a host's audio thread does, and keeps
// the loudest sample since the last reset.
struct AudioThread
{
    explicit AudioThread(juce::AudioProcessor& p) : processor(p)
    {
        thread = std::thread([this] {
            juce::AudioBuffer<float> buffer(2, 256);
            juce::MidiBuffer midi;
            while (!stop.load())
            {
                processor.processBlock(buffer, midi);
                const float level = buffer.getMagnitude(0, 0, buffer.getNumSamples());
                if (level > peak.load())
                    peak.store(level);
                timespec now{};
                clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
                cpuSeconds.store((double) now.tv_sec + 1e-9 * (double) now.tv_nsec);
                std::this_thread::sleep_for(std::chrono::microseconds(5000));
            }
        });
    }
    ~AudioThread()
    {
        stop = true;
        thread.join();
    }

    float peakSince(int milliseconds)
    {
        peak = 0.0f;
        pump(milliseconds);
        return peak.load();
    }

    // The machine may be busy: wait up to `milliseconds` for the output to pass `level`.
    bool soundsWithin(int milliseconds, float level = 0.01f)
    {
        peak = 0.0f;
        for (int waited = 0; waited < milliseconds; waited += 50)
        {
            pump(50);
            if (peak.load() > level)
                return true;
        }
        return false;
    }

    juce::AudioProcessor& processor;
    std::atomic<bool> stop{ false };
    std::atomic<float> peak{ 0.0f };
    std::atomic<double> cpuSeconds{ 0.0 };
    std::thread thread;
};

struct HostedWindow
{
    explicit HostedWindow(const juce::File& bundle = juce::File(zendl::test::vst3Bundle))
    {
        loaded = zendl::host::loadPlugin(bundle, 48000.0, 256);
        if (loaded.instance == nullptr)
            return;
        loaded.instance->enableAllBuses();
        loaded.instance->prepareToPlay(48000.0, 256);
        display = XOpenDisplay(nullptr);
        XSetErrorHandler(tolerateXErrors);
    }
    ~HostedWindow()
    {
        close();
        if (display != nullptr)
            XCloseDisplay(display);
    }

    juce::AudioProcessorEditor* open(juce::Point<int> topLeft = { 40, 30 })
    {
        editor.reset(loaded.instance->createEditorIfNeeded());
        if (editor == nullptr)
            return nullptr;
        XSetErrorHandler(tolerateXErrors);
        editor->setOpaque(true);
        editor->addToDesktop(0);
        editor->setTopLeftPosition(topLeft);
        editor->setVisible(true);
        XSetErrorHandler(tolerateXErrors); // the plug-in's own copy of JUCE has set its handler by now
        // Until the plug-in's view is mapped a pointer event would land on nothing.
        for (int waited = 0; waited < 5000 && !(editor->isShowing() && editor->getPeer() != nullptr); waited += 50)
            pump(50);
        pump(800);
        return editor.get();
    }

    void close()
    {
        if (editor != nullptr)
        {
            editor->removeFromDesktop();
            editor.reset();
            pump(100);
        }
    }

    // A point in the plug-in window's own pixels (at its default size) on the X screen.
    void pointerTo(juce::Point<int> inWindow)
    {
        const auto onScreen = editor->localPointToGlobal(inWindow);
        XTestFakeMotionEvent(display, -1, onScreen.x, onScreen.y, CurrentTime);
        XFlush(display);
        pump(60);
    }
    void button(bool down)
    {
        XTestFakeButtonEvent(display, 1, down ? True : False, CurrentTime);
        XFlush(display);
        pump(60);
    }

    zendl::host::LoadedPlugin loaded;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    Display* display = nullptr;
};

// Canvas units of the panel to pixels of the window at 1080 x 810.
juce::Point<int> atCanvas(float x, float y)
{
    return { juce::roundToInt(x * 1080.0f / 1448.0f), juce::roundToInt(y * 810.0f / 1086.0f) };
}

// A state holding the same note on every step, so the sequence sounds at once when it starts.
bool loadSequence(juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock state;
    if (!zendl::host::getPluginState(instance, state))
        return false;
    auto xml = juce::AudioProcessor::getXmlFromBinary(state.getData(), (int) state.getSize());
    auto* sequence = xml != nullptr ? xml->getChildByName("SEQUENCE") : nullptr;
    if (sequence == nullptr)
        return false;
    const auto word = zendl::SequenceStep{ { { 57, -1, -1, -1 } }, { { 1.0f, 0, 0, 0 } }, 0.9f, false }.pack();
    for (auto* step : sequence->getChildIterator())
        step->setAttribute("data", juce::String::toHexString((juce::int64) word));
    juce::MemoryBlock changed;
    juce::AudioProcessor::copyXmlToBinary(*xml, changed);
    return zendl::host::setPluginState(instance, changed);
}
} // namespace

TEST(WindowHost, OpensResizesClosesAndReopensWhileAudioRenders)
{
    HostedWindow host;
    ASSERT_NE(host.loaded.instance, nullptr) << host.loaded.error;
    ASSERT_NE(host.display, nullptr) << "needs an X server (run under xvfb-run)";
    AudioThread audio(*host.loaded.instance);

    for (int round = 0; round < 2; ++round)
    {
        auto* editor = host.open();
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->getWidth(), 1080) << "round " << round;
        EXPECT_EQ(editor->getHeight(), 810) << "round " << round;

        editor->setSize(1400, 1000);
        pump(300);
        EXPECT_EQ(editor->getBounds().getWidth(), 1400);
        EXPECT_EQ(editor->getBounds().getHeight(), 1000);
        editor->setSize(1080, 810);
        pump(300);
        host.close();
    }
}

TEST(WindowHost, PointerPlaysAKeyAndStartsTheSequence)
{
    HostedWindow host;
    ASSERT_NE(host.loaded.instance, nullptr) << host.loaded.error;
    ASSERT_NE(host.display, nullptr) << "needs an X server (run under xvfb-run)";
    ASSERT_TRUE(loadSequence(*host.loaded.instance));
    AudioThread audio(*host.loaded.instance);
    ASSERT_NE(host.open(), nullptr);
    EXPECT_LT(audio.peakSince(300), 1e-4f) << "silent before anything is touched";

    // The lowest white key, pressed low on the key where no black key covers it.
    host.pointerTo(atCanvas(21.0f + 1407.0f / 44.0f, 1030.0f));
    host.button(true);
    EXPECT_TRUE(audio.soundsWithin(3000)) << "the key sounds while held";
    host.button(false);
    pump(1500); // the release dies away
    EXPECT_LT(audio.peakSince(300), 0.01f);

    host.pointerTo(atCanvas(1121.0f + 31.5f, 576.0f + 21.5f)); // SEQUENCER PLAY
    host.button(true);
    host.button(false);
    EXPECT_TRUE(audio.soundsWithin(4000)) << "the loaded sequence plays";
}

namespace
{
double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (double) usage.ru_utime.tv_sec + 1e-6 * (double) usage.ru_utime.tv_usec + (double) usage.ru_stime.tv_sec
           + 1e-6 * (double) usage.ru_stime.tv_usec;
}

} // namespace

namespace juce
{
// JUCE's own wait for the next message; declared here because JUCE keeps it out of its headers.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
// Serves messages for the given seconds, waiting in between as a host's event loop waits.
// runDispatchLoopUntil instead wakes every millisecond to look for work, which by itself costs a few
// per cent of a core, more than a quiet window does, so the measurement would mostly show the pump.
// Returns the seconds that really passed: the last wait ends with the next message after the time.
double serveMessages(double seconds)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    while (juce::Time::getMillisecondCounterHiRes() - start < 1000.0 * seconds)
        juce::dispatchNextMessageOnSystemQueue(false);
    return (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
}

struct CpuMeasurement
{
    double seconds = 30.0;
    juce::File bundle{ zendl::test::vst3Bundle }; // or another build's, to compare two versions
    int instances = 1;
    bool playing = true;     // false: every sequence stopped and nothing touched
    bool windowsOpen = true; // false: no window, so nothing plays (PLAY is in the window); JUCE's plug-in
                             // then serves its messages on a thread of its own that polls every millisecond
    bool busyPump = false;   // true: JUCE's runDispatchLoopUntil, which polls every millisecond too
};

// Instances at their default window size (each with an audio thread of its own, as if on its own
// track), the sequence started by a click on PLAY unless idle, for the given seconds: the process's CPU
// time less the audio threads', as a share of one core. Later windows are opened over earlier ones, so
// each PLAY is clicked before the next window opens.
int measureWindowCpu(const CpuMeasurement& measurement)
{
    std::vector<std::unique_ptr<HostedWindow>> hosts;
    std::vector<std::unique_ptr<AudioThread>> audio;
    for (int i = 0; i < measurement.instances; ++i)
    {
        auto& host = *hosts.emplace_back(std::make_unique<HostedWindow>(measurement.bundle));
        if (host.loaded.instance == nullptr || host.display == nullptr || !loadSequence(*host.loaded.instance))
            return 1;
        audio.push_back(std::make_unique<AudioThread>(*host.loaded.instance));
        if (measurement.windowsOpen)
        {
            if (host.open({ 40 + 200 * i, 30 + 100 * i }) == nullptr)
                return 1;
            if (measurement.playing)
            {
                host.pointerTo(atCanvas(1121.0f + 31.5f, 576.0f + 21.5f));
                host.button(true);
                host.button(false);
            }
            host.pointerTo({ 1070, 5 }); // off the controls
        }
    }
    if (!measurement.playing || !measurement.windowsOpen)
        pump(500); // the last window's first paints, so the idle case measures a settled window

    auto audioSeconds = [&]
    {
        double total = 0.0;
        for (auto& thread : audio)
            total += thread->cpuSeconds.load();
        return total;
    };
    const double processBefore = processCpuSeconds(), audioBefore = audioSeconds();
    double elapsed = measurement.seconds;
    if (measurement.busyPump)
        pump((int) (measurement.seconds * 1000.0));
    else
        elapsed = serveMessages(measurement.seconds);
    const double window = (processCpuSeconds() - processBefore) - (audioSeconds() - audioBefore);

    if (measurement.windowsOpen)
        std::cout << "window CPU, default size, " << (measurement.playing ? "sequence playing, " : "idle, ");
    else
        std::cout << "host CPU, no window, audio rendering, ";
    if (measurement.instances > 1)
        std::cout << measurement.instances << " instances, ";
    std::cout << measurement.seconds << " s" << (measurement.busyPump ? ", polling pump" : "") << ": "
              << juce::String(100.0 * window / elapsed, 1) << "% of one core\n";
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (juce::String(argv[i]) == "--measure-window-cpu")
        {
            CpuMeasurement measurement;
            measurement.seconds = juce::String(argv[i + 1]).getDoubleValue();
            for (int j = 1; j < argc; ++j)
            {
                const juce::String arg(argv[j]);
                if (arg == "--instances" && j + 1 < argc)
                    measurement.instances = juce::jmax(1, juce::String(argv[j + 1]).getIntValue());
                else if (arg == "--idle")
                    measurement.playing = false;
                else if (arg == "--plugin" && j + 1 < argc)
                    measurement.bundle = juce::File::getCurrentWorkingDirectory().getChildFile(argv[j + 1]);
                else if (arg == "--busy-pump")
                    measurement.busyPump = true;
                else if (arg == "--closed")
                    measurement.windowsOpen = false;
            }
            juce::ScopedJuceInitialiser_GUI juce;
            return measureWindowCpu(measurement);
        }
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new JuceTestEnvironment);
    return RUN_ALL_TESTS();
}
