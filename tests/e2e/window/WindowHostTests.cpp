// The built VST3's window as a DAW shows it: opened through JUCE's hosting in a real X server (Xvfb)
// while audio renders, resized, closed and opened again, and played with real pointer events (XTest)
// as a person plays it. With --measure-window-cpu SECONDS it instead reports the CPU the open window
// costs while the sequence plays (a measurement, not a test).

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
    HostedWindow()
    {
        loaded = zendl::host::loadPlugin(juce::File(ZENDL_VST3_BUNDLE), 48000.0, 256);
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

    juce::AudioProcessorEditor* open()
    {
        editor.reset(loaded.instance->createEditorIfNeeded());
        if (editor == nullptr)
            return nullptr;
        XSetErrorHandler(tolerateXErrors);
        editor->setOpaque(true);
        editor->addToDesktop(0);
        editor->setTopLeftPosition(40, 30);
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

// The window open at its default size with the sequence playing (so the step lights, the display and
// the knobs under motion all move), for the given seconds: the process's CPU time less the audio
// thread's, as a share of one core.
int measureWindowCpu(double seconds)
{
    HostedWindow host;
    if (host.loaded.instance == nullptr || host.display == nullptr || !loadSequence(*host.loaded.instance))
        return 1;
    AudioThread audio(*host.loaded.instance);
    if (host.open() == nullptr)
        return 1;
    host.pointerTo(atCanvas(1121.0f + 31.5f, 576.0f + 21.5f));
    host.button(true);
    host.button(false);
    host.pointerTo({ 1070, 5 }); // off the controls

    const double processBefore = processCpuSeconds(), audioBefore = audio.cpuSeconds.load();
    pump((int) (seconds * 1000.0));
    const double window = (processCpuSeconds() - processBefore) - (audio.cpuSeconds.load() - audioBefore);
    std::cout << "window CPU, default size, sequence playing, " << seconds << " s: "
              << juce::String(100.0 * window / seconds, 1) << "% of one core\n";
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (juce::String(argv[i]) == "--measure-window-cpu")
        {
            juce::ScopedJuceInitialiser_GUI juce;
            return measureWindowCpu(juce::String(argv[i + 1]).getDoubleValue());
        }
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new JuceTestEnvironment);
    return RUN_ALL_TESTS();
}
