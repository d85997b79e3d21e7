#include "HostFixture.h"

#include "plugin/PluginProcessor.h"

// The sequence following a host's transport, through the built VST3 and LV2: the same notes on the
// same host samples wherever play starts and however the host reports its position, at any tempo,
// loops that replay, stops that let go, and no change while it is off.

namespace
{
constexpr double rate = 48000.0;
constexpr int samplesPerQuarter = 24000; // 120 bpm

// A state whose sequence plays single notes (step k: note 48 + k) on steps `first` to `last` and rests
// elsewhere, with a quick envelope and no echo, so that a run is silent until its first note and
// silent again soon after its last.
juce::MemoryBlock sequencedState(int first, int last)
{
    ZendlProcessor p;
    const std::pair<const char*, float> sound[] = { { "attack", 0.001f }, { "release", 0.005f }, { "delayMix", 0.0f } };
    for (const auto& [id, plain] : sound)
    {
        auto* parameter = p.parameters.getParameter(id);
        parameter->setValueNotifyingHost(parameter->convertTo0to1(plain));
    }
    for (int k = 0; k < zendl::StepSequencer::numSteps; ++k)
        p.performance.sequencer.steps[(size_t) k] =
            (k < first || k > last) ? zendl::emptyStepWord
                                    : zendl::SequenceStep{ { { 48 + k, -1, -1, -1 } }, { { 0.8f, 0, 0, 0 } }, 0.5f, false }.pack();
    juce::MemoryBlock state;
    p.getStateInformation(state);
    return state;
}

// How the host tells the plug-in where its transport is: every block with the musical position (what
// VST3 hosts do), or, as Ardour and jalv drive an LV2, only in blocks where the transport changed
// and with no musical beat (JUCE's LV2 client keeps just the frame and the bar of what they send).
enum class Reports
{
    everyBlock,
    changesOnly
};

struct TransportRun
{
    juce::MemoryBlock state;
    bool follow = true;
    std::optional<zendl::host::Transport> transport;
    int blockSize = 512;
    juce::MidiMessageSequence midi{};
    Format format = Format::vst3;
    Reports reports = Reports::everyBlock;
    double bpm = 120.0;
};

juce::AudioBuffer<float> renderThrough(const TransportRun& run, double seconds)
{
    auto loaded = loadBuilt(run.format, rate, run.blockSize);
    if (loaded.instance == nullptr)
    {
        ADD_FAILURE() << loaded.error;
        return {};
    }
    auto& plugin = *loaded.instance;
    EXPECT_TRUE(zendl::host::setPluginState(plugin, run.state));
    if (run.follow)
        EXPECT_TRUE(zendl::host::setFollowTransport(plugin));
    zendl::host::TempoPlayHead head;
    head.bpm = run.bpm;
    head.transport = run.transport;
    head.reportsOnlyChanges = run.reports == Reports::changesOnly;
    head.reportsBeat = run.reports == Reports::everyBlock;
    plugin.setPlayHead(&head);
    // A host makes up for the latency an instance reports, so that what it plays lines up with the
    // transport: the render starts that many samples in. (An LV2 reports it on a port as it runs.)
    const int most = zendl::Engine::highQualityLatency;
    auto audio = zendl::host::render(plugin, run.midi, rate, run.blockSize, seconds + most / rate, nullptr, nullptr, &head);
    const int latency = plugin.getLatencySamples();
    plugin.setPlayHead(nullptr);
    plugin.releaseResources();
    juce::AudioBuffer<float> aligned(audio.getNumChannels(), audio.getNumSamples() - most);
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        aligned.copyFrom(ch, 0, audio, ch, latency, aligned.getNumSamples());
    return aligned;
}

// Where each note of a run starts: the first sound after at least `gap` silent samples.
std::vector<int> noteOnsets(const juce::AudioBuffer<float>& audio, int gap)
{
    std::vector<int> onsets;
    int silent = gap;
    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        if (std::abs(audio.getSample(0, i)) <= 1e-6f)
        {
            ++silent;
            continue;
        }
        if (silent >= gap)
            onsets.push_back(i);
        silent = 0;
    }
    return onsets;
}

