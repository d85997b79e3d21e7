#include "presets/PresetLibrary.h"
#include "BuildPaths.h"
#include "PatchAudition.h"
#include "analysis/Loudness.h"
#include "analysis/SoundFeatures.h"
#include "ProcessorFixture.h"
#include "sounds/SoundFile.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <thread>

// The starter set in the repository, taken the way IMPORT takes it: into a fresh library that checks
// every patch with the processor's check-only load.

namespace
{
struct ImportedSet
{
    juce::TemporaryFile folder;
    std::unique_ptr<ZendlProcessor> checker = makeProcessor();
    std::unique_ptr<PresetLibrary> library;
    juce::String setId;
    std::vector<PresetLibrary::Preset> presets;

    ImportedSet()
    {
        const auto file = folder.getFile().getChildFile("Presets.xml");
        if (!file.getParentDirectory().createDirectory())
            return;
        library = std::make_unique<PresetLibrary>(file, [this](const juce::MemoryBlock& blob) {
            return checker->loadPatchData(blob.getData(), (int) blob.getSize(), false);
        });
        juce::MemoryBlock bytes;
        if (!juce::File(zendl::test::starterSet).loadFileAsData(bytes))
            return;
        setId = library->importBank(bytes);
        if (setId.isNotEmpty())
            presets = library->presets(setId);
    }

    ~ImportedSet() { folder.getFile().deleteRecursively(); }

    juce::MemoryBlock patchNamed(const juce::String& name) const
    {
        for (const auto& preset : presets)
            if (preset.name == name)
                return library->data(preset.id);
        return {};
    }
};

float plain(ZendlProcessor& processor, const char* id)
{
    return processor.parameters.getRawParameterValue(id)->load();
}

bool hasNotes(const ZendlProcessor& processor)
{
    for (const auto& word : processor.performance.sequencer.steps)
        for (const int note : zendl::SequenceStep::unpack(word.load()).notes)
            if (note >= 0)
                return true;
    return false;
}

bool hasMotion(const ZendlProcessor& processor)
{
    for (int slot = 0; slot < zendl::MotionSequencer::numSlots; ++slot)
        if (processor.performance.motion.liveParameter(slot) >= 0)
            return true;
    return false;
}
} // namespace

TEST(StarterSet, ImportsIntoAnEmptyLibraryAndEveryPresetLoads)
{
    ImportedSet set;
    ASSERT_NE(set.library, nullptr);
    ASSERT_TRUE(set.setId.isNotEmpty()) << set.library->lastError;
    EXPECT_EQ(set.library->bankNode(set.setId)["name"].toString(), "Starter");
    ASSERT_GE(set.presets.size(), 24u);

    // Another instance reading the library file finds the same presets.
    PresetLibrary reread(set.library->file, [&](const juce::MemoryBlock& blob) {
        return set.checker->loadPatchData(blob.getData(), (int) blob.getSize(), false);
    });
    EXPECT_EQ(reread.presets(set.setId).size(), set.presets.size());

    juce::StringArray categories;
    for (const char* category : zendl::sounds::categories)
        categories.add(category);
    std::set<int> modes;
    int withDelay = 0, withSteps = 0, withMotion = 0, withArpeggiator = 0;
    for (const auto& preset : set.presets)
    {
        SCOPED_TRACE(preset.name.toStdString());
        EXPECT_TRUE(categories.contains(preset.category)) << preset.category;

        auto processor = makeProcessor();
        const auto blob = set.library->data(preset.id);
        ASSERT_TRUE(processor->loadPatchData(blob.getData(), (int) blob.getSize(), true));

        const int mode = (int) plain(*processor, "voiceMode");
        modes.insert(mode);
        withArpeggiator += mode == 7 || (mode == 0 && plain(*processor, "arp") > 0.5f) ? 1 : 0;
        withDelay += plain(*processor, "delayMix") > 0.0f && plain(*processor, "delayRouting") > 0.5f ? 1 : 0;
        withSteps += hasNotes(*processor) ? 1 : 0;
        withMotion += hasMotion(*processor) ? 1 : 0;
    }
    EXPECT_EQ(modes, (std::set<int>{ 0, 1, 2, 3, 4, 5, 6, 7, 8 }));
    EXPECT_GE(withDelay, 3);
    EXPECT_GE(withArpeggiator, 2);
    EXPECT_GE(withSteps, 2);
    EXPECT_GE(withMotion, 2);
}

