#pragma once

#include "engine/Engine.h"
#include "plugin/ControllerMap.h"
#include "plugin/PatchCodec.h"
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
class ZendlProcessor final : public juce::AudioProcessor,
                             private juce::AudioProcessorParameter::Listener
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
    static constexpr const char* defaultPatchName = zendl::patch::defaultName;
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

    // ---- MIDI controllers (ProcessorControllers.cpp) ----
    // A bound controller moves its parameter at once on the audio thread and through the host a
    // moment later: the audio thread keeps its value as an override over the parameter's raw value
    // and publishes it with a serial; a message-thread timer hands it to the host inside a gesture and
    // gives back the serial with the raw value that resulted. The override holds while the raw value
    // is the one handed over, so the sound never waits for the message thread (an offline render
    // comes out the same however late the timer runs), and it ends as soon as anything else moves
    // the parameter.

    // Shared: atomics. The map is written by the message thread, read by the audio thread.
    zendl::ControllerMap controllerMap;
    // A patch load or INIT PATCH cancels the values controllers moved before it: the audio thread drops
    // its overrides at the next block, and the hand-over forgets what it had not yet handed.
    std::atomic<bool> controllerOverridesCancelled{ false };
    std::array<std::atomic<float>, zendl::numControls> controllerValues{};          // audio thread writes
    std::array<std::atomic<std::uint32_t>, zendl::numControls> controllerSerials{}; // audio thread writes
    std::array<std::atomic<float>, zendl::numControls> handedValues{};             // message thread writes
    std::array<std::atomic<std::uint32_t>, zendl::numControls> handedSerials{};    // message thread writes
    std::atomic<bool> controllersMoved{ false };
    // The last controller the audio thread met, bound or not, and how many it has met: what learning
    // listens to.
    std::atomic<int> lastController{ -1 };
    std::atomic<std::uint32_t> controllersSeen{ 0 };

    // Audio thread only.
    std::array<float, zendl::numControls> controllerOverrides{};
    std::array<std::uint32_t, zendl::numControls> overrideSerials{}; // 0: no override
    std::uint32_t controllerCount = 0;
    void applyController(int controller, int value) noexcept;
    void applyControllerOverrides() noexcept;

    // Message thread only.
    // The user's controller settings: "Controllers.xml" beside the preset library's file, read at
    // construction (a missing file is the default map).
    static juce::File defaultControllerFile();
    void startLearning();
    void cancelLearning();
    bool isLearning() const noexcept { return learning; }
    bool forgetController(int controller);
    void resetControllers();
    // Hands moved controllers to the host, ends gestures, completes learning and notices another
    // instance's change of the file, at the time given in milliseconds.
    void serviceControllers(double nowMs);
    // The same, called by an open window on its own display refresh, on the thread the host runs the
    // window on, where a VST3 host expects its edits. While the window keeps calling, the instance's
    // own hand-over and message tick stand by; a window that stops calling (closed, hidden, never
    // shown) gives the work back within a fifth of a second.
    void serviceControllersForWindow(double nowMs);
    // The window going away, on the thread it was served on: the gestures its hand-over began end
    // there too (a VST3 host takes their ends from that thread only), and the instance's own hand-over
    // takes over at once.
    void windowStoppedServing();
    // The hand-over without a window runs on a thread of the instance's own, never on JUCE's message
    // thread, which in a VST3 without a window or in an LV2 is a thread of JUCE's inside the plug-in:
    // from there JUCE hands a change to a VST3 host with the next audio block's output parameter
    // changes, the way the format carries changes a plug-in makes itself, and to an LV2 host on its
    // output port. Started with the instance inside a plug-in format; tests and tools that drive
    // serviceControllers themselves start it when they want it.
    void startHandOverThread();
    // True while the settings file could not be read: the default map is in use until a good file
    // is read or written. The edit menu says so for as long as it lasts.
    bool controllerFileDamaged() const noexcept { return controllerFileBroken; }

    // What the window's display should say about controllers; a new serial is a new message.
    struct ControllerNews
    {
        enum Kind
        {
            none,
            learning,     // armed, waiting for a control and a controller
            learned,      // `controller` now moves `parameter`
            reserved,     // `controller` keeps its own meaning and cannot be learned
            cancelled,
            forgotten,    // `controller` moves nothing any more
            reset,        // the default map is back
            fileDamaged,  // the settings file could not be read: the default map is in use
            notSaved      // the change holds in this instance but could not be written
        };
        std::uint32_t serial = 0;
        Kind kind = none;
        int controller = -1;
        int parameter = -1;
    };
    ControllerNews controllerNews;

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

    // MIDI controllers (ProcessorControllers.cpp).
    void parameterValueChanged(int, float) override {}
    void parameterGestureChanged(int parameterIndex, bool gestureIsStarting) override;
    void startControllers();
    void stopControllers();
    bool windowServing(double nowMs) const noexcept;
    void runHandOver();
    void messageTick();
    void cancelControllerValues();
    void endOpenGestures();
    zendl::FileTransactionLock lockControllerFile() const;
    void serviceMessageThread(double nowMs);

    // The host hand-over: the window (message thread) or the hand-over thread, one at a time under
    // `handOverLock`, which also guards the gestures' bookkeeping.
    void handToHost(double nowMs);
    std::mutex handOverLock;
    std::array<bool, zendl::numControls> gestureOpen{};
    std::array<double, zendl::numControls> lastMoveMs{};
    std::atomic<bool> handingToHost{ false }; // our own gestures are not a control touched
    std::atomic<double> windowServedMs{ -1.0e9 }; // when the window last called serviceControllersForWindow

    // The hand-over thread and its wake-up, joined before anything it reads goes.
    std::thread handOverThread;
    std::mutex handOverWakeLock;
    std::condition_variable handOverWake;
    bool handOverStop = false; // guarded by handOverWakeLock

    // Learning and the file check when no window serves them: a JUCE timer on the message thread,
    // which may be a thread of JUCE's own while the host deletes the instance on another. It lives
    // apart from the instance, is cut loose (waiting for a tick under way) before anything it calls
    // goes, and is deleted on the message thread, so no tick can outlive the instance.
    class MessageClock;
    std::shared_ptr<MessageClock> messageClock;

    // Message thread only.
    void finishLearning();
    bool readControllerFile(bool announceDamage);
    void saveControllers();
    void tellController(ControllerNews::Kind kind, int controller = -1, int parameter = -1);
    juce::File controllerFile;
    juce::MemoryBlock controllerFileBytes; // as last read or written; another instance's write differs
    bool controllerFileRead = false;
    bool controllerFileFound = false; // the file existed at the last read or write
    bool controllerFileBroken = false; // it could not be read: too large, unreadable or damaged
    // What the file was when it could not be read (size and time of its last change): it is read
    // again, and reported again, only once it changed.
    juce::int64 brokenFileSize = -1;
    juce::Time brokenFileTime;
    double lastFileCheckMs = 0.0;
    bool learning = false;
    std::uint32_t controllersSeenAtArm = 0;
    int learnedParameter = -1;
    int learnedController = -1;
    int touchedThisTick = -1;     // the control touched since the last tick, -2 for several
    void readHostTransport();
    void carryHostTransport(std::int64_t samples) noexcept;
    // The sound as the patch codec writes it, and a sound it read, loaded (PatchState.cpp).
    zendl::patch::Sound currentSound();
    void applySound(const zendl::patch::Sound& sound);
    bool followsHost() const noexcept;
    double sixteenthSamples() const noexcept;
    double samplesToNextSixteenth(int sample) const noexcept;
    void alignArpToHost();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ZendlProcessor)
};
