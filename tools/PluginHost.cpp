#include "PluginHost.h"

#include <cmath>
#include <cstring>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#if JUCE_LINUX || JUCE_BSD
#include <link.h>
#endif

namespace zendl::host
{

juce::String lv2UriFromBundle(const juce::File& bundle)
{
    const auto manifest = bundle.getChildFile("manifest.ttl").loadFileAsString();
    // The plug-in subject is the first absolute URI followed by "a lv2:Plugin".
    for (int start = manifest.indexOfChar('<'); start >= 0; start = manifest.indexOfChar(start + 1, '<'))
    {
        const int end = manifest.indexOfChar(start, '>');
        if (end < 0)
            break;
        const auto uri = manifest.substring(start + 1, end);
        const auto rest = manifest.substring(end + 1).trimStart();
        if (uri.startsWith("http") && rest.startsWith("a lv2:Plugin"))
            return uri;
    }
    return {};
}

juce::String lv2VersionFromBundle(const juce::File& bundle)
{
    for (const auto& data : bundle.findChildFiles(juce::File::findFiles, false, "*.ttl"))
    {
        const auto text = data.loadFileAsString();
        const int at = text.indexOf("doap:revision");
        if (at >= 0)
        {
            const auto quoted = text.substring(at).fromFirstOccurrenceOf("\"", false, false);
            return quoted.upToFirstOccurrenceOf("\"", false, false);
        }
    }
    return {};
}

namespace
{
// Points HOME at another folder for as long as it lives.
class ScopedHome
{
public:
    explicit ScopedHome(const juce::File& home)
    {
        if (const char* current = std::getenv("HOME"))
            previous = current;
        setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    }
    ~ScopedHome()
    {
        if (previous)
            setenv("HOME", previous->c_str(), 1);
        else
            unsetenv("HOME");
    }
    ScopedHome(const ScopedHome&) = delete;
    ScopedHome& operator=(const ScopedHome&) = delete;

private:
    std::optional<std::string> previous;
};

// A new folder to stand in for a home whose .lv2 holds a single link, to `bundle`. Removing it never
// follows the link: the bundle is the user's.
std::shared_ptr<const juce::File> makeLv2Home(const juce::File& bundle)
{
    const auto home = juce::File::createTempFile("lv2home");
    const auto link = home.getChildFile(".lv2").getChildFile(bundle.getFileName());
    auto remove = [link](const juce::File* folder)
    {
        std::error_code ignored;
        std::filesystem::remove(link.getFullPathName().toStdString(), ignored);
        std::filesystem::remove_all(folder->getFullPathName().toStdString(), ignored);
        delete folder;
    };
    std::shared_ptr<const juce::File> owned(new juce::File(home), remove);
    if (!link.getParentDirectory().createDirectory() || !bundle.createSymbolicLink(link, false))
        return nullptr;
    return owned;
}

// The folder `bundle` is shown to the LV2 world from, one for the process's life. The plug-in's library
// stays loaded once an instance has loaded it (a C++ library with unique symbols is never unloaded),
// under the path it was first opened by; a later load of the same bundle opens that same path again, so
// it must stay, or the library would seem to come from nowhere and be refused (binaryLoadedFrom).
std::shared_ptr<const juce::File> lv2HomeFor(const juce::File& bundle)
{
    static std::mutex lock;
    static std::map<juce::String, std::shared_ptr<const juce::File>> homes;
    const std::lock_guard<std::mutex> guard(lock);
    auto& home = homes[bundle.getFullPathName()];
    if (home == nullptr)
        home = makeLv2Home(bundle);
    return home;
}

// Whether a shared object loaded into this process comes from inside `bundle`: the one check of
// which copy of an LV2 plug-in the LV2 world chose that does not trust its search order.
bool binaryLoadedFrom(const juce::File& bundle)
{
#if JUCE_LINUX || JUCE_BSD
    std::vector<std::string> paths;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* found)
        {
            if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0')
                static_cast<std::vector<std::string>*>(found)->emplace_back(info->dlpi_name);
            return 0;
        },
        &paths);
    const std::filesystem::path root(bundle.getFullPathName().toStdString());
    for (const auto& path : paths)
        for (auto folder = std::filesystem::path(path).parent_path(); folder.has_relative_path();
             folder = folder.parent_path())
        {
            std::error_code ignored;
            if (std::filesystem::equivalent(folder, root, ignored))
                return true;
        }
    return false;
#else
    juce::ignoreUnused(bundle);
    return true;
#endif
}
} // namespace