// A preset that loads but makes no sound, or sounds only as noise at full scale, is no starting point:
// every preset plays a held note (or, when it carries a sequence, its sequence) audibly and in range.
TEST(StarterSet, EveryPresetSoundsWhenPlayed)
{
    ImportedSet set;
    ASSERT_NE(set.library, nullptr);
    ASSERT_FALSE(set.presets.empty()) << set.library->lastError;

    constexpr double rate = 48000.0;
    constexpr int block = 512;
    for (const auto& preset : set.presets)
    {
        SCOPED_TRACE(preset.name.toStdString());
        auto processor = makeProcessor(rate, block);
        const auto blob = set.library->data(preset.id);
        ASSERT_TRUE(processor->loadPatchData(blob.getData(), (int) blob.getSize(), true));
        runBlock(*processor, 0); // takes the reset the load asked for

        std::vector<TimedMessage> start;
        if (hasNotes(*processor))
            processor->performance.sequencer.playing.store(true);
        else
            start.push_back({ 0, juce::MidiMessage::noteOn(1, 57, 0.8f) });

        float peak = 0.0f;
        double energy = 0.0;
        int samples = 0;
        bool finite = true;
        for (int b = 0; b < (int) (2.0 * rate) / block; ++b)
        {
            for (const float x : runBlock(*processor, block, b == 0 ? start : std::vector<TimedMessage>{}))
            {
                finite = finite && std::isfinite(x);
                peak = std::max(peak, std::abs(x));
                energy += (double) x * x;
                ++samples;
            }
        }
        EXPECT_TRUE(finite);
        EXPECT_GT(std::sqrt(energy / samples), 0.003);
        EXPECT_LT(peak, 0.9f);
    }
}

// Stepping through the library must not jump in level. Every sound, played at full velocity on its
// category's phrase or on its own sequence (LibraryPhrases.h, as zendrel-measure-library plays it),
// sits within 1 LU of the library's median integrated loudness, and no sound's true peak passes -1 dBTP.
// The sounds of the set as released are held within 3 LU: they were balanced on one phrase of chords
// for every sound, before the categories had phrases of their own, and must not change.
TEST(StarterSet, EverySoundSitsNearTheLibrarysLoudnessWithHeadroom)
{
    ImportedSet set;
    ASSERT_NE(set.library, nullptr);
    ASSERT_FALSE(set.presets.empty()) << set.library->lastError;
    std::set<juce::String> released;
    if (const auto file = juce::parseXML(juce::File(zendl::test::releasedStarterSet)))
        for (const auto* preset : file->getChildIterator())
            released.insert(preset->getStringAttribute("name"));
    ASSERT_FALSE(released.empty());

    std::vector<double> levels, peaks;
    for (const auto& preset : set.presets)
    {
        const auto patch = set.library->data(preset.id);
        const auto take = zendl::audition::play(patch, zendl::library::phraseForPatch(patch, preset.category, 1.0f));
        levels.push_back(zendl::loudness::levelOf(take, 48000.0).lufs);
        peaks.push_back(zendl::analysis::truePeakDbtp(take));
    }
    std::vector<double> sorted = levels;
    std::sort(sorted.begin(), sorted.end());
    const size_t middle = sorted.size() / 2;
    const double median = sorted.size() % 2 == 1 ? sorted[middle] : 0.5 * (sorted[middle - 1] + sorted[middle]);
    // A library evened out by turning everything down would pass the spread and still be no use.
    EXPECT_GT(median, -30.0);

    for (size_t i = 0; i < levels.size(); ++i)
    {
        SCOPED_TRACE((set.presets[i].name + ": " + juce::String(levels[i], 1) + " LUFS, true peak "
                      + juce::String(peaks[i], 1) + " dBTP, median " + juce::String(median, 1) + " LUFS")
                         .toStdString());
        EXPECT_NEAR(levels[i], median, released.count(set.presets[i].name) > 0 ? 3.0 : 1.0);
        EXPECT_LE(peaks[i], -1.0);
    }
}

