#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <optional>
#include <string>

// A home folder of the test's own for as long as it lives: the per-user files every instance reads
// at construction (the controller settings) are then the test's, never the user's or another test's.
class ScopedHome
{
public:
    ScopedHome()
    {
        if (const char* current = std::getenv("HOME"))
            previous = current;
        // A fresh UUID, not a name merely unused when asked for: tests run side by side in other
        // processes, and two must never share a home.
        folder = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("zendl-home-" + juce::Uuid().toString());
        folder.createDirectory();
        setenv("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }
    ~ScopedHome()
    {
        if (previous)
            setenv("HOME", previous->c_str(), 1);
        else
            unsetenv("HOME");
        folder.deleteRecursively();
    }
    ScopedHome(const ScopedHome&) = delete;
    ScopedHome& operator=(const ScopedHome&) = delete;

private:
    juce::File folder;
    std::optional<std::string> previous;
};