LoadedPlugin loadPlugin(const juce::File& bundle, double sampleRate, int blockSize)
{
    LoadedPlugin result;
    if (!bundle.isDirectory())
    {
        result.error = "no plug-in bundle at " + bundle.getFullPathName();
        return result;
    }

    std::unique_ptr<juce::AudioPluginFormat> format;
    juce::String identifier;
    if (bundle.hasFileExtension("vst3"))
    {
        format = std::make_unique<juce::VST3PluginFormat>();
        identifier = bundle.getFullPathName();
    }
    else if (bundle.hasFileExtension("lv2"))
    {
        identifier = lv2UriFromBundle(bundle);
        if (identifier.isEmpty())
        {
            result.error = "the LV2 bundle declares no plug-in: " + bundle.getFullPathName();
            return result;
        }
        // JUCE's LV2 format loads ~/.lv2 and the system's LV2 folders as it is made, and the LV2
        // world keeps the first bundle it meets for a URI: an installed copy would stand in for the
        // bundle asked for. Made with a home whose ~/.lv2 links only to this bundle, the format
        // meets it first, and neither the user's copies nor the bundle's neighbours at all.
        result.lv2SearchFolder = lv2HomeFor(bundle);
        if (result.lv2SearchFolder == nullptr)
        {
            result.error = "cannot make a folder to load " + bundle.getFullPathName() + " from";
            return result;
        }
        {
            const ScopedHome home(*result.lv2SearchFolder);
            format = std::make_unique<juce::LV2PluginFormat>();
        }
        // The world learns the plug-in classes (whose label is the category) only in a full load, and
        // the LV2 specifications that name them arrive from JUCE after its first: a second one, of a
        // folder with nothing in it, reads them.
        const auto nothing = result.lv2SearchFolder->getChildFile("empty");
        nothing.createDirectory();
        format->searchPathsForPlugins(juce::FileSearchPath(nothing.getFullPathName()), false);
    }
    else
    {
        result.error = "not a .vst3 or .lv2 bundle: " + bundle.getFullPathName();
        return result;
    }

    juce::OwnedArray<juce::PluginDescription> found;
    format->findAllTypesForFile(found, identifier);
    if (found.isEmpty())
    {
        result.error = "no plug-in could be loaded from " + bundle.getFullPathName();
        return result;
    }

    result.description = *found.getFirst();
    juce::String error;
    result.instance = format->createInstanceFromDescription(result.description, sampleRate, blockSize, error);
    if (result.instance == nullptr)
    {
        result.error = error.isNotEmpty() ? error : juce::String("the plug-in refused to load");
        return result;
    }

    if (result.description.pluginFormatName == "LV2")
    {
        // The world still prefers a system copy with a newer version (lv2:minorVersion and
        // lv2:microVersion) to the first one it met; that is refused rather than played unnoticed.
        if (!binaryLoadedFrom(bundle))
        {
            result.instance.reset();
            result.error = "another installed copy of " + identifier
                           + " (a newer version, in the system's LV2 folders) was loaded instead of "
                           + bundle.getFullPathName();
            return result;
        }
        // JUCE's LV2 hosting leaves the version empty; the plug-in's data has it.
        if (result.description.version.isEmpty())
            result.description.version = lv2VersionFromBundle(bundle);
    }
    return result;
}

namespace
{
bool isVst3(juce::AudioPluginInstance& instance)
{
    return instance.getPluginDescription().pluginFormatName == "VST3";
}

// The blob a plug-in writes starts with its own binary-XML header (magic, text length); whatever a
// wrapper appends after that text is the wrapper's.
juce::MemoryBlock withoutWrapperTrailer(const juce::MemoryBlock& stream)
{
    if (stream.getSize() < 8 || juce::ByteOrder::littleEndianInt(stream.getData()) != 0x21324356)
        return stream;
    const auto length = (size_t) juce::ByteOrder::littleEndianInt(static_cast<const char*>(stream.getData()) + 4);
    return juce::MemoryBlock(stream.getData(), juce::jmin(stream.getSize(), 8 + length));
}

bool isLv2(juce::AudioPluginInstance& instance)
{
    return instance.getPluginDescription().pluginFormatName == "LV2";
}

// JUCE's LV2 hosting gives and takes a plug-in's state as Turtle, in which JUCE's LV2 client keeps the
// plug-in's own bytes as one string literal, in JUCE's base-64 text, under `<plug-in URI>:StateString`.
// The literal's range in `turtle`, or an empty range.
juce::Range<int> lv2StateLiteral(const juce::String& turtle)
{
    const int property = turtle.indexOf(":StateString>");
    const int open = property < 0 ? -1 : turtle.indexOfChar(property, '"');
    const int close = open < 0 ? -1 : turtle.indexOfChar(open + 1, '"');
    return close < 0 ? juce::Range<int>() : juce::Range<int>(open + 1, close);
}

juce::String hostedLv2State(juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock hosted;
    instance.getStateInformation(hosted);
    return hosted.toString();
}
} // namespace

