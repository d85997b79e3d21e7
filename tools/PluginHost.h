#pragma once

// A small plug-in host: loads a built bundle the way a DAW does (JUCE's VST3 and LV2 hosting), plays
// MIDI into it block by block with an optional host tempo, and collects the output. The render tool
// and the end-to-end tests share it.

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <optional>

namespace zendl::host
{

struct LoadedPlugin
{
    // LV2: the folder the LV2 world was shown the bundle in (a link to it), kept while the instance
    // may still read its bundle (its window, its presets). Declared first, so it goes last.
    std::shared_ptr<const juce::File> lv2SearchFolder;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::PluginDescription description;
    juce::String error;
};

// `bundle` is a .vst3 or .lv2 folder. Exactly that bundle is loaded, whatever copies of the same LV2
// plug-in are installed elsewhere, or an error says another one stood in. Must run on the message
// thread, with no other thread reading the environment (an LV2 load briefly points HOME elsewhere).
LoadedPlugin loadPlugin(const juce::File& bundle, double sampleRate, int blockSize);

// The plug-in URI an LV2 bundle declares in its manifest, or empty.
juce::String lv2UriFromBundle(const juce::File& bundle);

// The release (doap:revision) an LV2 bundle's data declares, or empty.
juce::String lv2VersionFromBundle(const juce::File& bundle);

// A plug-in's own state blob, as a DAW stores it, to and from what JUCE's hosting of the loaded
// format takes and gives. Only VST3 is supported; false for other formats or unreadable data.
bool getPluginState(juce::AudioPluginInstance& instance, juce::MemoryBlock& blob);
bool setPluginState(juce::AudioPluginInstance& instance, const juce::MemoryBlock& blob);

// Reports a fixed tempo, or no tempo at all, as a host transport would.
class TempoPlayHead final : public juce::AudioPlayHead
{
public:
    std::optional<double> bpm;
    juce::Optional<PositionInfo> getPosition() const override;
};

// The ID under which a VST3 host sees the parameter with the given string ID.
juce::String vst3ParameterId(const juce::String& id);

// The ID under which JUCE's LV2 hosting sees it: built from the parameter's IRI, under the plug-in's URI.
juce::String lv2ParameterId(const juce::String& pluginUri, const juce::String& id);

// A parameter by its ID, falling back to its name; never by host index, since formats order them
// differently.
juce::AudioProcessorParameter* findParameter(juce::AudioProcessor& processor, const juce::String& idOrName);

// Renders `midi` (time stamps in seconds) plus `tailSeconds` into a buffer with the processor's
// output channel count. The processor must be prepared. Before each block the output buffer is filled
// with `garbage` (when non-null), as some hosts leave stale data, so a plug-in that does not clear
// its output is caught. Returns wall-clock seconds spent inside processBlock in `processSeconds`.
juce::AudioBuffer<float> render(juce::AudioProcessor& processor, const juce::MidiMessageSequence& midi,
                                double sampleRate, int blockSize, double lengthSeconds,
                                double* processSeconds = nullptr, juce::Random* garbage = nullptr);

// The demo phrase: four bars at `bpm`, chords under a short melody, all on MIDI channel 1.
juce::MidiMessageSequence demoPhrase(double bpm);

// A standard MIDI file merged into one sequence with time stamps in seconds.
std::optional<juce::MidiMessageSequence> readMidiFile(const juce::File& file, juce::String& error);

bool writeWav(const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, juce::String& error);

} // namespace zendl::host
