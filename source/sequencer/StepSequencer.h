#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace zendl
{

class Engine;

// One step while it is assembled or decoded. The stored form is the 64-bit step word of pack():
// four 14-bit note slots (note + 1 in the low 8 bits, velocity 1..63 above), a 7-bit gate and a tie bit.
struct SequenceStep
{
    std::array<int, 4> notes{ { -1, -1, -1, -1 } };
    std::array<float, 4> velocities{};
    float gate = 0.55f;
    bool tie = false;

    std::uint64_t pack() const noexcept;
    static SequenceStep unpack(std::uint64_t word) noexcept;

    // What a stored word must satisfy to be loaded: a gate, note fields 0..128 that are empty exactly
    // when their velocity is, and no note in two slots.
    static bool isValidWord(std::uint64_t word) noexcept;
};

constexpr std::uint64_t emptyStepWord = 0x4600000000000000ull;

// The 16-step note sequencer. The editor drives it through the atomics; everything else runs on the
// audio thread inside the processor's block, one tick per sample.
class StepSequencer
{
public:
    static constexpr int numSteps = 16;

    // What the sequencer plays into: the engine's channel 1, shared with the keyboard. A note-off is
    // only sent when neither the keyboard nor the sequencer still holds the note.
    struct Voices
    {
        Engine& engine;
        std::array<bool, 128>& sequenceNoteOn;
        const std::array<bool, 128>& keyDownChannel1;
    };

    StepSequencer() noexcept;

    // ---- shared with the message thread: atomics ----
    std::array<std::atomic<std::uint64_t>, numSteps> steps;
    std::atomic<bool> playing{ false };
    std::atomic<bool> recording{ false };
    std::atomic<bool> tieRequested{ false };
    std::atomic<int> recordStep{ 0 };
    std::atomic<int> playStep{ -1 };
    std::atomic<int> selectStepRequest{ -1 };

    // ---- audio thread only ----
    std::array<std::array<bool, 128>, 16> recordKeys{};
    int recordKeyCount = 0;
    int position = 0;
    std::array<int, 4> lastNotes{ { -1, -1, -1, -1 } };
    bool running = false;
    bool wasRecording = false;
    bool notesOn = false;
    bool stepTied = false;
    double phase = 0.0;
    float stepGate = 0.55f;
    SequenceStep pending;
    // While a host's transport drives the sequence the steps run at its tempo, whatever it is; a clock
    // of its own keeps to the knob's range. Set by the processor at each block.
    bool followsHostTempo = false;

    void input(int note, float velocity, int channel, bool noteOn, float gate) noexcept;
    void reset() noexcept;
    // Forgets the keys of step recording and the step being assembled.
    void clearRecordKeys() noexcept;
    void releaseNotes(Voices& voices) noexcept;
    // Releases the notes, resets and empties all 16 steps.
    void clearSequence(Voices& voices) noexcept;
    // Once per block: stop detection, REC changes, step selection and the tie request.
    void startBlock(Voices& voices) noexcept;
    // Once per sample, before MIDI and rendering; tempo is the engine's bpm setting, clamped here.
    void tick(Voices& voices, double sampleRate, float tempo) noexcept;
    // How many ticks from the next on, up to n, would only advance the step's phase (no step starts, no
    // gate ends), so that the samples between can be rendered as one stretch; and those ticks, taken
    // at once (the same additions).
    int quietTicks(int n, double sampleRate, float tempo) const noexcept;
    void skipQuietTicks(int count, double sampleRate, float tempo) noexcept;
    // Once per block, after startBlock, while a host's transport drives the sequence: `sixteenths` is
    // the host's position at the block's first sample (quarter notes times four, finite). The step is
    // that sixteenth's index modulo 16 and the phase its fraction. A position that carries on from the
    // last block only corrects the phase, so the sound is that of an uninterrupted run; any other (a
    // start, a locate, a loop jumping back) releases the sounding notes and enters the host's step:
    // with its notes when the position is the step's start, silently in its middle, as an
    // uninterrupted run would have let go of them by then or would play them from the next step on.
    // Returns whether the step was entered anew.
    bool follow(Voices& voices, double sixteenths) noexcept;

private:
    void advanceRecordStep() noexcept;
    void enterStep(Voices& voices, int step, double stepPhase) noexcept;
    void toggleTie(int step) noexcept;
    void startStep(Voices& voices, int step) noexcept;
    void gateCheck(Voices& voices) noexcept;
};

} // namespace zendl