bool getPluginState(juce::AudioPluginInstance& instance, juce::MemoryBlock& blob)
{
    if (isLv2(instance))
    {
        const auto turtle = hostedLv2State(instance);
        const auto literal = lv2StateLiteral(turtle);
        return !literal.isEmpty() && blob.fromBase64Encoding(turtle.substring(literal.getStart(), literal.getEnd()))
               && blob.getSize() > 0;
    }
    if (!isVst3(instance))
        return false;
    juce::MemoryBlock hosted;
    instance.getStateInformation(hosted);
    const auto xml = juce::AudioProcessor::getXmlFromBinary(hosted.getData(), (int) hosted.getSize());
    auto* component = xml != nullptr ? xml->getChildByName("IComponent") : nullptr;
    juce::MemoryBlock stream;
    if (component == nullptr || !stream.fromBase64Encoding(component->getAllSubText()))
        return false;
    blob = withoutWrapperTrailer(stream);
    return blob.getSize() > 0;
}

bool setPluginState(juce::AudioPluginInstance& instance, const juce::MemoryBlock& blob)
{
    if (isLv2(instance))
    {
        // The instance's own Turtle with the plug-in's bytes swapped in, so everything else in it
        // (prefixes, the state's URI) stays as JUCE's hosting wrote it.
        const auto turtle = hostedLv2State(instance);
        const auto literal = lv2StateLiteral(turtle);
        if (literal.isEmpty())
            return false;
        const auto changed = turtle.replaceSection(literal.getStart(), literal.getLength(), blob.toBase64Encoding());
        instance.setStateInformation(changed.toRawUTF8(), (int) changed.getNumBytesAsUTF8());
        return true;
    }
    if (!isVst3(instance))
        return false;
    juce::XmlElement state("VST3PluginState");
    state.createNewChildElement("IComponent")->addTextElement(blob.toBase64Encoding());
    juce::MemoryBlock hosted;
    juce::AudioProcessor::copyXmlToBinary(state, hosted);
    instance.setStateInformation(hosted.getData(), (int) hosted.getSize());
    return true;
}

bool setInstanceOption(juce::AudioPluginInstance& instance, const juce::String& attribute,
                       const std::optional<juce::String>& value)
{
    juce::MemoryBlock blob;
    if (!getPluginState(instance, blob))
        return false;
    auto xml = juce::AudioProcessor::getXmlFromBinary(blob.getData(), (int) blob.getSize());
    if (xml == nullptr)
        return false;
    // The plug-in reads only the first OPTIONS; any others are folded into it, so none holds a
    // setting that a later build might read instead.
    auto* options = xml->getChildByName("OPTIONS");
    if (options == nullptr)
        options = xml->createNewChildElement("OPTIONS");
    while (auto* extra = options->getNextElementWithTagName("OPTIONS"))
    {
        for (int i = 0; i < extra->getNumAttributes(); ++i)
            if (!options->hasAttribute(extra->getAttributeName(i)))
                options->setAttribute(extra->getAttributeName(i), extra->getAttributeValue(i));
        xml->removeChildElement(extra, true);
    }
    if (value.has_value())
        options->setAttribute(attribute, *value);
    else
        options->removeAttribute(attribute);
    juce::MemoryBlock changed;
    juce::AudioProcessor::copyXmlToBinary(*xml, changed);
    return setPluginState(instance, changed);
}
bool setFollowTransport(juce::AudioPluginInstance& instance)
{
    return setInstanceOption(instance, "followTransport", juce::String("1"));
}

bool setHighQualityOscillators(juce::AudioPluginInstance& instance, bool on)
{
    return setInstanceOption(instance, "quality", on ? std::optional<juce::String>("high") : std::nullopt);
}

