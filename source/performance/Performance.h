#pragma once

#include "engine/Engine.h"
#include "parameters/Parameters.h"
#include "performance/ControllerOverrides.h"
#include "performance/HostFollow.h"
#include "performance/NoteValues.h"
#include "performance/NoteExpression.h"
#include "sequencer/MotionSequencer.h"
#include "sequencer/StepSequencer.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <thread>

namespace zendl
{

// One short MIDI message (a channel message of at most three bytes) at its sample in the block.
struct MidiEvent
{
    int sample = 0;
    int size = 0;
    std::array<std::uint8_t, 3> bytes{};
};

using ControlValues = std::array<float, numControls>;

// The instrument as a player plays it, apart from any plug-in format: it takes a block's events
// (MIDI at its sample, the host's transport, the parameters' values) and renders the block through
// the engine, running the step and motion sequencers, the HOLD latch, following the host, the
// arpeggiator's grid and the MIDI controllers' audio-thread side on the way. The plug-in adapts a
// host's buffers, MIDI, play head and parameters to it; the window reads and requests through its
// atomics. A block is: beginBlock, then takeReset, then render.
class Performance
{
public:
    Performance() noexcept;

    // ---- shared: the sequences and their flags, read and written by every thread (atomics) ----
    StepSequencer sequencer;
    MotionSequencer motion;
    // The controllers' map and what the audio thread and the host's hand-over exchange.
    ControllerOverrides controllers;

    // ---- shared: the window and the host's threads ask, the audio thread takes it at its next block ----
    std::atomic<bool> resetRequested{ false }; // a new sound: the performance starts over
    std::atomic<bool> clearSequenceRequested{ false };
    std::atomic<float> pitchLever{ 0.0f }; // -1..1, the window's lever
    std::atomic<bool> hold{ false };
    std::atomic<bool> motionEraseMode{ false };
    std::atomic<std::uint64_t> motionEraseRequest{ 0 }; // a bit per parameter row
    // "Follow host transport": while on and the host plays with a musical position, the sequence
    // and the arpeggiator run on the host's sixteenths. It belongs to the instance, not the sound.
    std::atomic<bool> followTransport{ false };
    // "High-quality oscillators" (the engine's oscillators without audible aliasing), handed to the
    // engine at each block's start. The plug-in writes it together with the latency it brings.
    std::atomic<bool> highQualityOscillators{ true };
    // Tempo sync of the LFO rate and of the delay time, which belongs to the sound: `syncOff`, or a note
    // value of `noteValues` (NoteValues.h) played at the engine's tempo in place of the knob's own Hz or
    // seconds.
    std::atomic<int> lfoSync{ syncOff };
    std::atomic<int> delaySync{ syncOff };
    // "MPE": per-note expression's zone (NoteExpression's signed member count, 0 off). The window and a
    // loaded state set it; a controller's configuration message sets it from the audio thread, and
    // the window and the saved state read it back.
    std::atomic<int> expressionZone{ 0 };

    // ---- shared: the audio thread tells, the window shows ----
    std::array<std::atomic<float>, numControls> effectiveValues{}; // parameters with motion applied
    std::array<std::atomic<bool>, 128> latchedNotes{};             // keys HOLD keeps down
    std::atomic<std::uint64_t> motionErased{ 0 };                  // erase requests carried out

    // ---- message thread: a new sound's motion ----
    // A patch load or INIT PATCH replaces the motion slots while the audio thread may be recording
    // into them, claiming a free slot for a knob at this very moment; were the slots replaced
    // meanwhile, one parameter could end up in two slots and the saved state would no longer load.
    // The message thread holds the slots and waits for the block's writes to end; the audio thread
    // never waits: it skips its slot writes for a block while they are held.
    template <typename Change>
    void replaceMotion(Change&& change)
    {
        motionSlotsHeld.store(true);
        while (audioWritingMotion.load())
            std::this_thread::yield();
        change();
        motionSlotsHeld.store(false);
    }
    // A new tuning (each key's pitch, `Tuning.h`): the audio thread takes it at a block's start, so every
    // note source (keys, host MIDI, the sequencer, the arpeggiator) plays through it from there on.
    // Held and waited for like the motion slots, so the engine never copies a half-written table.
    void replaceTuning(const std::array<double, 128>& keyPitches);

    // The values a load or a new instance sets, shown at once: where no audio runs (a Standalone
    // without a sound card, a host that stopped its engine) no block would show them, and the window
    // would light a voice mode from before the load.
    void showValues(const ControlValues& values) noexcept;

