/*
 * Loads the built VST3 and LV2 bundles through the hosting helpers and checks what comes back:
 * description, parameters and rendered sound. Each test loads its own instance and asserts that it
 * is there before dereferencing it, so a failed load ends that test with the loader's error. The
 * sound checks send notes through an offline render and measure the returned buffer. Only the
 * sweep runs for both formats; the other tests are each tied to one.
 */
#include "HostFixture.h"

// The built bundles as a host sees them.

TEST(HostedVst3, DescribesItselfAsTheInstrument)
{
    auto loaded = loadBuilt(Format::vst3);
    ASSERT_NE(loaded.instance, nullptr) << loaded.error;
    EXPECT_EQ(loaded.description.name, "Zendrel");
    EXPECT_TRUE(loaded.description.isInstrument);
    EXPECT_EQ(loaded.description.category, "Instrument|Synth");
    // A literal, so it has to change together with the version the bundle is built with.
    EXPECT_EQ(loaded.description.version, "0.10.1");
    EXPECT_TRUE(loaded.instance->acceptsMidi());
    EXPECT_FALSE(loaded.instance->producesMidi());
    EXPECT_EQ(loaded.instance->getTotalNumInputChannels(), 0);
}

TEST(HostedVst3, ParametersInTableOrderWithNamesChoicesAndDefaults)
{
    auto loaded = loadBuilt(Format::vst3);
    ASSERT_NE(loaded.instance, nullptr) << loaded.error;

    // Our parameters, in the order the host lists them, found by their VST3 IDs.
    std::vector<juce::AudioProcessorParameter*> ours;
    std::vector<int> rows;
    // The host may list parameters beyond the table's; one that has no ID, or whose ID matches no
    // row, is passed over.
    for (auto* parameter : loaded.instance->getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(parameter))
            for (int row = 0; row < zendl::numControls; ++row)
                if (hosted->getParameterID() == zendl::host::vst3ParameterId(zendl::controls[(size_t) row].id))
                {
                    ours.push_back(parameter);
                    rows.push_back(row);
                }
    // Stops here on a missing or surplus match, because the loop below uses one index for both the
    // found parameters and the table.
    ASSERT_EQ(ours.size(), (size_t) zendl::numControls);

    for (size_t i = 0; i < ours.size(); ++i)
    {
        const auto& row = zendl::controls[i];
        // Equal counts alone would let a swapped pair through; this ties position i to row i,
        // which the checks after it rely on.
        EXPECT_EQ(rows[i], (int) i) << "position " << i;
        EXPECT_EQ(ours[i]->getName(100), juce::String(juce::CharPointer_UTF8(row.name))) << row.id;
        EXPECT_NEAR(ours[i]->getDefaultValue(), normalisedFor(row.id, row.defaultValue), 1e-6) << row.id;
        EXPECT_TRUE(ours[i]->isAutomatable()) << row.id;
    }

    auto* cutoff = zendl::host::findParameter(*loaded.instance, "cutoff");
    // The loop above takes its expected defaults from the table and so follows any edit there;
    // this number stays put and shows a changed default or mapping.
    EXPECT_NEAR(cutoff->getDefaultValue(), 0.6681, 1e-4);

    struct Choice
    {
        const char* id;
        int index;
        const char* text;
    };
    const Choice choices[] = {
        { "octave1", 0, "16\xe2\x80\xb2" }, { "octave2", 3, "2\xe2\x80\xb2" }, { "arpPattern", 2, "Up / Down" },
        { "voiceMode", 8, "Sidechain" },    { "keyboardOctave", 2, "0" },      { "filterVelocity", 1, "50%" },
    };
    for (const auto& c : choices)
    {
        auto* parameter = zendl::host::findParameter(*loaded.instance, c.id);
        ASSERT_NE(parameter, nullptr);
        // The index is the choice's plain value, normalised before the host asks for its text:
        // index 3 of octave2 must read as 2 followed by a prime sign.
        EXPECT_EQ(parameter->getText(normalisedFor(c.id, (float) c.index), 100),
                  juce::String(juce::CharPointer_UTF8(c.text)))
            << c.id;
    }
}

