#pragma once

#include "engine/Engine.h"
#include "plugin/ControllerLearning.h"
#include "plugin/HostHandOver.h"
#include "performance/ControllerOverrides.h"
#include "presets/PresetLibrary.h"
#include "sequencer/MotionSequencer.h"
#include "parameters/Parameters.h"
#include "sequencer/StepSequencer.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace zendl
{
// Whether a parameter's values are times in seconds: the unit its name gives the host ("Attack / s").
bool isSeconds(const ControlRow& row) noexcept;
// A time as the host and the display show it, fine enough to tell short times apart: below 10 ms in
// tenths of a millisecond ("4.0 ms"), below a second in whole milliseconds ("250 ms"), else in
// seconds ("2.50 s").
juce::String secondsText(float seconds);
// What a host reads back from a time typed in: secondsText's forms, with or without the space, in
// any case; a bare number is seconds.
float secondsFromText(const juce::String& text);
} // namespace zendl

// The object a host creates for each instance. It turns host MIDI, the on-screen keyboard and the
// sequencer into engine calls, renders the engine one sample at a time and writes the mono result to
// every output channel. The editor and the audio thread meet only through the atomics below and the
// parameter state; requests are consumed by atomic exchange at the start of the next block.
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
    void getStateInformation(juce::MemoryBlock& destination) override;
    // The sound alone, as a preset keeps it: the state less what describes the instance.
    void getPatchData(juce::MemoryBlock& destination);
    // The sound as a host's own preset menu offers it: the patch data marked as a preset, so that
    // choosing it, which a host does through setStateInformation, leaves the instance's options alone.
    void getHostPresetData(juce::MemoryBlock& destination);
    void setStateInformation(const void* data, int sizeInBytes) override;
    // Switches "High-quality oscillators" and reports the latency that comes with it (their output runs
    // zendl::Engine::highQualityLatency samples late; the original oscillators have none). Not on the
    // audio thread: the host hears of the change through JUCE's listeners.
    void setHighQualityOscillators(bool on);
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    static juce::AudioProcessorValueTreeState::ParameterLayout layout();

    // Patch state (message thread). Validates everything before changing anything; with apply false
    // it only validates. The engine is reset by the audio thread at its next block.
    bool loadPatchData(const void* data, int sizeInBytes, bool apply);
    void initPatch();

    // The name of the sound this instance plays: what the display shows, kept here so that it outlives
    // the window, and saved in the state. Any thread but the audio thread, which never touches it
    // (hosts save and restore state from threads of their own). A loaded state sets it, the default
    // when the state has none; the window sets it when the library loads or stores a preset. Names
    // are trimmed and cut to a library name's length; an empty one is the default.
    static constexpr const char* defaultPatchName = "Init Patch";
    juce::String getPatchName() const;
    void setPatchName(const juce::String& name);

    // Audio thread (public so the editor-free tests can drive them).
    void updateParameters(bool fresh);
    void handleMidi(const juce::MidiMessage& message);
    void resetPerformance();
    void releaseHold();
    void stopSequenceNotes();

    // ---- shared between the message thread and the audio thread ----
    juce::AudioProcessorValueTreeState parameters;
    juce::MidiKeyboardState keyboardState;
    zendl::StepSequencer sequencer;
    zendl::MotionSequencer motion;
    std::array<std::atomic<float>, zendl::numControls> effectiveValues{};
    std::atomic<bool> resetRequested{ false };
    std::atomic<bool> clearSequenceRequested{ false };
    std::atomic<float> pitchLever{ 0.0f };
    std::atomic<bool> hold{ false };
    std::array<std::atomic<bool>, 128> latchedNotes{};
    std::atomic<bool> motionEraseMode{ false };
    std::atomic<std::uint64_t> motionEraseRequest{ 0 };
    std::atomic<std::uint64_t> motionErased{ 0 };
    // A patch load or INIT PATCH replaces the motion slots while the audio thread may be recording
    // into them. The message thread raises `motionSlotsHeld` and waits for `audioWritingMotion` to
    // drop; the audio thread raises `audioWritingMotion` first and then skips its slot writes for the
    // block if the slots are held. Sequentially consistent on both sides, so at most one side writes.
    std::atomic<bool> motionSlotsHeld{ false };
    std::atomic<bool> audioWritingMotion{ false };
    // "Follow host transport": while on and the host plays with a musical position, the sequence and
    // the arpeggiator run on the host's sixteenths. It belongs to the instance, not the sound: the
    // host's state carries it, a preset load or INIT PATCH leaves it alone.
    std::atomic<bool> followTransport{ false };
    // "High-quality oscillators": the engine's oscillators without audible aliasing. On in every new
    // instance; a host's state restores it, and a state saved before it existed plays the original
    // oscillators it was made with. Like following the transport, it belongs to the instance.
    // Write it through setHighQualityOscillators, which also tells the host the latency it brings.
    std::atomic<bool> highQualityOscillators{ true };

    // ---- audio thread only (and prepareToPlay while audio is stopped) ----
    std::array<float, zendl::numControls> currentValues{};
    std::array<float, zendl::numControls> previousValues{};
    bool baselineValid = false;
    bool motionRecordingActive = false;
    bool eraseModeSeen = false;
    std::array<bool, zendl::MotionSequencer::numSlots> trackTouched{};
    double hostTempo = 0.0;
    // What the host's play head said at this block's start; read once a block.
    struct HostTransport
    {
        bool playing = false;
        bool hasPosition = false;
        double sixteenths = 0.0; // quarter notes times four, finite
        bool hasTime = false;
        std::int64_t timeInSamples = 0;
    };
    HostTransport host;
    // LV2 hosts report the transport only in blocks where it changes (a start, a stop, a locate, a
    // new tempo). Between reports the last one holds, its position moved on by the samples rendered
    // since while it rolls; a new report replaces it. Forgotten at prepareToPlay.
    bool hostReported = false;
    std::int64_t samplesSinceHostRead = 0;
    bool hostDriving = false; // the host's transport ran the sequence in the last block
    zendl::Engine engine;
    double sampleRate = 48000.0;
    std::array<std::array<bool, 128>, 16> noteDown{};
    std::array<std::array<bool, 128>, 16> latched{};
    bool holdActive = false;
    std::array<bool, 128> sequenceNoteOn{};
    bool firstBlockSincePrepare = true;
    bool motionWritable = true; // the slots were not held at this block's start
    // Motion plays back on a grid of 32 samples counted from the sequencer's start, never from a
    // block's: where the host cuts its blocks must not move a single update. The position (step and
    // fraction) is taken at each grid point and step, and a block's start applies that same position.
    std::int64_t motionClock = 0;
    int motionStep = 0;
    float motionFraction = 0.0f;
    juce::MidiBuffer blockMidi; // this block's MIDI, capacity reserved in prepareToPlay
    // Releases in the part of a MIDI flood that did not fit in `blockMidi`: they are applied where the
    // cut happened, so a flood can drop notes but never leave one sounding that the host let go.
    struct DroppedReleases
    {
        std::array<std::array<bool, 128>, 16> noteOff{};
        std::array<bool, 16> sustainOff{}, sustainOnAfter{}, allNotesOff{};
        bool allSoundOff = false;
        bool any = false;
        int sample = 0; // of the first event cut
    };
    DroppedReleases dropped;
    static constexpr size_t midiBufferBytes = 65536;     // about 7,000 three-byte events
    static constexpr size_t keyboardReserveBytes = 4096; // on-screen keyboard events of one block
    static constexpr int eventHeaderBytes = 6;           // MidiBuffer's sample position and size fields

    // ---- fixed at construction ----
    // All Notes Off on every channel, fed to `keyboardState` as incoming MIDI when a reset discards
    // the performance: that path lifts its keys without queuing anything (JUCE's allNotesOff would
    // grow its event list on the audio thread and send note-offs into the next block).
    juce::MidiBuffer keyboardRelease;
    std::array<std::atomic<float>*, zendl::numControls> rawValues{};
    std::array<juce::RangedAudioParameter*, zendl::numControls> parameterObjects{};

    // ---- MIDI controllers, three homes (ControllerWiring.cpp puts them together) ----
    // A bound controller moves its parameter at once on the audio thread (`controllers`, which also holds
    // the map) and through the host a moment later (`handOver`); `learning` binds controllers and keeps
    // the user's settings file. The window and the tests call them directly. Each takes the ones declared
    // before it.
    zendl::ControllerOverrides controllers;                      // the audio thread and the hand-over, lock-free
    zendl::HostHandOver handOver{ controllers };                 // the window's thread, its own, the message clock
    zendl::ControllerLearning learning{ controllers, handOver }; // message thread