std::vector<float> samples(const juce::AudioBuffer<float>& audio, int from, int to)
{
    std::vector<float> out;
    for (int i = from; i < to && i < audio.getNumSamples(); ++i)
        out.push_back(audio.getSample(0, i));
    return out;
}
} // namespace

TEST(HostedTransport, APatternStartedLateLandsOnTheSameHostSamples)
{
    const auto state = sequencedState(9, 15);
    const auto fromBarOne = renderThrough({ state, true, zendl::host::Transport{ 0.0, {}, {} }, 512 }, 2.0);
    const int step9 = (int) (2.25 * samplesPerQuarter);
    ASSERT_EQ(onset(fromBarOne), step9 + onset(renderThrough({ state, true, zendl::host::Transport{ 2.25, {}, {} }, 512 }, 0.1)))
        << "the run from bar 1 is silent until step 9";

    // The LV2 as Ardour and jalv drive it, placing the same notes on the same host samples.
    for (const auto [format, reports] : { std::pair{ Format::vst3, Reports::everyBlock },
                                          std::pair{ Format::lv2, Reports::everyBlock },
                                          std::pair{ Format::lv2, Reports::changesOnly } })
        for (const int blockSize : { 64, 512, 1111 })
        {
            SCOPED_TRACE(testing::Message() << formatName(format) << (reports == Reports::changesOnly ? ", changes only" : "")
                                            << ", blocks of " << blockSize);
            TransportRun run{ state, true, zendl::host::Transport{ 2.25, {}, {} }, blockSize };
            run.format = format;
            run.reports = reports;
            const auto late = renderThrough(run, 2.0 - 1.125);
            EXPECT_EQ(samples(late, 0, late.getNumSamples()), samples(fromBarOne, step9, fromBarOne.getNumSamples()));
        }
}

// A followed host puts every step on its own sixteenth at whatever tempo it reports, beyond the range
// of the TEMPO knob's own clock, in small blocks and large ones, in both formats.
TEST(HostedTransport, EveryStepLandsOnTheHostsSixteenthAtAnyTempo)
{
    const auto state = sequencedState(0, 15);
    struct Case
    {
        double bpm;
        int steps; // the ones checked
    };
    for (const auto [bpm, steps] : { Case{ 10.0, 5 }, Case{ 400.0, 40 } })
        for (const auto [format, reports] : { std::pair{ Format::vst3, Reports::everyBlock },
                                              std::pair{ Format::lv2, Reports::changesOnly } })
            for (const int blockSize : { 64, 8192 })
            {
                SCOPED_TRACE(testing::Message() << bpm << " bpm, " << formatName(format) << ", blocks of " << blockSize);
                const double sixteenth = rate * 15.0 / bpm; // whole samples at both tempos
                TransportRun run{ state, true, zendl::host::Transport{ 0.0, {}, {} }, blockSize };
                run.format = format;
                run.reports = reports;
                run.bpm = bpm;
                const auto audio = renderThrough(run, (steps - 0.5) * sixteenth / rate);
                const auto onsets = noteOnsets(audio, (int) (sixteenth * 0.25));
                ASSERT_EQ((int) onsets.size(), steps);
                for (int k = 0; k < steps; ++k)
                    EXPECT_EQ(onsets[(size_t) k] - onsets[0], (int) std::lround(k * sixteenth)) << "step " << k;
                EXPECT_LE(onsets[0], 2) << "the first step starts with the transport";
            }
}