juce::Optional<juce::AudioPlayHead::PositionInfo> TempoPlayHead::getPosition() const
{
    PositionInfo info;
    if (bpm.has_value())
        info.setBpm(*bpm);
    if (!transport.has_value())
        return info;
    if (reportsOnlyChanges && !changed)
        return {};
    const double ppq = (double) timelineSample / samplesPerQuarter();
    info.setBpm(bpm.value_or(120.0));
    info.setTimeSignature(TimeSignature{ 4, 4 });
    info.setIsPlaying(playing);
    info.setTimeInSamples(timelineSample);
    info.setTimeInSeconds((double) timelineSample / rate);
    info.setBarCount((juce::int64) std::floor(ppq / 4.0));
    if (reportsBeat)
    {
        info.setPpqPosition(ppq);
        info.setPpqPositionOfLastBarStart(std::floor(ppq / 4.0) * 4.0);
    }
    if (transport->loop.has_value())
    {
        info.setIsLooping(true);
        info.setLoopPoints(LoopPoints{ transport->loop->first, transport->loop->second });
    }
    return info;
}

double TempoPlayHead::samplesPerQuarter() const { return rate * 60.0 / bpm.value_or(120.0); }

std::int64_t TempoPlayHead::sampleAt(double ppq) const { return std::llround(ppq * samplesPerQuarter()); }

void TempoPlayHead::rewind(double sampleRate)
{
    rate = sampleRate;
    timelineSample = transport.has_value() ? sampleAt(transport->startPpq) : 0;
    playing = transport.has_value() && !(transport->stopPpq && timelineSample >= sampleAt(*transport->stopPpq));
    changed = true;
}

int TempoPlayHead::samplesToNextChange(int limit) const
{
    if (!transport.has_value() || !playing)
        return limit;
    std::int64_t next = limit;
    if (transport->loop && timelineSample < sampleAt(transport->loop->second))
        next = std::min(next, sampleAt(transport->loop->second) - timelineSample);
    if (transport->stopPpq && timelineSample < sampleAt(*transport->stopPpq))
        next = std::min(next, sampleAt(*transport->stopPpq) - timelineSample);
    return (int) std::max<std::int64_t>(1, next);
}

void TempoPlayHead::advance(int samples)
{
    changed = false;
    if (!transport.has_value() || !playing)
        return;
    timelineSample += samples;
    if (transport->loop && timelineSample == sampleAt(transport->loop->second))
    {
        timelineSample = sampleAt(transport->loop->first);
        changed = true;
    }
    if (transport->stopPpq && timelineSample >= sampleAt(*transport->stopPpq))
    {
        playing = false;
        changed = true;
    }
}

juce::String vst3ParameterId(const juce::String& id)
{
    // JUCE's VST3 client publishes a string ID as its hash with the sign bit cleared.
    return juce::String((juce::uint32) id.hashCode() & 0x7fffffffu);
}

juce::String lv2ParameterId(const juce::String& pluginUri, const juce::String& id)
{
    // JUCE's LV2 client publishes each parameter as `plug:ID`, the prefix being the plug-in's URI and
    // a colon; JUCE's LV2 hosting puts "des:" before the IRI of a parameter it reads from the data.
    return "des:" + pluginUri + ":" + id;
}

juce::AudioProcessorParameter* findParameter(juce::AudioProcessor& processor, const juce::String& idOrName)
{
    const auto hashed = vst3ParameterId(idOrName);
    juce::String underUri;
    if (auto* instance = dynamic_cast<juce::AudioPluginInstance*>(&processor))
        if (instance->getPluginDescription().pluginFormatName == "LV2")
            underUri = lv2ParameterId(instance->getPluginDescription().fileOrIdentifier, idOrName);
    for (auto* parameter : processor.getParameters())
        if (auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*>(parameter))
            if (withId->getParameterID() == idOrName || withId->getParameterID() == hashed
                || (underUri.isNotEmpty() && withId->getParameterID() == underUri))
                return parameter;
    for (auto* parameter : processor.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*>(parameter))
            if (withId->getParameterID() == idOrName)
                return parameter;
    for (auto* parameter : processor.getParameters())
        if (parameter->getName(1024) == idOrName)
            return parameter;
    return nullptr;
}

float normalised(const zendl::ControlRow& row, float plain, bool proportional)
{
    const float span = row.maximum - row.minimum;
    const float proportion = span > 0.0f ? (plain - row.minimum) / span : 0.0f;
    if (row.isChoice() || proportional)
        return proportion;
    return std::pow(proportion, row.skew);
}

bool setPlainValue(juce::AudioProcessor& processor, const char* id, float plain)
{
    const int index = zendl::findControl(id);
    auto* parameter = findParameter(processor, id);
    if (index < 0 || parameter == nullptr)
        return false;
    const auto* hosted = dynamic_cast<juce::AudioPluginInstance*>(&processor);
    const bool lv2 = hosted != nullptr && hosted->getPluginDescription().pluginFormatName == "LV2";
    parameter->setValueNotifyingHost(normalised(zendl::controls[(size_t) index], plain, lv2));
    return true;
}

