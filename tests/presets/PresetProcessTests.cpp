// Several processes on one library file. The test binary starts copies of itself in a child role
// (runChildRole, called from main) and judges what they did by their exit codes and by the file.

#include "PresetFixtures.h"

#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <set>

using namespace presetfixtures;

namespace
{

const juce::String busyFailure = "The library is busy. Please try again.";

// Exit codes of the child roles.
enum ChildExit
{
    childOk = 0,
    childSaveFailed = 2,
    childSawUnreadableLibrary = 3,
    childSawPresetsVanish = 4,
    childBadArguments = 5,
};

// Saves presets "<prefix>-0", "<prefix>-1", ... into "user". After each save it reads the file again
// without the lock, as a listing would, and checks that it reads and still holds everything this
// process saved. `count` < 0 saves until killed; `ready`, if given, is created after the first save.
int runWriter(const juce::File& file, const juce::String& prefix, int count, const juce::File& ready)
{
    PresetLibrary library(file, acceptsZendlPatch);
    juce::StringArray savedIds;
    for (int n = 0; count < 0 || n < count; ++n)
    {
        juce::String id;
        for (int attempt = 0; attempt < 10 && id.isEmpty(); ++attempt)
        {
            id = library.save({}, "user", prefix + "-" + juce::String(n), "Sequence", makePatch(n, n % 2 == 0 ? 2 : 0));
            if (id.isEmpty() && library.lastError != busyFailure)
                break;
        }
        if (id.isEmpty())
        {
            std::cerr << prefix << ": save failed: " << library.lastError << "\n";
            return childSaveFailed;
        }
        savedIds.add(id);
        if (n == 0 && ready != juce::File())
            ready.create();

        if (!library.reload())
            return childSawUnreadableLibrary;
        for (const auto& saved : savedIds)
            if (!library.presetNode(saved).isValid())
                return childSawPresetsVanish;
    }
    return childOk;
}

// Reads the file over and over, without the lock, until `stopFile` appears. Presets are only ever
// added while it runs, so their number may never go down. Between reads it watches the file's
// existence closely: a replacement that removes the old file before the new one arrives shows here.
int runReader(const juce::File& file, const juce::File& stopFile)
{
    PresetLibrary library(file, acceptsZendlPatch);
    size_t lastCount = 0;
    while (!stopFile.exists())
    {
        if (!library.reload())
            return childSawUnreadableLibrary;
        const auto count = library.presets({}).size();
        if (count < lastCount)
            return childSawPresetsVanish;
        lastCount = count;

        for (const auto until = juce::Time::getMillisecondCounter() + 20; juce::Time::getMillisecondCounter() < until;)
            if (!file.existsAsFile())
                return childSawPresetsVanish;
    }
    return childOk;
}

// Holds the library's lock for `milliseconds`, with `marker` created once it is held.
int runLockHolder(const juce::File& file, const juce::File& marker, int milliseconds)
{
    PresetLibrary library(file, acceptsZendlPatch);
    library.transact(
        [&]
        {
            marker.create();
            juce::Thread::sleep(milliseconds);
            return false;
        });
    return childOk;
}

// A child process that is killed and reaped on every way out of the test.
class Child
{
public:
    explicit Child(const juce::StringArray& roleArguments)
    {
        juce::StringArray arguments{
            juce::File::getSpecialLocation(juce::File::currentExecutableFile).getFullPathName()
        };
        arguments.addArray(roleArguments);
        started = process.start(arguments);
    }

    ~Child()
    {
        if (process.isRunning())
            process.kill();
        process.waitForProcessToFinish(10000);
    }

    bool isStarted() const { return started; }

    // The exit code, or -1 if it did not end in time (it is then killed).
    int finish(int timeoutMs)
    {
        if (!process.waitForProcessToFinish(timeoutMs))
        {
            process.kill();
            process.waitForProcessToFinish(10000);
            return -1;
        }
        output = process.readAllProcessOutput();
        return (int) process.getExitCode();
    }

    void killNow()
    {
        process.kill();
        process.waitForProcessToFinish(10000);
    }

