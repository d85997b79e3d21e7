// zendrel-render: plays MIDI through a built Zendrel bundle, as a host would, and writes a WAV.

#include "PluginHost.h"
#include "plugin/PluginProcessor.h"
#include "plugin/StateFile.h"
#include "presets/SafeXml.h"
#include "window/ZendlEditor.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <vector>

namespace
{
const char* usage = R"(usage: zendrel-render [options]
  --plugin PATH       .vst3 or .lv2 bundle (default ~/.vst3/Zendrel.vst3)
  --midi FILE         standard MIDI file to play (default: the built-in demo phrase; with --play or
                      --follow-transport, none)
  --out FILE          WAV file to write (default demo.wav; with --save-state, no render unless given)
  --rate HZ           sample rate (default 48000)
  --block N           block size in samples (default 512)
  --bpm BPM           tempo the host reports (default: none; the demo phrase then uses 120)
  --state FILE        apply a saved state (or a .vstpreset file) before rendering; a state the plug-in
                      refuses is an error
  --save-state FILE   save the state (after --state and --set); renders too only with --out
  --set ID=VALUE      set a parameter by ID to a plain value; a choice takes its number or its text
                      (repeatable)
  --list-parameters   print every parameter's ID, name, range, default and choices, then exit
  --play              start the step sequencer before the first block (runs the processor in-process);
                      without --midi the stored sequence plays alone
  --transport PPQ     the host's transport plays from this position in quarter notes (4/4, at --bpm or 120)
  --loop A:B          with --transport: jump back to quarter A whenever quarter B is reached
  --stop PPQ          with --transport: the transport stops at this quarter (the render goes on)
  --follow-transport  switch "Follow host transport" on
  --quality Q         "High-quality oscillators": high (on) or standard (off: the original oscillators,
                      which states saved before the option play). Without it a new instance is high,
                      as one a host adds is, and a --state decides; given, it wins over --state
  --seconds S         render length (default: the MIDI plus the tail). The render is compensated for
                      the latency the plug-in reports (16 samples with high-quality oscillators), as a
                      host does: it plays that much longer and drops as much from its start, so each
                      sound starts where the MIDI puts it and the file lasts exactly this long
  --tail S            seconds rendered after the last MIDI event (default 2)
  --screenshot FILE   write a PNG of the window instead of rendering (runs the processor in-process;
                      --state, --set and --play apply; no display needed)
  --size WxH          window size for --screenshot (default 1080x810, at least 640x480)
  --browser           with --screenshot: the preset library open over the window (the user's library)
  --import FILE       with --browser: import a set or preset file into that library first
  --add-starter-sounds  with --browser: press ADD STARTER SOUNDS first
)";

int fail(const juce::String& message)
{
    std::cerr << "zendrel-render: " << message << std::endl;
    return 1;
}

struct Options
{
    juce::File plugin = juce::File("~/.vst3/Zendrel.vst3");
    juce::File midiFile, outFile;
    juce::File stateFile, saveStateFile;
    double rate = 48000.0;
    int block = 512;
    std::optional<double> bpm;
    std::vector<std::pair<juce::String, float>> overrides;
    bool play = false;
    std::optional<zendl::host::Transport> transport;
    std::optional<std::pair<double, double>> loop;
    std::optional<double> stopPpq;
    bool followTransport = false;
    std::optional<bool> highQualityOscillators; // unset: the instance's own, or the state's
    double seconds = 0.0, tail = 2.0;
    juce::File screenshotFile, importFile;
    bool browser = false, listParameters = false, addStarterSounds = false;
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

juce::StringArray choiceTexts(const zendl::ControlRow& row)
{
    return juce::StringArray::fromTokens(juce::String(juce::CharPointer_UTF8(row.choices)), "|", "");
}

juce::String listedChoices(const zendl::ControlRow& row)
{
    const auto texts = choiceTexts(row);
    juce::StringArray listed;
    for (int i = 0; i < texts.size(); ++i)
        listed.add(juce::String(i) + " = " + texts[i]);
    return listed.joinIntoString(", ");
}

// The plain value a --set text asks for, or nothing when the parameter cannot take it.
std::optional<float> plainValue(const zendl::ControlRow& row, const juce::String& text)
{
    const auto trimmed = text.trim();
    if (row.isChoice())
    {
        // Digits are the choice's number, as in the state and the host; anything else is its text
        // (so "+1" of the keyboard octave is that choice, not number 1). A value between two
        // choices is refused: the host would round it to a choice nobody named.
        if (trimmed.isNotEmpty() && trimmed.length() <= 3 && trimmed.containsOnly("0123456789"))
        {
            const int number = trimmed.getIntValue();
            if (number < row.minimum || number > row.maximum)
                return std::nullopt;
            return (float) number;
        }
        // The octaves' foot mark is not on a keyboard; an apostrophe stands for it.
        const auto typed = trimmed.replace("'", juce::String(juce::CharPointer_UTF8("\xe2\x80\xb2")));
        const int byText = choiceTexts(row).indexOf(typed, true);
        if (byText < 0)
            return std::nullopt;
        return (float) byText;
    }
    double plain = 0.0;
    // Compared as the float the parameter holds: typed "0.001" is a little below 0.001f, the
    // minimum the list shows.
    if (!parseNumber(trimmed, plain) || (float) plain < row.minimum || (float) plain > row.maximum)
        return std::nullopt;
    return (float) plain;
}

// Insertions, deletions and replacements between two IDs, letter case aside.
int editDistance(const juce::String& a, const juce::String& b)
{
    const auto x = a.toLowerCase(), y = b.toLowerCase();
    std::vector<int> previous((size_t) y.length() + 1), current(previous.size());
    for (size_t j = 0; j < previous.size(); ++j)
        previous[j] = (int) j;
    for (int i = 1; i <= x.length(); ++i)
    {
        current[0] = i;
        for (int j = 1; j <= y.length(); ++j)
            current[(size_t) j] = std::min({ previous[(size_t) j] + 1, current[(size_t) j - 1] + 1,
                                             previous[(size_t) j - 1] + (x[i - 1] == y[j - 1] ? 0 : 1) });
        std::swap(previous, current);
    }
    return previous.back();
}

// The ID a mistyped one most likely meant, or empty when none is close: more than a third of the
// letters wrong is another word, not a typo.
juce::String nearestId(const juce::String& typed)
{
    juce::String nearest;
    int best = std::max(1, typed.length() / 3) + 1;
    for (const auto& row : zendl::controls)
    {
        const int distance = editDistance(typed, row.id);
        if (distance < best)
        {
            best = distance;
            nearest = row.id;
        }
    }
    return nearest;
}

// The parameter table as a musician needs it for --set: one row per ID.
void listParameters()
{
    std::cout << juce::String("ID").paddedRight(' ', 16) << juce::String("Name").paddedRight(' ', 28)
              << juce::String("Range").paddedRight(' ', 16) << "Default, choices\n";
    for (const auto& row : zendl::controls)
    {
        std::cout << juce::String(row.id).paddedRight(' ', 16)
                  << juce::String(juce::CharPointer_UTF8(row.name)).paddedRight(' ', 28)
                  << (juce::String(row.minimum) + " .. " + juce::String(row.maximum)).paddedRight(' ', 16)
                  << "default " << juce::String(row.defaultValue);
        if (row.isChoice())
            std::cout << "  " << listedChoices(row);
        std::cout << "\n";
    }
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
        else if (arg == "--transport")
        {
            double ppq = 0.0;
            problem = number(ppq, -1.0e6, 1.0e6);
            options.transport = zendl::host::Transport{ ppq, {}, {} };
        }
        else if (arg == "--loop")
        {
            const auto text = value().value_or("");
            double a = 0.0, b = 0.0;
            if (!parseNumber(text.upToFirstOccurrenceOf(":", false, false), a)
                || !parseNumber(text.fromFirstOccurrenceOf(":", false, false), b) || !text.contains(":") || b <= a
                || std::abs(a) > 1.0e6 || std::abs(b) > 1.0e6)
                return juce::String("--loop needs A:B in quarter notes with A < B");
            options.loop = std::make_pair(a, b);
        }
        else if (arg == "--stop")
        {
            double ppq = 0.0;
            problem = number(ppq, -1.0e6, 1.0e6);
            options.stopPpq = ppq;
        }
        else if (arg == "--follow-transport") options.followTransport = true;
        else if (arg == "--quality")
        {
            const auto text = value();
            if (text && *text == "standard")
                options.highQualityOscillators = false;
            else if (text && *text == "high")
                options.highQualityOscillators = true;
            else
                return "--quality needs standard or high" + (text ? ", not \"" + *text + "\"" : juce::String());
        }
        else if (arg == "--screenshot") problem = file(options.screenshotFile);
        else if (arg == "--browser") options.browser = true;
        else if (arg == "--import") problem = file(options.importFile);
        else if (arg == "--add-starter-sounds") options.addStarterSounds = true;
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
            {
                const auto nearest = nearestId(id);
                return "unknown parameter ID \"" + id + "\""
                       + (nearest.isNotEmpty() ? " (did you mean " + nearest + "?)"
                                               : juce::String("; --list-parameters lists them"));
            }
            const auto& control = zendl::controls[(size_t) row];
            const auto plain = plainValue(control, text->fromFirstOccurrenceOf("=", false, false));
            if (!plain)
                return "parameter " + id + " takes a plain value from " + juce::String(control.minimum) + " to "
                       + juce::String(control.maximum)
                       + (control.isChoice() ? " (a choice's number) or a choice's text: " + listedChoices(control)
                                             : juce::String());
            options.overrides.emplace_back(id, *plain);
        }
        else if (arg == "--list-parameters")
            options.listParameters = true;
        else if (arg == "--help" || arg == "-h")
            return juce::String(usage);
        else
            return "unknown option " + arg + "\n" + usage;