private:
    mutable juce::CriticalSection patchNameLock;
    juce::String patchName{ defaultPatchName }; // guarded by patchNameLock

    zendl::StepSequencer::Voices sequencerVoices() noexcept;
    void recordMotion();
    void playMotion(std::array<float, zendl::numControls>& values) const;
    void applyToEngine(const std::array<float, zendl::numControls>& values);
    void eraseRequestedMotion();
    void clearSequenceAndMotion();
    void rememberDroppedRelease(const juce::uint8* data, int numBytes, int samplePosition, int numSamples);
    void applyDroppedReleases();
    void replaceMotion(const std::function<void()>& change);
    void showParameterValues();

    // MIDI controllers (ControllerWiring.cpp): started last in the constructor, stopped first in the
    // destructor.
    void startControllers();
    void stopControllers();

    void readHostTransport();
    void carryHostTransport(std::int64_t samples) noexcept;
    // The instance's options as a host's state carries them (the OPTIONS element): each empty where the
    // state leaves the instance's own as they are (a preset from a host's menu).
    struct InstanceOptions
    {
        std::optional<bool> followTransport;
        std::optional<bool> highQualityOscillators;
    };
    bool loadPatch(const void* data, int sizeInBytes, bool apply, InstanceOptions* options);
    bool followsHost() const noexcept;
    double sixteenthSamples() const noexcept;
    double samplesToNextSixteenth(int sample) const noexcept;
    void alignArpToHost();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ZendlProcessor)
};
