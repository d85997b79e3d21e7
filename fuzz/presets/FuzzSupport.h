#pragma once

#include "PresetFixtures.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

// Library files of this fuzzing process, on the memory file system where there is one: every change
// ends in an fsync, which on a disk would cost more than everything else an input does.
inline juce::File fuzzLibraryFile(const char* name)
{
    static const juce::File folder = []
    {
        const juce::File memory("/dev/shm");
        const auto base = memory.isDirectory() ? memory : juce::File::getSpecialLocation(juce::File::tempDirectory);
        auto created = base.getChildFile("zendl-preset-fuzz-" + juce::String((int) getpid()));
        created.createDirectory();
        std::atexit(
            []
            {
                juce::File(juce::File("/dev/shm").isDirectory() ? "/dev/shm" : "/tmp")
                    .getChildFile("zendl-preset-fuzz-" + juce::String((int) getpid()))
                    .deleteRecursively();
            });
        return created;
    }();
    return folder.getChildFile(name);
}

// A property of the store that an input broke: reported like a crash so that libFuzzer keeps the input.
[[noreturn]] inline void propertyBroken(const char* what)
{
    std::fprintf(stderr, "preset store property broken: %s\n", what);
    std::fflush(stderr);
    __builtin_trap();
}