        if (problem)
            return problem;
    }
    if ((options.loop || options.stopPpq) && !options.transport)
        return juce::String("--loop and --stop need --transport");
    if (options.transport)
    {
        options.transport->loop = options.loop;
        options.transport->stopPpq = options.stopPpq;
    }
    return std::nullopt;
}

// The window painted into an image, as it looks after one refresh.
int writeScreenshot(ZendlProcessor& processor, const Options& options)
{
    ZendlEditor editor(processor);
    editor.setSize(options.width, options.height);
    editor.refresh();
    if (options.browser)
    {
        editor.showPresetLibrary(false);
        if (options.importFile != juce::File())
            editor.browser->importChosenFile(options.importFile);
        if (options.addStarterSounds)
            editor.browser->addStarterSounds();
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

// The category in VST3's words for both formats, so the two describe the plug-in alike. JUCE's
// plug-in flag for a synth becomes VST3's "Instrument|Synth" and LV2's class lv2:InstrumentPlugin,
// which JUCE's LV2 hosting reports by its label.
juce::String categoryOf(const juce::PluginDescription& description)
{
    if (description.pluginFormatName == "LV2" && description.isInstrument
        && description.category == "Instrument Plugin")
        return "Instrument|Synth";
    return description.category;
}

} // namespace

int main(int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    for (int i = 0; i < argc; ++i)
        args.add(zendl::stringFromOutside(argv[i]));

    Options options;
    if (const auto problem = parse(args, options))
        return problem->startsWith("usage") ? (std::cout << *problem, 0) : fail(*problem);
    if (options.listParameters)
    {
        listParameters();
        return 0;
    }

    // Saving a state is a job of its own; a render (and its WAV) comes along only when asked for.
    const bool renders = options.outFile != juce::File() || options.saveStateFile == juce::File();
    if (options.outFile == juce::File())
        options.outFile = juce::File::getCurrentWorkingDirectory().getChildFile("demo.wav");

    juce::MidiMessageSequence midi;
    juce::String error;
    if (options.midiFile != juce::File())
    {
        auto read = zendl::host::readMidiFile(options.midiFile, error);
        if (!read)
            return fail(error);
        midi = *read;
    }
    else if (!options.play && !options.followTransport)
    {
        // With --play and no MIDI file the stored sequence plays alone; the demo phrase would
        // take its voices.
        midi = zendl::host::demoPhrase(options.bpm.value_or(120.0));
    }

    juce::MemoryBlock state;
    if (options.stateFile != juce::File())
    {
        auto read = zendl::state::readFile(options.stateFile, error);
        if (!read)
            return fail(error);
        state = std::move(*read);
    }

    const double lastEvent = midi.getNumEvents() > 0 ? midi.getEndTime() : 0.0;
    const double length = options.seconds > 0.0 ? options.seconds : lastEvent + options.tail;

    // Outlives the processor: an LV2 instance may still read its bundle through what loading set up.
    zendl::host::LoadedPlugin loaded;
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
        loaded = zendl::host::loadPlugin(options.plugin, options.rate, options.block);
        if (loaded.instance == nullptr)
            return fail(loaded.error);
        name = loaded.description.name;
        category = categoryOf(loaded.description);
        version = loaded.description.version;
        processor = std::move(loaded.instance);
    }

    processor->enableAllBuses();
    if (options.play || screenshot)
        processor->setPlayConfigDetails(0, 2, options.rate, options.block);
    zendl::host::TempoPlayHead playHead;
    playHead.bpm = options.bpm;
    playHead.transport = options.transport;
    processor->setPlayHead(&playHead);
    processor->prepareToPlay(options.rate, options.block);

    if (options.stateFile != juce::File())
    {
        if (const auto refused = zendl::state::refusal(state, options.stateFile); refused.isNotEmpty())
            return fail(refused);
        // Restored as a host restores a session, so the instance's options come from the state here
        // too; the check above has taken every refusal.
        if (auto* own = dynamic_cast<ZendlProcessor*>(processor.get()))
            own->setStateInformation(state.getData(), (int) state.getSize());
        else if (!zendl::host::setPluginState(*dynamic_cast<juce::AudioPluginInstance*>(processor.get()), state))
            return fail("cannot hand the state to " + options.plugin.getFileName());
    }

    if (options.followTransport)
    {
        // An option of the instance, which a host restores with its state.
        if (auto* own = dynamic_cast<ZendlProcessor*>(processor.get()))
            own->performance.followTransport.store(true);
        else if (!zendl::host::setFollowTransport(*dynamic_cast<juce::AudioPluginInstance*>(processor.get())))
            return fail("cannot switch Follow host transport on in " + options.plugin.getFileName());
    }

    if (options.highQualityOscillators)
    {
        // After the state, so the flag wins over what the state holds.
        const bool on = *options.highQualityOscillators;
        if (auto* own = dynamic_cast<ZendlProcessor*>(processor.get()))
            own->setHighQualityOscillators(on);
        else if (!zendl::host::setHighQualityOscillators(*dynamic_cast<juce::AudioPluginInstance*>(processor.get()), on))
            return fail("cannot set High-quality oscillators in " + options.plugin.getFileName());
    }

    for (const auto& [id, plain] : options.overrides)
        if (!zendl::host::setPlainValue(*processor, id.toRawUTF8(), plain))
            return fail("the plug-in has no parameter " + id);

    if (auto* own = dynamic_cast<ZendlProcessor*>(processor.get()))
    {
        // A state load asks for a reset at the next block, which would also stop the sequencer, so
        // let an empty block take the reset first.
        juce::AudioBuffer<float> empty(2, 0);
        juce::MidiBuffer none;
        own->processBlock(empty, none);
        if (options.play)
            own->performance.sequencer.playing.store(true);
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
    // MIDI-controller slots; LV2: the bypass port), so the two are told apart.
    const int total = processor->getParameters().size();
    int own = 0;
    for (const auto& row : zendl::controls)
        own += zendl::host::findParameter(*processor, row.id) != nullptr ? 1 : 0;
    std::cout << "plug-in:    " << name << "\n"
              << "category:   " << category << "\n"
              << "version:    " << version << "\n";
    if (own == zendl::numControls && total > own)
    {
        const int bypass = processor->getBypassParameter() != nullptr ? 1 : 0;
        std::cout << "parameters: " << own << " (the host adds " << total - own << ": "
                  << (total - own > bypass ? (bypass ? "bypass and MIDI-controller slots" : "MIDI-controller slots")
                                           : "bypass")
                  << ")\n";
    }
    else
        std::cout << "parameters: " << total << "\n";

    double spent = 0.0;
    int latency = 0;
    if (renders)
    {
        // As a host compensates a plug-in's latency: the render runs longer by it and drops as much from
        // its start. An LV2 tells its latency through a port, so only once it has played: the render
        // runs a block beyond the latency known before it.
        // A VST3 tells a new latency (a state that switched the quality) through a message to the
        // host's message thread, as its restartComponent call; that message is let through first.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(100);
        const int latencyBefore = processor->getLatencySamples();
        const int total = (int) std::ceil(length * options.rate);
        const int room = latencyBefore + options.block;
        const auto audio = zendl::host::render(*processor, midi, options.rate, options.block,
                                               (total + room) / options.rate, &spent, nullptr, &playHead);
        latency = processor->getLatencySamples();
        if (latency < 0 || latency > room || total + latency > audio.getNumSamples())
            return fail("the plug-in's latency (" + juce::String(latency) + " samples) grew beyond what the render allowed for");
        juce::AudioBuffer<float> compensated(audio.getNumChannels(), total);
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            compensated.copyFrom(ch, 0, audio, ch, latency, total);
        if (!zendl::host::writeWav(options.outFile, compensated, options.rate, error))
            return fail(error);
    }

    if (options.saveStateFile != juce::File())
    {
        // A host hands parameter changes to an LV2 plug-in with its next block (JUCE's hosting as any
        // other): without a render, one silent block carries the --set values in before the state is
        // taken, or the state would still hold the values from before.
        if (!renders)
        {
            juce::AudioBuffer<float> silence(juce::jmax(1, processor->getTotalNumOutputChannels()), options.block);
            silence.clear();
            juce::MidiBuffer none;
            processor->processBlock(silence, none);
        }
        juce::MemoryBlock saved;
        if (auto* own = dynamic_cast<ZendlProcessor*>(processor.get()))
            own->getStateInformation(saved);
        else if (!zendl::host::getPluginState(*dynamic_cast<juce::AudioPluginInstance*>(processor.get()), saved))
            return fail("cannot hand the state to " + options.plugin.getFileName());
        if (!options.saveStateFile.replaceWithData(saved.getData(), saved.getSize()))
            return fail("cannot write the state file " + options.saveStateFile.getFullPathName());
        std::cout << "state:      " << (int) saved.getSize() << " bytes -> "
                  << options.saveStateFile.getFullPathName() << "\n";
    }
    processor->releaseResources();

    if (renders)
        std::cout << "rendered:   " << juce::String(length, 2) << " s at " << options.rate << " Hz, block "
                  << options.block << " -> " << options.outFile.getFullPathName() << "\n"
                  << "latency:    " << latency << " samples, compensated\n"
                  << "speed:      " << juce::String(spent > 0.0 ? length / spent : 0.0, 1) << "x real-time\n";
    return 0;
}
