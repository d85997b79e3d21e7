#pragma once

// A small plug-in host: loads a built bundle the way a DAW does (JUCE's VST3 and LV2 hosting), plays
// MIDI into it block by block with an optional host tempo, and collects the output. The render tool
// and the end-to-end tests share it.

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "parameters/Parameters.h"

#include <memory>
#include <optional>

namespace zendl::host
{

struct LoadedPlugin
{
    // LV2: the folder the LV2 world was shown the bundle in (a link to it), kept while the instance
    // may still read its bundle (its window, its presets), and by the host for the process's life, as
    // the library it loaded stays. Declared first, so it goes last.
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
// format takes and gives (VST3 and LV2); false for other formats or unreadable data.
bool getPluginState(juce::AudioPluginInstance& instance, juce::MemoryBlock& blob);
bool setPluginState(juce::AudioPluginInstance& instance, const juce::MemoryBlock& blob);

// Sets one of the instance's options (an attribute of the state's OPTIONS element) to `value`, or takes
// it away when there is none, keeping the others, and restores the state so the instance reads it, as a
// host restoring a session does. VST3 and LV2; false otherwise.
bool setInstanceOption(juce::AudioPluginInstance& instance, const juce::String& attribute,
                       const std::optional<juce::String>& value);

// Switches the instance's "Follow host transport" on through its state.
bool setFollowTransport(juce::AudioPluginInstance& instance);

// Sets the instance's "High-quality oscillators" on or off through its state, the same way. The other
// options stay as they are.
bool setHighQualityOscillators(juce::AudioPluginInstance& instance, bool on);

// A host's transport rolling at a fixed tempo in 4/4 from `startPpq` (quarter notes), jumping back to
// the loop's start whenever it reaches the loop's end, and standing still from `stopPpq` on.
struct Transport
{
    double startPpq = 0.0;
    std::optional<std::pair<double, double>> loop; // start < end
    std::optional<double> stopPpq;
};

// Reports a fixed tempo, or no tempo at all, as a host transport would; with a transport, also where
// it is and whether it plays. render() moves it along block by block.
class TempoPlayHead final : public juce::AudioPlayHead
{
public:
    std::optional<double> bpm;
    std::optional<Transport> transport;
    // As Ardour and jalv drive an LV2 plug-in: a position only in the blocks where the transport
    // changed (the first, and after a loop jump or a stop), and none in between.
    bool reportsOnlyChanges = false;
    // false: the position as a frame and a bar with no musical beat, which is all JUCE's LV2 client
    // keeps of what those hosts send (they give the beat within the bar, which it drops).
    bool reportsBeat = true;

    juce::Optional<PositionInfo> getPosition() const override;

    // Puts the transport at its start for a render at `sampleRate`.
    void rewind(double sampleRate);
    // Samples from the current block's start to the next loop jump or stop, at most `limit`: hosts
    // cut their blocks there.
    int samplesToNextChange(int limit) const;
    void advance(int samples);

private:
    double rate = 48000.0;
    std::int64_t timelineSample = 0; // of the block about to be processed
    bool playing = false;
    bool changed = true; // the transport changed before the block about to be processed
    double samplesPerQuarter() const;
    std::int64_t sampleAt(double ppq) const;
};

// The ID under which a VST3 host sees the parameter with the given string ID.
juce::String vst3ParameterId(const juce::String& id);

// The ID under which JUCE's LV2 hosting sees it: built from the parameter's IRI, under the plug-in's URI.
juce::String lv2ParameterId(const juce::String& pluginUri, const juce::String& id);

// A parameter by its ID, falling back to its name; never by host index, since formats order them
// differently.
juce::AudioProcessorParameter* findParameter(juce::AudioProcessor& processor, const juce::String& idOrName);

// A plain value as the host's 0..1. JUCE's LV2 hosting lays that straight over the range the bundle's
// metadata declares, without the skew the plug-in's own parameters use (which VST3 and the processor
// in-process apply), so a skewed value goes to LV2 in proportion.
float normalised(const zendl::ControlRow& row, float plain, bool proportional);

// Sets the parameter with the given ID to a plain value, as the processor's format takes it (an
// instance hosted as LV2 in proportion, anything else with the skew); false when it has no such
// parameter.
bool setPlainValue(juce::AudioProcessor& processor, const char* id, float plain);

// Renders `midi` (time stamps in seconds) plus `tailSeconds` into a buffer with the processor's
// output channel count. The processor must be prepared. Before each block the output buffer is filled
// with `garbage` (when non-null), as some hosts leave stale data, so a plug-in that does not clear
// its output is caught. Returns wall-clock seconds spent inside processBlock in `processSeconds`.
// With a play head carrying a transport, blocks end where it jumps or stops and it moves along with them.
juce::AudioBuffer<float> render(juce::AudioProcessor& processor, const juce::MidiMessageSequence& midi,
                                double sampleRate, int blockSize, double lengthSeconds,
                                double* processSeconds = nullptr, juce::Random* garbage = nullptr,
                                TempoPlayHead* playHead = nullptr);

// The demo phrase: four bars at `bpm`, chords under a short melody, all on MIDI channel 1.
juce::MidiMessageSequence demoPhrase(double bpm);

// A standard MIDI file merged into one sequence with time stamps in seconds.
std::optional<juce::MidiMessageSequence> readMidiFile(const juce::File& file, juce::String& error);

bool writeWav(const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, juce::String& error);

} // namespace zendl::host