juce::AudioBuffer<float> render(juce::AudioProcessor& processor, const juce::MidiMessageSequence& midi,
                                double sampleRate, int blockSize, double lengthSeconds, double* processSeconds,
                                juce::Random* garbage, TempoPlayHead* playHead)
{
    if (playHead != nullptr)
        playHead->rewind(sampleRate);
    const int channels = juce::jmax(1, processor.getTotalNumOutputChannels());
    const int total = (int) std::ceil(lengthSeconds * sampleRate);
    juce::AudioBuffer<float> out(channels, total);
    juce::AudioBuffer<float> block(channels, blockSize);
    juce::MidiBuffer events;

    int next = 0;
    double spent = 0.0;
    for (int start = 0, n = 0; start < total; start += n)
    {
        n = juce::jmin(blockSize, total - start);
        if (playHead != nullptr)
            n = playHead->samplesToNextChange(n);
        block.setSize(channels, n, false, false, true);
        if (garbage != nullptr)
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < n; ++i)
                    block.setSample(ch, i, garbage->nextFloat() * 4.0f - 2.0f);
        else
            block.clear();

        events.clear();
        for (; next < midi.getNumEvents(); ++next)
        {
            const auto& message = midi.getEventPointer(next)->message;
            const int position = (int) std::llround(message.getTimeStamp() * sampleRate) - start;
            if (position >= n)
                break;
            events.addEvent(message, juce::jmax(0, position));
        }

        const auto before = std::chrono::steady_clock::now();
        processor.processBlock(block, events);
        spent += std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();

        for (int ch = 0; ch < channels; ++ch)
            out.copyFrom(ch, start, block, ch, 0, n);
        if (playHead != nullptr)
            playHead->advance(n);
    }

    if (processSeconds != nullptr)
        *processSeconds = spent;
    return out;
}

juce::MidiMessageSequence demoPhrase(double bpm)
{
    const double beat = 60.0 / bpm;
    juce::MidiMessageSequence sequence;
    auto note = [&](int number, double startBeat, double lengthBeats, float velocity) {
        sequence.addEvent(juce::MidiMessage::noteOn(1, number, velocity), startBeat * beat);
        sequence.addEvent(juce::MidiMessage::noteOff(1, number), (startBeat + lengthBeats) * beat - 0.001);
    };

    // A minor, F, C, G: a bar each, under a melody of quarter and eighth notes.
    const int chords[4][3] = { { 57, 60, 64 }, { 53, 57, 60 }, { 55, 60, 64 }, { 55, 59, 62 } };
    for (int bar = 0; bar < 4; ++bar)
        for (int k = 0; k < 3; ++k)
            note(chords[bar][k], bar * 4.0, 3.9, 0.6f);

    const int melody[] = { 76, 74, 72, 74, 77, 76, 72, 69, 72, 74, 76, 79, 79, 77, 74, 71 };
    for (int i = 0; i < 16; ++i)
        note(melody[i], i * 1.0, i % 4 == 3 ? 0.5 : 0.9, 0.8f);

    sequence.updateMatchedPairs();
    sequence.sort();
    return sequence;
}

std::optional<juce::MidiMessageSequence> readMidiFile(const juce::File& file, juce::String& error)
{
    juce::FileInputStream stream(file);
    if (!stream.openedOk())
    {
        error = "cannot read the MIDI file " + file.getFullPathName();
        return std::nullopt;
    }
    juce::MidiFile midiFile;
    if (!midiFile.readFrom(stream) || midiFile.getNumTracks() == 0)
    {
        error = "not a standard MIDI file: " + file.getFullPathName();
        return std::nullopt;
    }
    midiFile.convertTimestampTicksToSeconds();
    juce::MidiMessageSequence merged;
    for (int t = 0; t < midiFile.getNumTracks(); ++t)
        merged.addSequence(*midiFile.getTrack(t), 0.0);
    merged.sort();
    return merged;
}

bool writeWav(const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, juce::String& error)
{
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
    {
        error = "cannot write " + file.getFullPathName();
        return false;
    }
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(stream.get(), sampleRate, (unsigned) audio.getNumChannels(), 24, {}, 0));
    if (writer == nullptr)
    {
        error = "cannot write WAV data to " + file.getFullPathName();
        return false;
    }
    stream.release();
    return writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples());
}

} // namespace zendl::host