TEST(HostedTransport, ALoopJumpReplaysTheFirstPass)
{
    // Quarters 1 to 3 hold steps 4 to 11; notes on 4 to 9 have died away before the loop's end.
    const auto loopStart = samplesPerQuarter, loopEnd = 3 * samplesPerQuarter;
    for (const auto [format, reports] : { std::pair{ Format::vst3, Reports::everyBlock },
                                          std::pair{ Format::lv2, Reports::changesOnly } })
    {
        SCOPED_TRACE(formatName(format));
        TransportRun run{ sequencedState(4, 9), true, zendl::host::Transport{ 0.0, std::make_pair(1.0, 3.0), {} }, 512 };
        run.format = format;
        run.reports = reports;
        const auto audio = renderThrough(run, 7.0 / 2.0);
        const int passLength = loopEnd - loopStart;
        const auto first = samples(audio, loopStart, loopEnd);
        ASSERT_GT(*std::max_element(first.begin(), first.end()), 0.05f);
        for (int pass = 1; pass <= 2; ++pass)
            EXPECT_EQ(samples(audio, loopEnd + (pass - 1) * passLength, loopEnd + pass * passLength), first)
                << "pass " << pass + 1;
    }
}

TEST(HostedTransport, AStopLeavesNothingSoundingAfterItsRelease)
{
    // Stopped at quarter 2.6 (inside step 10, its note sounding): a release of 5 ms later all is silent.
    const int stop = (int) (2.6 * samplesPerQuarter);
    for (const auto [format, reports] : { std::pair{ Format::vst3, Reports::everyBlock },
                                          std::pair{ Format::lv2, Reports::changesOnly } })
    {
        SCOPED_TRACE(formatName(format));
        TransportRun run{ sequencedState(0, 15), true, zendl::host::Transport{ 0.0, {}, 2.6 }, 512 };
        run.format = format;
        run.reports = reports;
        const auto audio = renderThrough(run, 2.0);
        const auto before = samples(audio, stop - 1000, stop);
        ASSERT_GT(*std::max_element(before.begin(), before.end()), 0.05f) << "a note sounds when the host stops";
        const auto after = samples(audio, stop + 4800, audio.getNumSamples());
        EXPECT_EQ(*std::max_element(after.begin(), after.end()), 0.0f);
        EXPECT_EQ(*std::min_element(after.begin(), after.end()), 0.0f);
    }
}

// Off (a state from before the option), a rolling, looping transport renders what a host that reports
// only its tempo does: today's sound, here of the demo phrase played over a stored sequence.
TEST(HostedTransport, OffTheRenderIsTodays)
{
    const auto state = sequencedState(0, 15);
    const auto phrase = zendl::host::demoPhrase(120.0);
    const auto today = renderThrough({ state, false, std::nullopt, 512, phrase }, 3.0);
    ASSERT_GT(peakOf(today), 0.05f);
    const auto rolling =
        renderThrough({ state, false, zendl::host::Transport{ 3.3, std::make_pair(3.5, 3.6), {} }, 512, phrase }, 3.0);
    EXPECT_EQ(samples(rolling, 0, rolling.getNumSamples()), samples(today, 0, today.getNumSamples()));
}

// A host tool that sets or takes away another of the instance's options must leave Follow host
// transport as it was: the options share one element of the state.
TEST(HostedTransport, AnotherOptionSetOrTakenAwayKeepsFollowing)
{
    for (const auto format : { Format::vst3, Format::lv2 })
        for (const auto& value : { std::optional<juce::String>("high"), std::optional<juce::String>() })
        {
            SCOPED_TRACE(juce::String(formatName(format)) + (value ? " set" : " taken away"));
            auto loaded = loadBuilt(format, rate);
            ASSERT_NE(loaded.instance, nullptr) << loaded.error;
            ASSERT_TRUE(zendl::host::setFollowTransport(*loaded.instance));
            ASSERT_TRUE(zendl::host::setInstanceOption(*loaded.instance, "quality", value));

            juce::MemoryBlock state;
            ASSERT_TRUE(zendl::host::getPluginState(*loaded.instance, state));
            const auto xml = juce::AudioProcessor::getXmlFromBinary(state.getData(), (int) state.getSize());
            ASSERT_NE(xml, nullptr);
            const auto* options = xml->getChildByName("OPTIONS");
            ASSERT_NE(options, nullptr);
            EXPECT_EQ(options->getStringAttribute("followTransport"), "1");
        }
}
