#include "sounds/SoundFile.h"

#include "BuildPaths.h"
#include "ProcessorFixture.h"

#include <gtest/gtest.h>

#include <map>

// The sounds' source files: what the reader refuses and takes, the blob it makes against the one a
// processor saves with the same settings, and the released starter sounds inside the set the build writes.

namespace
{
std::optional<zendl::sounds::Source> readText(const std::string& text, std::string& error)
{
    return zendl::sounds::read(text, error);
}

const std::string header = "name Test Sound\ncategory Bass\ndescription A sound for the reader's tests.\n";

// The sound as the starter set's tool used to make it: every setting through the host's 0..1 scale of
// the processor's own parameter, the steps stored, the motion recorded as a hand records it.
juce::MemoryBlock patchFromProcessor(const zendl::sounds::Source& source)
{
    ZendlProcessor processor;
    for (const auto& setting : source.settings)
    {
        auto* parameter = processor.parameters.getParameter(zendl::controls[(size_t) setting.parameter].id);
        parameter->setValueNotifyingHost(parameter->convertTo0to1(setting.plain));
    }
    for (size_t k = 0; k < source.steps.size(); ++k)
        processor.performance.sequencer.steps[k].store(source.steps[k]);
    for (const auto& motion : source.motions)
    {
        auto* parameter = processor.parameters.getParameter(zendl::controls[(size_t) motion.parameter].id);
        const float first = parameter->convertTo0to1(motion.plain[0]);
        for (int s = 0; s < zendl::MotionSequencer::numSteps; ++s)
            processor.performance.motion.record(motion.parameter, s, parameter->convertTo0to1(motion.plain[(size_t) s]),
                                                first);
    }
    processor.performance.lfoSync.store(source.lfoSync);
    processor.performance.delaySync.store(source.delaySync);
    juce::MemoryBlock blob;
    processor.getPatchData(blob);
    return blob;
}

struct SetEntry
{
    juce::String category;
    juce::MemoryBlock patch;
};

// A set file of ours by sound name.
std::map<juce::String, SetEntry> entriesOf(const char* path)
{
    std::map<juce::String, SetEntry> entries;
    const auto set = juce::parseXML(juce::File(path));
    if (set == nullptr)
        return entries;
    for (const auto* preset : set->getChildIterator())
    {
        SetEntry entry{ preset->getStringAttribute("category"), {} };
        entry.patch.fromBase64Encoding(preset->getStringAttribute("data"));
        entries[preset->getStringAttribute("name")] = std::move(entry);
    }
    return entries;
}
} // namespace

TEST(SoundFile, ReadsSettingsStepsMotionAndSync)
{
    std::string error;
    const auto source =
        readText(header + "# a comment\n"
                          "voiceMode  Mono\n"
                          "octave1    4'\n"
                          "cutoff     260\n"
                          "tune2      -0.08\n"
                          "lfoSync    1/8.\n"
                          "step 1  A2 C3  velocity 0.9  gate 0.5  tie\n"
                          "step 16 rest gate 0.3\n"
                          "motion cutoff 180 220 270 340 430 540 680 850 1050 1300 1600 1800 1400 900 500 260\n",
                 error);
    ASSERT_TRUE(source.has_value()) << error;
    EXPECT_EQ(source->name, "Test Sound");
    EXPECT_EQ(source->category, "Bass");
    EXPECT_EQ(source->description, "A sound for the reader's tests.");

    ASSERT_EQ(source->settings.size(), 4u);
    EXPECT_EQ(source->settings[0].parameter, zendl::index::voiceMode);
    EXPECT_EQ(source->settings[0].plain, 4.0f);
    EXPECT_EQ(source->settings[1].parameter, zendl::index::octave1);
    EXPECT_EQ(source->settings[1].plain, 2.0f);
    EXPECT_EQ(source->settings[2].plain, 260.0f);
    EXPECT_EQ(source->settings[3].plain, -0.08f);
    EXPECT_EQ(source->lfoSync, zendl::parseNoteValue("1/8."));
    EXPECT_EQ(source->delaySync, zendl::syncOff);

    zendl::SequenceStep first;
    first.notes = { 45, 48, -1, -1 };
    first.velocities = { 0.9f, 0.9f, 0.0f, 0.0f };
    first.gate = 0.5f;
    first.tie = true;
    EXPECT_EQ(source->steps[0], first.pack());
    zendl::SequenceStep last;
    last.gate = 0.3f;
    EXPECT_EQ(source->steps[15], last.pack());
    for (size_t k = 1; k < 15; ++k)
        EXPECT_EQ(source->steps[k], zendl::emptyStepWord);

    ASSERT_EQ(source->motions.size(), 1u);
    EXPECT_EQ(source->motions[0].parameter, zendl::index::cutoff);
    EXPECT_EQ(source->motions[0].plain[9], 1300.0f);
}

struct BadFile
{
    const char* name;
    std::string text;
    const char* message; // a part of the error
};

std::ostream& operator<<(std::ostream& out, const BadFile& c)
{
    return out << c.name;
}