    juce::String output;

private:
    juce::ChildProcess process;
    bool started = false;
};

juce::StringArray presetNames(const PresetLibrary& library)
{
    juce::StringArray names;
    for (const auto& preset : library.presets({}))
        names.add(preset.name);
    return names;
}

TEST(PresetLibraryProcesses, ConcurrentWritersKeepEverySaveAndNobodySeesAHalfWrittenFile)
{
    ScratchFolder folder;
    const auto file = folder.path.getChildFile("Presets.xml");
    const auto stopFile = folder.path.getChildFile("stop");
    ASSERT_TRUE(writeBytes(file, documentBytes(*makeLibrary(60))));

    constexpr int writerCount = 3, savesEach = 25;
    std::vector<std::unique_ptr<Child>> writers;
    auto reader = std::make_unique<Child>(
        juce::StringArray{ "--preset-reader", file.getFullPathName(), stopFile.getFullPathName() });
    for (int w = 0; w < writerCount; ++w)
        writers.push_back(std::make_unique<Child>(juce::StringArray{ "--preset-writer", file.getFullPathName(),
                                                                     "w" + juce::String(w), juce::String(savesEach) }));

    for (auto& writer : writers)
    {
        ASSERT_TRUE(writer->isStarted());
        EXPECT_EQ(writer->finish(50000), childOk) << writer->output;
    }
    stopFile.create();
    EXPECT_EQ(reader->finish(20000), childOk) << reader->output;

    PresetLibrary library(file, acceptsZendlPatch);
    ASSERT_TRUE(library.lastError.isEmpty());
    const auto names = presetNames(library);
    EXPECT_EQ(names.size(), 60 + writerCount * savesEach);
    for (int w = 0; w < writerCount; ++w)
        for (int n = 0; n < savesEach; ++n)
            EXPECT_TRUE(names.contains("w" + juce::String(w) + "-" + juce::String(n))) << w << "-" << n;
}

TEST(PresetLibraryProcesses, WriterKilledAtAnyMomentLeavesTheOldOrTheNewLibrary)
{
    ScratchFolder folder;
    const auto file = folder.path.getChildFile("Presets.xml");
    ASSERT_TRUE(writeBytes(file, documentBytes(*makeLibrary(150))));

    std::set<juce::String> known;
    for (const auto& preset : PresetLibrary(file, acceptsZendlPatch).presets({}))
        known.insert(preset.id);
    const auto initialCount = known.size();

    juce::Random random(20240611);
    const auto ready = folder.path.getChildFile("ready");
    for (int round = 0; round < 30; ++round)
    {
        {
            ready.deleteFile();
            Child writer({ "--preset-writer", file.getFullPathName(), "k" + juce::String(round), "-1",
                           ready.getFullPathName() });
            ASSERT_TRUE(writer.isStarted());
            for (int i = 0; i < 1000 && !ready.exists(); ++i)
                juce::Thread::sleep(5);
            ASSERT_TRUE(ready.exists()) << "round " << round << ": the writer never saved";
            // From here on the writer only saves, so the kill lands at a random point of a save.
            juce::Thread::sleep(random.nextInt(60));
            writer.killNow();
        }

        ASSERT_TRUE(file.existsAsFile()) << "round " << round;
        PresetLibrary library(file, acceptsZendlPatch);
        ASSERT_TRUE(library.lastError.isEmpty()) << "round " << round << ": the library was damaged";
        std::set<juce::String> now;
        for (const auto& preset : library.presets({}))
            now.insert(preset.id);
        for (const auto& id : known)
            ASSERT_EQ(now.count(id), 1u) << "round " << round << ": a stored preset vanished";
        known = now;
    }
    const auto leftovers = folder.path.findChildFiles(juce::File::findFiles, false, "Presets_temp*").size();
    std::cout << "writers killed while writing their temporary file: " << leftovers << " of 30\n";
    EXPECT_GE(known.size(), initialCount + 30) << "the writers should have completed saves between kills";
}

TEST(PresetLibraryProcesses, ChangeWaitsAtMostTwoSecondsForAnotherProcessesLock)
{
    ScratchFolder folder;
    const auto file = folder.path.getChildFile("Presets.xml");
    const auto marker = folder.path.getChildFile("locked");
    ASSERT_TRUE(writeBytes(file, documentBytes(*makeLibrary(3))));
    PresetLibrary library(file, acceptsZendlPatch);
    const auto bytesBefore = readBytes(file);

    Child holder({ "--preset-hold-lock", file.getFullPathName(), marker.getFullPathName(), "3500" });
    ASSERT_TRUE(holder.isStarted());
    for (int i = 0; i < 500 && !marker.exists(); ++i)
        juce::Thread::sleep(10);
    ASSERT_TRUE(marker.exists());

    EXPECT_TRUE(library.save({}, "user", "Blocked", "Bass", makePatch(9)).isEmpty());
    EXPECT_EQ(library.lastError, busyFailure);
    EXPECT_TRUE(readBytes(file) == bytesBefore);

    EXPECT_EQ(holder.finish(20000), childOk);
    EXPECT_TRUE(library.save({}, "user", "Unblocked", "Bass", makePatch(9)).isNotEmpty()) << library.lastError;
}

// Two libraries on one file inside one process take turns as well: the lock file's record lock
// alone would let both in, and closing either's descriptor would release the other's lock.
TEST(PresetLibraryProcesses, ChangeFromInsideAnotherChangeOnTheSameFileIsBusy)
{
    ScratchFolder folder;
    const auto file = folder.path.getChildFile("Presets.xml");
    PresetLibrary outer(file, acceptsZendlPatch), inner(file, acceptsZendlPatch);

    bool innerSaved = true;
    ASSERT_TRUE(outer.transact(
        [&]
        {
            innerSaved = inner.save({}, "user", "Inner", "Bass", makePatch(1)).isNotEmpty();
            return true;
        }));
    EXPECT_FALSE(innerSaved);
    EXPECT_EQ(inner.lastError, busyFailure);
}

} // namespace

int runChildRole(int argc, char** argv)
{
    if (argc < 2)
        return -1;
    const juce::String role(argv[1]);
    auto argument = [&](int i) { return i < argc ? juce::String::fromUTF8(argv[i]) : juce::String(); };

    if (role == "--preset-writer" && (argc == 5 || argc == 6))
        return runWriter(juce::File(argument(2)), argument(3), argument(4).getIntValue(),
                         argc == 6 ? juce::File(argument(5)) : juce::File());
    if (role == "--preset-reader" && argc == 4)
        return runReader(juce::File(argument(2)), juce::File(argument(3)));
    if (role == "--preset-hold-lock" && argc == 5)
        return runLockHolder(juce::File(argument(2)), juce::File(argument(3)), argument(4).getIntValue());
    if (role.startsWith("--preset-"))
        return childBadArguments;
    return -1;
}
