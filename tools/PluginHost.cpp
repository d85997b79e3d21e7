#include "PluginHost.h"

#include <chrono>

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
        format = std::make_unique<juce::LV2PluginFormat>();
        identifier = lv2UriFromBundle(bundle);
        if (identifier.isEmpty())
        {
            result.error = "the LV2 bundle declares no plug-in: " + bundle.getFullPathName();
            return result;
        }
        // Loads the bundle's folder into the LV2 world; the default folders are searched too.
        format->searchPathsForPlugins(juce::FileSearchPath(bundle.getParentDirectory().getFullPathName()), false);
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
        result.error = error.isNotEmpty() ? error : juce::String("the plug-in refused to load");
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
} // namespace

bool getPluginState(juce::AudioPluginInstance& instance, juce::MemoryBlock& blob)
{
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
    if (!isVst3(instance))
        return false;
    juce::XmlElement state("VST3PluginState");
    state.createNewChildElement("IComponent")->addTextElement(blob.toBase64Encoding());
    juce::MemoryBlock hosted;
    juce::AudioProcessor::copyXmlToBinary(state, hosted);
    instance.setStateInformation(hosted.getData(), (int) hosted.getSize());
    return true;
}

juce::Optional<juce::AudioPlayHead::PositionInfo> TempoPlayHead::getPosition() const
{
    PositionInfo info;
    if (bpm.has_value())
        info.setBpm(*bpm);
    return info;
}

juce::String vst3ParameterId(const juce::String& id)
{
    // JUCE's VST3 client publishes a string ID as its hash with the sign bit cleared.
    return juce::String((juce::uint32) id.hashCode() & 0x7fffffffu);
}

juce::AudioProcessorParameter* findParameter(juce::AudioProcessor& processor, const juce::String& idOrName)
{
    const auto hashed = vst3ParameterId(idOrName);
    for (auto* parameter : processor.getParameters())
        if (auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*>(parameter))
            if (withId->getParameterID() == idOrName || withId->getParameterID() == hashed)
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

juce::AudioBuffer<float> render(juce::AudioProcessor& processor, const juce::MidiMessageSequence& midi,
                                double sampleRate, int blockSize, double lengthSeconds, double* processSeconds,
                                juce::Random* garbage)
{
    const int channels = juce::jmax(1, processor.getTotalNumOutputChannels());
    const int total = (int) std::ceil(lengthSeconds * sampleRate);
    juce::AudioBuffer<float> out(channels, total);
    juce::AudioBuffer<float> block(channels, blockSize);
    juce::MidiBuffer events;

    int next = 0;
    double spent = 0.0;
    for (int start = 0; start < total; start += blockSize)
    {
        const int n = juce::jmin(blockSize, total - start);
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