const BadFile badFiles[] = {
    { "Latin1Byte", header + "# caf\xe9\n", "UTF-8" },
    { "NoName", "category Bass\ndescription d\n", "no name" },
    { "NoDescription", "name n\ncategory Bass\n", "no description" },
    { "UnknownCategory", "name n\ncategory Woodwind\ndescription d\n", "line 2" },
    { "NameTwice", header + "name Other\n", "line 4: name is given twice" },
    { "UnknownParameter", header + "cutof 200\n", "line 4" },
    { "OutOfRange", header + "cutoff 20001\n", "outside" },
    { "NotANumber", header + "cutoff 2k\n", "takes a number" },
    { "Exponent", header + "cutoff 2e3\n", "takes a number" },
    { "NumberForAChoice", header + "voiceMode 4\n", "one of" },
    { "TwoValues", header + "cutoff 200 300\n", "one value" },
    { "RowTwice", header + "cutoff 200\ncutoff 300\n", "line 5: cutoff is given twice" },
    { "StepZero", header + "step 0 A2 velocity 1\n", "1 to 16" },
    { "StepSeventeen", header + "step 17 A2 velocity 1\n", "1 to 16" },
    { "StepTwice", header + "step 3 A2 velocity 1\nstep 3 rest\n", "step 3 is given twice" },
    { "FiveNotes", header + "step 1 C3 D3 E3 F3 G3 velocity 1\n", "four different notes" },
    { "SameNoteTwice", header + "step 1 C3 C3 velocity 1\n", "four different notes" },
    { "BadNoteName", header + "step 1 H2 velocity 1\n", "no note name" },
    { "NoteAboveG9", header + "step 1 Ab9 velocity 1\n", "no note name" },
    { "NotesWithoutVelocity", header + "step 1 A2 gate 0.5\n", "velocity" },
    { "VelocityAboveOne", header + "step 1 A2 velocity 1.5\n", "velocity V" },
    { "EmptyStep", header + "step 1 velocity 1\n", "names its notes" },
    { "ShortMotion", header + "motion cutoff 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15\n", "sixteen" },
    { "MotionOnTheKeyboardOctave", header + "motion keyboardOctave 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n",
      "carries motion" },
    { "MotionOutOfRange", header + "motion cutoff 10 200 200 200 200 200 200 200 200 200 200 200 200 200 200 200\n",
      "outside" },
    { "UnknownNoteValue", header + "delaySync 1/5\n", "note value" },
};

class BadSoundFile : public ::testing::TestWithParam<BadFile>
{
};

INSTANTIATE_TEST_SUITE_P(Files, BadSoundFile, ::testing::ValuesIn(badFiles),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_P(BadSoundFile, IsRefusedWithAReason)
{
    std::string error;
    EXPECT_FALSE(readText(GetParam().text, error).has_value());
    EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
}

TEST(SoundFile, NoteNamesAreMidiNotesWithMiddleCAsC4)
{
    const std::pair<const char*, int> cases[] = { { "C4", 60 },   { "A2", 45 }, { "C#3", 49 }, { "Db3", 49 },
                                                  { "Bb1", 34 },  { "C-1", 0 }, { "G9", 127 }, { "B#9", -1 },
                                                  { "Cb-1", -1 }, { "c4", -1 }, { "C", -1 },   { "C+4", -1 },
                                                  { "C10", -1 },  { "E#4", 65 } };
    for (const auto& [name, note] : cases)
        EXPECT_EQ(zendl::sounds::noteNumber(name), note) << name;
}

// The reader's blob and the processor's must not drift apart: every sound of the library, set through
// the processor's parameters as a host would set them, saves the very bytes the build stores.
TEST(SoundFile, EverySoundIsTheBlobAProcessorWithItsSettingsSaves)
{
    std::string error;
    const auto sources = zendl::sounds::readFolder(juce::File(zendl::test::soundFolder), error);
    ASSERT_FALSE(sources.empty()) << error;
    for (const auto& source : sources)
        EXPECT_TRUE(zendl::sounds::patchOf(source) == patchFromProcessor(source)) << source.name;
}

// Hosts' sessions, users' projects and libraries name the starter sounds as released: each is in the
// set the build writes under its name, in its category, with its patch byte for byte, so it plays as it
// did (the same blob is the same sound).
TEST(FactorySet, HoldsEveryReleasedStarterSoundUnchanged)
{
    const auto released = entriesOf(zendl::test::releasedStarterSet);
    const auto written = entriesOf(zendl::test::starterSet);
    ASSERT_EQ(released.size(), 31u);
    for (const auto& [name, entry] : released)
    {
        SCOPED_TRACE(name.toStdString());
        const auto found = written.find(name);
        ASSERT_NE(found, written.end());
        EXPECT_EQ(found->second.category, entry.category);
        EXPECT_TRUE(found->second.patch == entry.patch);
    }
}

TEST(FactorySet, NamesAreUniqueIgnoringCaseAndTheOrderIsCategoryThenName)
{
    const juce::TemporaryFile folder;
    ASSERT_TRUE(folder.getFile().createDirectory());
    const auto write = [&](const char* file, const char* name, const char* category)
    {
        folder.getFile().getChildFile(file).replaceWithText(juce::String("name ") + name + "\ncategory " + category +
                                                            "\ndescription d\n");
    };
    write("b.sound", "Zed Bass", "Bass");
    write("a.sound", "Alpha Lead", "Lead");
    write("c.sound", "Alpha Bass", "Bass");
    std::string error;
    auto sources = zendl::sounds::readFolder(folder.getFile(), error);
    ASSERT_EQ(sources.size(), 3u) << error;
    EXPECT_EQ(sources[0].name, "Alpha Bass");
    EXPECT_EQ(sources[1].name, "Zed Bass");
    EXPECT_EQ(sources[2].name, "Alpha Lead");

    write("d.sound", "zed BASS", "Pad");
    sources = zendl::sounds::readFolder(folder.getFile(), error);
    EXPECT_TRUE(sources.empty());
    EXPECT_NE(error.find("taken by b.sound"), std::string::npos) << error;
    folder.getFile().deleteRecursively();
}
