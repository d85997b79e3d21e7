#pragma once

// What the Standalone is asked to do on its command line. Plain C++: it is settled before JUCE, a
// window or a sound device is touched, so a mistyped option opens nothing.

#include <string>
#include <vector>

namespace zendl::standalone
{

struct CommandLine
{
    bool help = false;
    bool version = false;
    bool jack = false;
    std::string stateFile; // empty: the sound the last run left
    std::string error;     // not empty: the command line is refused, for this reason
};

// `arguments` without the program's name. "--state FILE" and "--state=FILE" are the same.
CommandLine parseCommandLine(const std::vector<std::string>& arguments);

// What --help prints.
extern const char* const usage;

} // namespace zendl::standalone
