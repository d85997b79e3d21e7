// zendrel-render: plays MIDI through a built Zendrel bundle, as a host would, and writes a WAV.

#include "PluginHost.h"
#include "plugin/PluginProcessor.h"
#include "window/ZendlEditor.h"

#include <chrono>
#include <iostream>

namespace
{
const char* usage = R"(usage: zendrel-render [options]
  --plugin PATH       .vst3 or .lv2 bundle (default ~/.vst3/Zendrel.vst3)
  --midi FILE         standard MIDI file to play (default: the built-in demo phrase)
  --out FILE          WAV file to write (default demo.wav)
  --rate HZ           sample rate (default 48000)
  --block N           block size in samples (default 512)
  --bpm BPM           tempo the host reports (default: none; the demo phrase then uses 120)
  --state FILE        apply a saved state before rendering
  --save-state FILE   save the state after rendering
  --set ID=VALUE      set a parameter by ID to a plain value (repeatable)
  --play              start the step sequencer before the first block (runs the processor in-process)
  --seconds S         render length (default: the MIDI plus the tail)
  --tail S            seconds rendered after the last MIDI event (default 2)
  --screenshot FILE   write a PNG of the window instead of rendering (runs the processor in-process;
                      --state, --set and --play apply; no display needed)
  --size WxH          window size for --screenshot (default 1080x810, at least 640x480)
  --browser           with --screenshot: the preset library open over the window (the user's library)
  --import FILE       with --browser: import a set or preset file into that library first
)";

int fail(const juce::String& message)
{
    std::cerr << "zendrel-render: " << message << std::endl;
    return 1;
}

struct Options
{
    juce::File plugin = juce::File("~/.vst3/Zendrel.vst3");
    juce::File midiFile, outFile = juce::File::getCurrentWorkingDirectory().getChildFile("demo.wav");
    juce::File stateFile, saveStateFile;
    double rate = 48000.0;
    int block = 512;
    std::optional<double> bpm;
    std::vector<std::pair<juce::String, float>> overrides;
    bool play = false;
    double seconds = 0.0, tail = 2.0;
    juce::File screenshotFile, importFile;
    bool browser = false;
    int width = 1080, height = 810;
};

bool parseNumber(const juce::String& text, double& value)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty() || !trimmed.containsOnly("0123456789.-+eE"))
        return false;
    value = trimmed.getDoubleValue();
    return std::isfinite(value);
}

std::optional<juce::String> parse(const juce::StringArray& args, Options& options)
{
    for (int i = 1; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        auto value = [&]() -> std::optional<juce::String> {
            if (i + 1 >= args.size())
                return std::nullopt;
            return args[++i];
        };
        auto number = [&](double& target, double low, double high) -> std::optional<juce::String> {
            const auto text = value();
            if (!text || !parseNumber(*text, target) || target < low || target > high)
                return arg + " needs a number from " + juce::String(low) + " to " + juce::String(high);
            return std::nullopt;
        };
        auto file = [&](juce::File& target) -> std::optional<juce::String> {
            const auto text = value();
            if (!text || text->isEmpty())
                return arg + " needs a file";
            target = juce::File::getCurrentWorkingDirectory().getChildFile(*text);
            return std::nullopt;
        };

        std::optional<juce::String> problem;
        double block = 0.0, bpm = 0.0;
        if (arg == "--plugin") problem = file(options.plugin);
        else if (arg == "--midi") problem = file(options.midiFile);
        else if (arg == "--out") problem = file(options.outFile);
        else if (arg == "--state") problem = file(options.stateFile);
        else if (arg == "--save-state") problem = file(options.saveStateFile);
        else if (arg == "--rate") problem = number(options.rate, 8000.0, 384000.0);
        else if (arg == "--block")
        {
            problem = number(block, 1.0, 8192.0);
            options.block = (int) block;
        }
        else if (arg == "--bpm")
        {
            problem = number(bpm, 1.0, 999.0);
            options.bpm = bpm;
        }
        else if (arg == "--seconds") problem = number(options.seconds, 0.001, 3600.0);
        else if (arg == "--tail") problem = number(options.tail, 0.0, 600.0);
        else if (arg == "--play") options.play = true;
        else if (arg == "--screenshot") problem = file(options.screenshotFile);
        else if (arg == "--browser") options.browser = true;
        else if (arg == "--import") problem = file(options.importFile);
        else if (arg == "--size")
        {
            const auto text = value().value_or("");
            const auto w = text.upToFirstOccurrenceOf("x", false, true), h = text.fromFirstOccurrenceOf("x", false, true);
            if (!w.containsOnly("0123456789") || !h.containsOnly("0123456789") || w.isEmpty() || h.isEmpty()
                || w.length() > 5 || h.length() > 5 || w.getIntValue() < 640 || h.getIntValue() < 480
                || w.getIntValue() > 4096 || h.getIntValue() > 4096)
                return juce::String("--size needs WxH from 640x480 to 4096x4096");
            options.width = w.getIntValue();
            options.height = h.getIntValue();
        }
        else if (arg == "--set")
        {
            const auto text = value();
            if (!text || !text->contains("="))
                return "--set needs ID=VALUE";
            const auto id = text->upToFirstOccurrenceOf("=", false, false).trim();
            const int row = zendl::findControl(id.toRawUTF8());
            if (row < 0)
                return "unknown parameter ID \"" + id + "\"";
            const auto& control = zendl::controls[(size_t) row];
            double plain = 0.0;
            if (!parseNumber(text->fromFirstOccurrenceOf("=", false, false), plain) || plain < control.minimum
                || plain > control.maximum)
                return "parameter " + id + " takes a plain value from " + juce::String(control.minimum) + " to "
                       + juce::String(control.maximum);
            options.overrides.emplace_back(id, (float) plain);
        }
        else if (arg == "--help" || arg == "-h")
            return juce::String(usage);
        else
            return "unknown option " + arg + "\n" + usage;

        if (problem)
            return problem;
    }
    return std::nullopt;
}