// The set was balanced by ear and meter with the original oscillators: the high-quality ones must leave
// every sound as loud as it was, so the set stays balanced whichever an instance plays.
TEST(StarterSet, EverySoundIsAsLoudWithEitherOscillators)
{
    ImportedSet set;
    ASSERT_NE(set.library, nullptr);
    ASSERT_FALSE(set.presets.empty()) << set.library->lastError;
    for (const auto& preset : set.presets)
    {
        const auto patch = set.library->data(preset.id);
        const auto standard = zendl::loudness::levelOf(zendl::audition::play(patch, 48000.0, false), 48000.0);
        const auto high = zendl::loudness::levelOf(zendl::audition::play(patch, 48000.0, true), 48000.0);
        EXPECT_NEAR(high.lufs, standard.lufs, 0.5) << preset.name;
    }
}

// The browser loads a sound while the audio thread renders; PLAY then runs its sequence and motion.
// What the window shows while playing (the effective values) and what the engine plays must be the
// loaded sound, its one motion track (the cutoff) applied on top.
TEST(StarterSet, ASoundLoadedWhileAudioRunsPlaysAsLoaded)
{
    ImportedSet set;
    const auto patch = set.patchNamed("Acid Bass");
    ASSERT_FALSE(patch.isEmpty());

    auto p = makeProcessor(48000.0, 256);
    std::atomic<bool> stop{ false };
    std::atomic<long> blocks{ 0 };
    std::thread audio([&] {
        juce::AudioBuffer<float> buffer(2, 256);
        juce::MidiBuffer midi;
        while (!stop.load())
        {
            p->processBlock(buffer, midi);
            ++blocks;
        }
    });
    auto waitBlocks = [&](long n) {
        const long until = blocks.load() + n;
        while (blocks.load() < until)
            std::this_thread::yield();
    };

    waitBlocks(4);
    ASSERT_TRUE(p->loadPatchData(patch.getData(), (int) patch.getSize(), true));
    waitBlocks(4);
    p->performance.sequencer.playing = true;
    waitBlocks(40);
    stop = true;
    audio.join();

    ASSERT_TRUE(p->performance.sequencer.playing.load());
    const float mode = plain(*p, "voiceMode");
    EXPECT_EQ(p->performance.effectiveValues[zendl::index::voiceMode].load(), mode);
    EXPECT_EQ(p->performance.engine.voiceMode, (int) mode - 1);
    for (int i = 0; i < zendl::numControls; ++i)
        if (i != zendl::index::cutoff)
            EXPECT_EQ(p->performance.effectiveValues[(size_t) i].load(), p->rawValues[(size_t) i]->load()) << zendl::controls[(size_t) i].id;
}

// Where no audio runs (a Standalone without a sound card), nothing renders after a load; PLAY must
// still show the loaded sound's values, not those of the sound before it or of a new instance.
TEST(StarterSet, ASoundLoadedWithoutAudioShowsItsOwnValues)
{
    ImportedSet set;
    const auto patch = set.patchNamed("Acid Bass");
    ASSERT_FALSE(patch.isEmpty());

    auto p = makeProcessor();
    for (int i = 0; i < zendl::numControls; ++i)
        EXPECT_EQ(p->performance.effectiveValues[(size_t) i].load(), p->rawValues[(size_t) i]->load()) << "new instance, " << zendl::controls[(size_t) i].id;

    runBlock(*p, 256);
    ASSERT_TRUE(p->loadPatchData(patch.getData(), (int) patch.getSize(), true));
    p->performance.sequencer.playing = true;
    ASSERT_EQ(plain(*p, "voiceMode"), 4.0f); // Mono, not the new instance's Legacy Poly/Arp
    for (int i = 0; i < zendl::numControls; ++i)
        EXPECT_EQ(p->performance.effectiveValues[(size_t) i].load(), p->rawValues[(size_t) i]->load()) << "loaded, " << zendl::controls[(size_t) i].id;

    p->initPatch();
    for (int i = 0; i < zendl::numControls; ++i)
        EXPECT_EQ(p->performance.effectiveValues[(size_t) i].load(), p->rawValues[(size_t) i]->load()) << "init, " << zendl::controls[(size_t) i].id;
}
