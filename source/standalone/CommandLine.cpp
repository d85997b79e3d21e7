#include "CommandLine.h"

namespace zendl::standalone
{

const char* const usage = R"(usage: zendrel [options]
Zendrel, a four-voice polysynth, as a program of its own.

  --jack          play on the running JACK server: a client "Zendrel" with the outputs out_1 and
                  out_2 (connected to the sound card) and the MIDI input midi_in; without a server
                  it says so and exits
  --state FILE    start on the sound in FILE: a state saved with "Save current state..." or
                  zendrel-render --save-state, or a .vstpreset file; a file the synth refuses is an
                  error
  --version       print the version and exit
  --help, -h      print this and exit

Without --jack it opens the device chosen last time (the Options button chooses another).
)";

CommandLine parseCommandLine(const std::vector<std::string>& arguments)
{
    CommandLine line;
    const auto refuse = [&line](const std::string& why)
    {
        line.error = why;
        return line;
    };
    for (size_t i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];
        if (argument == "--help" || argument == "-h")
            line.help = true;
        else if (argument == "--version")
            line.version = true;
        else if (argument == "--jack")
            line.jack = true;
        else if (argument == "--state" || argument.rfind("--state=", 0) == 0)
        {
            if (!line.stateFile.empty())
                return refuse("--state is given twice");
            const bool joined = argument.size() > 7;
            if (!joined && i + 1 == arguments.size())
                return refuse("--state needs a file");
            line.stateFile = joined ? argument.substr(8) : arguments[++i];
            if (line.stateFile.empty())
                return refuse("--state needs a file");
        }
        else if (argument.rfind("-", 0) == 0)
            return refuse("unknown option " + argument);
        else
            return refuse("unexpected argument " + argument + " (a sound to start on is given with --state)");
    }
    return line;
}

} // namespace zendl::standalone