// The window painted into an image, as it looks after one refresh of its timer.
int writeScreenshot(ZendlProcessor& processor, const Options& options)
{
    ZendlEditor editor(processor);
    editor.setSize(options.width, options.height);
    editor.timerCallback();
    if (options.browser)
    {
        editor.showPresetLibrary(false);
        if (options.importFile != juce::File())
            editor.browser->importChosenFile(options.importFile);
    }
    const auto image = editor.createComponentSnapshot(editor.getLocalBounds(), true, 1.0f);
    options.screenshotFile.deleteFile();
    juce::FileOutputStream out(options.screenshotFile);
    juce::PNGImageFormat png;
    if (out.failedToOpen() || !png.writeImageToStream(image, out))
        return fail("cannot write the screenshot " + options.screenshotFile.getFullPathName());
    std::cout << "screenshot: " << image.getWidth() << " x " << image.getHeight() << " -> "
              << options.screenshotFile.getFullPathName() << "\n";
    return 0;
}

float normalised(const zendl::ControlRow& row, float plain)
{
    const float span = row.maximum - row.minimum;
    const float proportion = span > 0.0f ? (plain - row.minimum) / span : 0.0f;
    if (row.isChoice())
        return proportion;
    return std::pow(proportion, row.skew);
}

bool readState(const juce::File& file, juce::MemoryBlock& data, juce::String& error)
{
    if (!file.existsAsFile() || !file.loadFileAsData(data))
    {
        error = "cannot read the state file " + file.getFullPathName();
        return false;
    }
    return true;
}
} // namespace