    // ---- audio thread only (and prepare, while audio is stopped) ----
    // The parameters' values and the host's transport (null: no report) as in beginBlock.
    void prepare(double sampleRate, const ControlValues& parameters, const HostReport* report);
    // A block's start: the window's requests, the parameters' values as the host left them and the
    // host's transport (null: no report in this block).
    void beginBlock(const ControlValues& parameters, const HostReport* report);
    // A release in the part of a MIDI flood that did not fit the block's events: it is applied where
    // the cut happened, so a flood can drop notes but never leave one sounding that the host let go.
    void dropRelease(const std::uint8_t* data, int size, int sample, int numSamples) noexcept;
    // A requested reset, carried out: true when the block's MIDI goes with it (the caller's pending
    // on-screen keys too). Never on the first block after prepare: hosts restore a state while
    // preparing (some LV2 hosts at every prepare), nothing was playing yet, and the first notes of
    // a song must not be lost.
    bool takeReset();
    // Renders the block in stretches between events, steps, gate ends and the motion grid. `out`
    // may be null (a host with no output channel): the engine still runs.
    void render(const MidiEvent* events, int numEvents, float* out, int numSamples);

    // Public for the tests that drive the performance between blocks.
    void handleMidi(const std::uint8_t* data, int size);
    // The block's values with motion applied, to the engine and the window.
    void applyValues();
    void resetPerformance();
    void releaseHold();
    void stopSequenceNotes();

    Engine engine; // the sound itself; tests and tools look at it between blocks
    // The parameters' values this block, before motion, as the audio thread sees them.
    const ControlValues& blockValues() const noexcept { return currentValues; }
    // Keys down per MIDI channel, and the sequencer's notes sounding on channel 1.
    const std::array<std::array<bool, 128>, 16>& keysDown() const noexcept { return noteDown; }
    const std::array<bool, 128>& sequenceNotes() const noexcept { return sequenceNoteOn; }

private:
    StepSequencer::Voices sequencerVoices() noexcept { return { engine, sequenceNoteOn, noteDown[0] }; }
    void takeParameters(const ControlValues& parameters, const HostReport* report);
    void takeMotionRequests();
    void takeTuning();
    void takeExpressionZone();
    void applyExpressionZone();
    // Per-note expression's messages: true when the message was one (and is done with).
    bool handleExpression(int channel, int kind, int first, int second);
    // Whether a channel's pedal and All Notes Off reach another channel's notes.
    bool speaksFor(int channel, int other) const noexcept;
    void followHost();
    void renderStretches(const MidiEvent* events, int numEvents, float* out, int numSamples);
    void publishLatchedNotes() noexcept;
    void applyController(int controller, int value) noexcept;
    void applyDroppedReleases();
    void clearSequenceAndMotion();
    void eraseRequestedMotion();
    void recordMotion();
    void playMotion(ControlValues& values) const;
    void applyToEngine(const ControlValues& values);
    void applyTempoSync() noexcept;
    static double syncedLfoHz(int lfo, double bpm) noexcept;
    void lockLfoToHost() noexcept;
    bool followsHost() const noexcept;
    double clockBpm() const noexcept;
    void alignArpToHost();

    // ---- shared, between the message thread's replaceMotion and the block's slot writes ----
    // Sequentially consistent on both sides, so at most one side writes.
    std::atomic<bool> motionSlotsHeld{ false };
    std::atomic<bool> audioWritingMotion{ false };
    // The same for a new tuning: the message thread writes `pendingTuning` only while it holds it and
    // no block is reading; `tuningWaiting` says a table is there to take.
    std::atomic<bool> tuningHeld{ false };
    std::atomic<bool> audioReadingTuning{ false };
    std::atomic<bool> tuningWaiting{ false };
    std::array<double, 128> pendingTuning{};

    // ---- audio thread only ----
    double sampleRate = 48000.0;
    ControlValues currentValues{};
    ControlValues previousValues{};
    bool baselineValid = false;
    bool motionRecordingActive = false;
    bool eraseModeSeen = false;
    bool motionWritable = true; // the slots were not held at this block's start
    std::array<bool, MotionSequencer::numSlots> trackTouched{};
    HostFollow host;
    bool hostDriving = false; // the host's transport ran the sequence in the last block
    bool driven = false;      // and runs it in this one
    std::array<std::array<bool, 128>, 16> noteDown{};
    std::array<std::array<bool, 128>, 16> latched{};
    bool holdActive = false;
    NoteExpression expression;
    std::array<bool, 128> sequenceNoteOn{};
    bool firstBlockSincePrepare = true;
    // Motion plays back on a grid of 32 samples counted from the sequencer's start, never from a
    // block's: where the host cuts its blocks must not move a single update. The position (step and
    // fraction) is taken at each grid point and step, and a block's start applies that same position.
    std::int64_t motionClock = 0;
    int motionStep = 0;
    float motionFraction = 0.0f;
    struct DroppedReleases
    {
        std::array<std::array<bool, 128>, 16> noteOff{};
        std::array<bool, 16> sustainOff{}, sustainOnAfter{}, allNotesOff{};
        bool allSoundOff = false;
        bool any = false;
        int sample = 0; // of the first event cut
    };
    DroppedReleases dropped;
};

} // namespace zendl