TEST(HostedVst3, SilenceWithoutMidiThenANoteStartsAtItsOwnSample)
{
    auto loaded = loadBuilt(Format::vst3, 48000.0, 256);
    ASSERT_NE(loaded.instance, nullptr) << loaded.error;
    auto& plugin = *loaded.instance;

    juce::Random garbage(1);
    const auto silent = zendl::host::render(plugin, {}, 48000.0, 256, 0.25, nullptr, &garbage);
    // Compared exactly: without MIDI even the faintest output fails.
    EXPECT_EQ(peakOf(silent), 0.0f);

    // 1000 samples in: inside the fourth block, at offset 232.
    const double at = 1000.0 / 48000.0;
    const auto audio = zendl::host::render(plugin, notesAt({ 60 }, at, 0.5), 48000.0, 256, 0.7);
    EXPECT_EQ(onset(audio), 1001 + plugin.getLatencySamples())
        << "the first sample of a note is the attack's first step, from zero, as late as the instance reports";
    EXPECT_GT(peakOf(audio), 0.01f);
    EXPECT_EQ(firstBadSample(audio), -1);
    // An assertion rather than an expectation, so channels that differ stop at the first sample
    // instead of reporting thousands.
    for (int i = 0; i < audio.getNumSamples(); ++i)
        ASSERT_EQ(audio.getSample(0, i), audio.getSample(1, i)) << i;
}

class ValidationSweep : public ::testing::TestWithParam<Format>
{
};

TEST_P(ValidationSweep, EveryRateAndBlockSizeGivesCleanAudio)
{
    auto loaded = loadBuilt(GetParam(), 44100.0, 512);
    ASSERT_NE(loaded.instance, nullptr) << loaded.error;
    auto& plugin = *loaded.instance;
    // The fixed seed makes a failure repeatable, but the draws run on from case to case: adding or
    // reordering rates or block sizes changes the later notes.
    juce::Random random(42);

    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (const int block : { 1, 64, 128, 256, 512, 1024 })
        {
            // A new rate without releaseResources in between, as some hosts do.
            plugin.prepareToPlay(rate, block);
            // nextInt excludes its bound, so this gives channels 1 to 16 and the next line notes 0
            // to 127.
            const int channel = 1 + random.nextInt(16);
            const int note = random.nextInt(128);
            const auto audio = zendl::host::render(plugin, notesAt({ note }, 0.01, 0.15, channel), rate, block, 0.3,
                                                   nullptr, &random);
            EXPECT_EQ(firstBadSample(audio), -1) << formatName(GetParam()) << " at " << rate << " Hz, block " << block
                                                 << ", note " << note << " on channel " << channel;
            EXPECT_GT(peakOf(audio), 0.0f) << "note " << note << " was not heard";
        }
    }
}

// The generator must return a std::string, unique for each format and made of letters, digits or
// underscores, as GoogleTest builds the test's name from it.
INSTANTIATE_TEST_SUITE_P(Formats, ValidationSweep, ::testing::Values(Format::vst3, Format::lv2),
                         [](const auto& info) { return std::string(formatName(info.param)); });

TEST(HostedLv2, LoadsFromItsBundleAndPlays)
{
    EXPECT_EQ(zendl::host::lv2UriFromBundle(bundleFor(Format::lv2)), "https://zendrel.org/plugins/zendrel");
    auto loaded = loadBuilt(Format::lv2);
    ASSERT_NE(loaded.instance, nullptr) << loaded.error;
    EXPECT_EQ(loaded.instance->getName(), "Zendrel");
    const auto audio = zendl::host::render(*loaded.instance, notesAt({ 64 }, 0.0, 0.2), 48000.0, 512, 0.4);
    EXPECT_GT(peakOf(audio), 0.01f);
}

// A host may free its only instance and load the plug-in again later in the same process: the second
// load must find the bundle it asked for (the library itself stays loaded in between).
TEST(HostedLv2, LoadsAgainAfterItsFirstInstanceIsGone)
{
    for (int round = 0; round < 2; ++round)
    {
        // Declared inside the loop so that the first instance is destroyed before the second load;
        // held outside, it would defeat the test.
        auto loaded = loadBuilt(Format::lv2);
        ASSERT_NE(loaded.instance, nullptr) << "load " << round + 1 << ": " << loaded.error;
        const auto audio = zendl::host::render(*loaded.instance, notesAt({ 64 }, 0.0, 0.2), 48000.0, 512, 0.4);
        EXPECT_GT(peakOf(audio), 0.01f) << "load " << round + 1;
    }
}