int main(int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    for (int i = 0; i < argc; ++i)
        args.add(juce::String::fromUTF8(argv[i]));

    Options options;
    if (const auto problem = parse(args, options))
        return problem->startsWith("usage") ? (std::cout << *problem, 0) : fail(*problem);

    if ((options.stateFile != juce::File() || options.saveStateFile != juce::File()) && !options.play
        && !options.plugin.hasFileExtension("vst3"))
        return fail("state files work with the VST3 bundle or --play, not with " + options.plugin.getFileName());

    juce::MidiMessageSequence midi;
    juce::String error;
    if (options.midiFile != juce::File())
    {
        auto read = zendl::host::readMidiFile(options.midiFile, error);
        if (!read)
            return fail(error);
        midi = *read;
    }
    else
    {
        midi = zendl::host::demoPhrase(options.bpm.value_or(120.0));
    }

    juce::MemoryBlock state;
    if (options.stateFile != juce::File() && !readState(options.stateFile, state, error))
        return fail(error);

    const double lastEvent = midi.getNumEvents() > 0 ? midi.getEndTime() : 0.0;
    const double length = options.seconds > 0.0 ? options.seconds : lastEvent + options.tail;

    std::unique_ptr<juce::AudioProcessor> processor;
    juce::String name, category, version;
    const bool screenshot = options.screenshotFile != juce::File();
    if (options.play || screenshot)
    {
        // PLAY has no plug-in interface, so the sequencer is started on a processor linked in here.
        auto own = std::make_unique<ZendlProcessor>();
        name = own->getName();
        category = "Instrument|Synth";
        version = ZENDL_VERSION;
        processor = std::move(own);
    }
    else
    {
        auto loaded = zendl::host::loadPlugin(options.plugin, options.rate, options.block);
        if (loaded.instance == nullptr)
            return fail(loaded.error);
        name = loaded.description.name;
        category = loaded.description.category;
        version = loaded.description.version;
        processor = std::move(loaded.instance);
    }

    processor->enableAllBuses();
    if (options.play || screenshot)
        processor->setPlayConfigDetails(0, 2, options.rate, options.block);
    zendl::host::TempoPlayHead playHead;
    playHead.bpm = options.bpm;
    processor->setPlayHead(&playHead);
    processor->prepareToPlay(options.rate, options.block);

    if (state.getSize() > 0)
    {
        // Hosts learn nothing when a plug-in ignores a state, so check it with the processor's own
        // validation first and say so.
        ZendlProcessor checker;
        if (!checker.loadPatchData(state.getData(), (int) state.getSize(), false))
            return fail("the state file was refused (not a valid Zendrel patch): " + options.stateFile.getFullPathName());
        if (auto* own = dynamic_cast<ZendlProcessor*>(processor.get()))
            own->loadPatchData(state.getData(), (int) state.getSize(), true);
        else if (!zendl::host::setPluginState(*dynamic_cast<juce::AudioPluginInstance*>(processor.get()), state))
            return fail("state files work with the VST3 bundle or --play, not with " + options.plugin.getFileName());
    }

    for (const auto& [id, plain] : options.overrides)
    {
        auto* parameter = zendl::host::findParameter(*processor, id);
        if (parameter == nullptr)
            return fail("the plug-in has no parameter " + id);
        parameter->setValueNotifyingHost(normalised(zendl::controls[(size_t) zendl::findControl(id.toRawUTF8())], plain));
    }

    if (auto* own = dynamic_cast<ZendlProcessor*>(processor.get()))
    {
        // A state load asks for a reset at the next block, which would also stop the sequencer, so
        // let an empty block take the reset first.
        juce::AudioBuffer<float> empty(2, 0);
        juce::MidiBuffer none;
        own->processBlock(empty, none);
        if (options.play)
            own->sequencer.playing.store(true);
        if (screenshot)
        {
            // With --play the sequence runs first, so the window shows it under way.
            const int blocks = options.play ? (int) std::ceil((options.seconds > 0.0 ? options.seconds : 1.0)
                                                              * options.rate / options.block)
                                            : 0;
            juce::AudioBuffer<float> buffer(2, options.block);
            for (int b = 0; b < blocks; ++b)
                own->processBlock(buffer, none);
            return writeScreenshot(*own, options);
        }
    }

    // A host lists more than the instrument's own parameters (VST3: JUCE's Bypass and its hidden
    // MIDI-controller slots), so the two are told apart.
    const int total = processor->getParameters().size();
    int own = 0;
    for (const auto& row : zendl::controls)
        own += zendl::host::findParameter(*processor, row.id) != nullptr ? 1 : 0;
    std::cout << "plug-in:    " << name << "\n"
              << "category:   " << category << "\n"
              << "version:    " << version << "\n";
    if (own == zendl::numControls && total > own)
        std::cout << "parameters: " << own << " (the host adds " << total - own
                  << ": bypass and MIDI-controller slots)\n";
    else
        std::cout << "parameters: " << total << "\n";

    double spent = 0.0;
    const auto audio = zendl::host::render(*processor, midi, options.rate, options.block, length, &spent);
    processor->releaseResources();

    if (!zendl::host::writeWav(options.outFile, audio, options.rate, error))
        return fail(error);

    if (options.saveStateFile != juce::File())
    {
        juce::MemoryBlock saved;
        if (auto* own = dynamic_cast<ZendlProcessor*>(processor.get()))
            own->getStateInformation(saved);
        else if (!zendl::host::getPluginState(*dynamic_cast<juce::AudioPluginInstance*>(processor.get()), saved))
            return fail("state files work with the VST3 bundle or --play, not with " + options.plugin.getFileName());
        if (!options.saveStateFile.replaceWithData(saved.getData(), saved.getSize()))
            return fail("cannot write the state file " + options.saveStateFile.getFullPathName());
    }

    std::cout << "rendered:   " << juce::String(length, 2) << " s at " << options.rate << " Hz, block "
              << options.block << " -> " << options.outFile.getFullPathName() << "\n"
              << "speed:      " << juce::String(spent > 0.0 ? length / spent : 0.0, 1) << "x real-time\n";
    return 0;
}
