#include "presets/PresetLibrary.h"
#include "ProcessorFixture.h"

// The preset library checks every patch with the processor's check-only load: real patches are
// kept, damaged ones refused, and nothing the processor refuses ever reaches the file.

TEST(PresetValidation, TheLibraryKeepsRealPatchesAndRefusesDamagedOnes)
{
    const juce::TemporaryFile folder;
    const auto file = folder.getFile().getChildFile("Presets.xml");
    ASSERT_TRUE(file.getParentDirectory().createDirectory());

    auto processor = makeProcessor();
    PresetLibrary library(file, [&](const juce::MemoryBlock& blob) {
        return processor->loadPatchData(blob.getData(), (int) blob.getSize(), false);
    });

    setParameter(*processor, "cutoff", 1234.0f);
    processor->performance.sequencer.steps[2] = zendl::SequenceStep{ { { 60, -1, -1, -1 } }, { { 1.0f, 0, 0, 0 } }, 0.5f, false }.pack();
    processor->performance.motion.record(10, 2, 0.25f, 0.75f);
    juce::MemoryBlock patch;
    processor->getStateInformation(patch);

    const juce::String user = "user";
    const auto id = library.save({}, user, "Bright lead", "Lead", patch);
    ASSERT_TRUE(id.isNotEmpty()) << library.lastError;

    // Another instance reads the file and gets the same sound back.
    auto other = makeProcessor();
    PresetLibrary reread(file, [&](const juce::MemoryBlock& blob) {
        return other->loadPatchData(blob.getData(), (int) blob.getSize(), false);
    });
    const auto stored = reread.data(id);
    ASSERT_TRUE(other->loadPatchData(stored.getData(), (int) stored.getSize(), true));
    EXPECT_FLOAT_EQ(other->rawValues[10]->load(), 1234.0f);
    EXPECT_EQ(other->performance.sequencer.steps[2].load(), processor->performance.sequencer.steps[2].load());
    EXPECT_EQ(other->performance.motion.findSlot(10), 0);

    // A patch the processor refuses is not saved, and the file is untouched.
    const auto before = file.loadFileAsString();
    auto damaged = patch;
    auto* bytes = static_cast<char*>(damaged.getData());
    const juce::String text(bytes + 8, damaged.getSize() - 9);
    bytes[8 + text.indexOf((int) damaged.getSize() / 2, "value=\"") + 7] = '<'; // a raw '<' in a value
    ASSERT_FALSE(processor->loadPatchData(damaged.getData(), (int) damaged.getSize(), false));
    EXPECT_TRUE(library.save({}, user, "Broken", "Lead", damaged).isEmpty());
    EXPECT_FALSE(library.lastError.isEmpty());
    EXPECT_EQ(file.loadFileAsString(), before);
}
