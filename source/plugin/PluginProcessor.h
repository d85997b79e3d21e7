#pragma once

#include "parameters/Parameters.h"
#include "performance/Performance.h"
#include "plugin/ControllerLearning.h"
#include "plugin/HostHandOver.h"
#include "plugin/PatchCodec.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <array>
#include <atomic>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The object a host creates for each instance: it adapts JUCE to the instrument's performance
// (`zendl::Performance`, which has no JUCE in it). A block reads the parameters and the host's play
// head, gathers the host's MIDI and the on-screen keyboard's into the block's events, and lets the
// performance render; the mono result goes to every output channel. The state calls translate the
// patch blob (`zendl::patch`) to and from the parameters and the sequences. The window meets the
// audio thread only through the performance's atomics and the parameters.
class ZendlProcessor final : public juce::AudioProcessor
{
    // A host may delete the instance on a thread of its own while JUCE's message thread, a thread of
    // JUCE's inside the plug-in (an LV2, a VST3 without a window), runs the timers of its parts. The
    // destructor then holds that thread still, as JUCE's VST3 wrapper does when it lets go of its
    // parts, until the last member is gone: declared first, so destroyed last.
    std::optional<juce::MessageManagerLock> teardownLock;

public:
    ZendlProcessor();
    ~ZendlProcessor() override;

    // ---- the host's calls ----
    const juce::String getName() const override;
    void prepareToPlay(double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& newName) override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;
    // The sound and the instance's options; a state the instance refuses changes nothing.
    void getStateInformation(juce::MemoryBlock& destination) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

    // ---- the sound's state: the message thread, or a host's thread of its own (never audio) ----
    // The sound alone, as a preset keeps it: the state less what describes the instance.
    void getPatchData(juce::MemoryBlock& destination);
    // The sound as a host's own preset menu offers it: the patch data marked as a preset, so that
    // choosing it, which a host does through setStateInformation, leaves the instance's options alone.
    void getHostPresetData(juce::MemoryBlock& destination);
    // Validates everything before changing anything; with apply false it only validates. The
    // performance starts over at the audio thread's next block.
    bool loadPatchData(const void* data, int sizeInBytes, bool apply);
    void initPatch();
    // The name of the sound this instance plays: what the display shows, kept here so that it
    // outlives the window, and saved in the state. A loaded state sets it (the default when the state
    // has none); the window sets it when the library loads or stores a preset. Tidied as
    // `zendl::patch::tidyName` does.
    static constexpr const char* defaultPatchName = zendl::patch::defaultName;
    juce::String getPatchName() const;
    void setPatchName(const juce::String& name);
    // Switches "High-quality oscillators" and reports the latency that comes with it (their output
    // runs zendl::Engine::highQualityLatency samples late; the original oscillators have none). The
    // host hears of the change through JUCE's listeners.
    void setHighQualityOscillators(bool on);
    // The instance's tuning, from the texts of a Scala scale and keyboard mapping (empty: none). False,
    // with a message for the person who chose the files, when they cannot be played; the tuning in use
    // then stays. Every note source plays through the new one from the audio thread's next block.
    bool loadTuning(const std::string& scale, const std::string& mapping, std::string& error);
    // Back to 12-tone equal temperament at A = 440 Hz.
    void standardTuning();
    // The texts of the tuning in use: empty for the standard one.
    std::pair<std::string, std::string> tuningFiles() const;

    // ---- shared between threads: each member's own rules ----
    juce::AudioProcessorValueTreeState parameters; // JUCE's: host, window and audio thread
    zendl::Performance performance;                // its atomics; its audio side in processBlock only
    juce::MidiKeyboardState keyboardState;         // the on-screen keyboard's keys (JUCE locks it)

    // ---- fixed at construction ----
    std::array<std::atomic<float>*, zendl::numControls> rawValues{};
    std::array<juce::RangedAudioParameter*, zendl::numControls> parameterObjects{};

    // ---- MIDI controllers beyond the audio thread's side (`performance.controllers`) ----
    zendl::HostHandOver handOver{ performance.controllers }; // the host hand-over: its own rules
    zendl::ControllerLearning learning{ performance.controllers, handOver }; // message thread

private:
    // ---- message thread: the controllers' parts put together last in the constructor and taken
    // apart first in the destructor (ControllerWiring.cpp) ----
    void startControllers();
    void stopControllers();

    // ---- audio thread only (and prepareToPlay while audio is stopped) ----
    zendl::ControlValues readParameters() const noexcept;
    std::optional<zendl::HostReport> readPlayHead() const;
    void gatherMidi(const juce::MidiBuffer& midi, int numSamples);
    void discardPendingKeys();
    void copyToEveryChannel(juce::AudioBuffer<float>& buffer) const;

    // The block's MIDI: the host's short messages and the on-screen keyboard's, reserved in
    // prepareToPlay. JUCE's keyboard state would build a heap copy of every SysEx message, and the
    // on-screen keyboard's events must not grow the host's buffer.
    juce::MidiBuffer blockMidi;
    std::vector<zendl::MidiEvent> blockEvents;
    static constexpr size_t midiBufferBytes = 65536;     // about 7,000 three-byte events
    static constexpr size_t keyboardReserveBytes = 4096; // on-screen keyboard events of one block
    static constexpr int eventHeaderBytes = 6;           // MidiBuffer's sample position and size fields
    // All Notes Off on every channel, fed to `keyboardState` as incoming MIDI when a reset discards
    // the performance: that path lifts its keys without queuing anything (JUCE's allNotesOff would
    // grow its event list on the audio thread and send note-offs into the next block).
    juce::MidiBuffer keyboardRelease;

    // ---- the patch name: any thread but the audio thread, under its lock ----
    mutable juce::CriticalSection patchNameLock;
    juce::String patchName{ defaultPatchName };

    // ---- the tuning's texts: any thread but the audio thread, under their lock ----
    mutable juce::CriticalSection tuningLock;
    std::string tuningScale, tuningMapping;

    // ---- message thread ----
    zendl::patch::Sound currentSound();
    void applySound(const zendl::patch::Sound& sound);
    void showParameterValues();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ZendlProcessor)
};
