/*
 * Records and plays a loop of 16 steps, each stored as one packed 64-bit word. Incoming notes go
 * straight into the sounding step while the sequence plays; otherwise they gather in a pending
 * chord that is written when its last key is released. In each block, stops and requests are
 * handled first, a host position may then realign the step and phase, and the per-sample ticks
 * follow. A tick starts a step at each boundary and ends its notes at the gate unless the step is
 * tied.
 */
#include "StepSequencer.h"

#include "engine/Engine.h"
#include "engine/Tempo.h"

#include <algorithm>
#include <cmath>

namespace zendl
{

namespace
{
constexpr int slotBits = 14;
// Four 14-bit slots fill bits 0 to 55, so the gate takes bits 56 to 62 and the tie bit 63.
constexpr int gateShift = 56;
constexpr std::uint64_t tieBit = std::uint64_t{ 1 } << 63;
// The clock adds a step fraction per sample; the rounding of that sum can leave a step one sample
// short of 1.0 and make it a sample long. A billionth of a step is far below one sample.
constexpr double stepBoundaryTolerance = 1e-9;

int roundHalfAway(double x) noexcept { return (int) std::lround(x); }
} // namespace

// Rounds each value to its field but keeps the gate and every stored velocity at 1 or more,
// because isValidWord() refuses a zero there. Note 60 at velocity 1.0 becomes the slot 61 + 63 *
// 256 = 16189; the default gate 0.55 becomes 70, or 0x46, the top byte of emptyStepWord.
std::uint64_t SequenceStep::pack() const noexcept
{
    const int gateField = std::clamp(roundHalfAway((double) gate * 127.0), 1, 127);
    std::uint64_t word = (std::uint64_t) gateField << gateShift;
    if (tie)
        word |= tieBit;

    for (int k = 0; k < 4; ++k)
    {
        const int note = notes[(size_t) k];
        if (note < 0 || note > 127)
            continue;
        const int velocityField = std::clamp(roundHalfAway((double) velocities[(size_t) k] * 63.0), 1, 63);
        const std::uint64_t slot = (std::uint64_t) (note + 1) + (std::uint64_t) velocityField * 256u;
        word |= slot << (slotBits * k);
    }
    return word;
}

SequenceStep SequenceStep::unpack(std::uint64_t word) noexcept
{
    SequenceStep step;
    for (int k = 0; k < 4; ++k)
    {
        const auto slot = (word >> (slotBits * k)) & 0x3fffu;
        const int noteField = (int) (slot & 0xffu);
        if (noteField == 0)
            continue;
        step.notes[(size_t) k] = noteField - 1;
        step.velocities[(size_t) k] = (float) (slot >> 8) / 63.0f;
    }
    step.gate = (float) ((word >> gateShift) & 0x7fu) / 127.0f;
    step.tie = (word & tieBit) != 0;
    return step;
}

bool SequenceStep::isValidWord(std::uint64_t word) noexcept
{
    if (((word >> gateShift) & 0x7fu) == 0)
        return false;

    std::array<int, 4> fields{};
    for (int k = 0; k < 4; ++k)
    {
        const auto slot = (word >> (slotBits * k)) & 0x3fffu;
        const int noteField = (int) (slot & 0xffu);
        const int velocityField = (int) (slot >> 8);
        if (noteField > 128 || (noteField == 0) != (velocityField == 0))
            return false;
        fields[(size_t) k] = noteField;
        // Compares with the earlier slots only, which covers each pair once. Empty slots are
        // exempt, since several may be 0.
        for (int j = 0; j < k; ++j)
            if (noteField != 0 && fields[(size_t) j] == noteField)
                return false;
    }
    return true;
}

StepSequencer::StepSequencer() noexcept
{
    for (auto& step : steps)
        step.store(emptyStepWord);
}

void StepSequencer::input(int note, float velocity, int channel, bool noteOn, float gate) noexcept
{
    if (!recording.load() || channel < 1 || channel > 16 || note < 0 || note > 127)
        return;

    if (playing.load())
    {
        if (!noteOn)
            return;
        // playStep is -1 until the first step has started; a note arriving before that goes into
        // step 0.
        const int s = std::clamp(playStep.load(), 0, numSteps - 1);
        auto step = SequenceStep::unpack(steps[(size_t) s].load());

        // A note already in the step only has its velocity refreshed, wherever it sits: storing it a
        // second time would make a step that no patch load accepts.
        int slot = -1;
        for (int k = 0; k < 4 && slot < 0; ++k)
            if (step.notes[(size_t) k] == note)
                slot = k;
        for (int k = 0; k < 4 && slot < 0; ++k)
            if (step.notes[(size_t) k] < 0)
                slot = k;

        if (slot >= 0)
        {
            step.notes[(size_t) slot] = note;
            step.velocities[(size_t) slot] = velocity;
        }
        // With four other notes already in the step the new one is dropped, but the gate is still
        // updated.
        step.gate = gate;
        steps[(size_t) s].store(step.pack());
        return;
    }

    auto& key = recordKeys[(size_t) (channel - 1)][(size_t) note];
    if (noteOn)
    {
        // A repeated note-on for a held key must not count twice, or the count would never return
        // to 0 and the chord would not be written.
        if (!key)
        {
            key = true;
            ++recordKeyCount;
        }
        pending.gate = gate;
        for (int k = 0; k < 4; ++k)
        {
            auto& slotNote = pending.notes[(size_t) k];
            if (slotNote == note || slotNote < 0)
            {
                slotNote = note;
                pending.velocities[(size_t) k] = velocity;
                break;
            }
        }
        return;
    }

    // Ignores the release of a key that was not counted, such as one pressed before recording
    // began or forgotten by clearRecordKeys(); counting it would write the step too early.
    if (!key)
        return;
    key = false;
    if (--recordKeyCount > 0)
        return;

    const int target = recordStep.load();
    if (target >= 0 && target < numSteps)
        steps[(size_t) target].store(pending.pack());
    pending = SequenceStep{};
    advanceRecordStep();
}

void StepSequencer::advanceRecordStep() noexcept
{
    const int current = recordStep.load();
    if (current < numSteps - 1)
    {
        recordStep.store(current + 1);
        return;
    }
    // Past the last step recording ends by itself. Clearing wasRecording too lets startBlock()
    // notice if recording is switched on again before the next block, and so forget the old keys.
    recordStep.store(0);
    recording.store(false);
    wasRecording = false;
}

void StepSequencer::clearRecordKeys() noexcept
{
    for (auto& channel : recordKeys)
        channel.fill(false);
    recordKeyCount = 0;
    pending = SequenceStep{};
}

// Sends no note-offs, and with `running` false startBlock() no longer detects a stop, so sounding
// notes have to be released first, as clearSequence() does.
void StepSequencer::reset() noexcept
{
    playing.store(false);
    recording.store(false);
    tieRequested.store(false);
    selectStepRequest.store(-1);
    recordStep.store(0);
    playStep.store(-1);
    lastNotes.fill(-1);
    phase = 0.0;
    running = wasRecording = notesOn = stepTied = false;
    clearRecordKeys();
    position = 0;
}

void StepSequencer::releaseNotes(Voices& voices) noexcept
{
    for (int note = 0; note < 128; ++note)
    {
        if (!voices.sequenceNoteOn[(size_t) note])
            continue;
        voices.sequenceNoteOn[(size_t) note] = false;
        if (!voices.keyDownChannel1[(size_t) note])
            voices.engine.noteOff(note, 1);
    }
}

void StepSequencer::clearSequence(Voices& voices) noexcept
{
    releaseNotes(voices);
    reset();
    for (auto& step : steps)
        step.store(emptyStepWord);
}

void StepSequencer::toggleTie(int step) noexcept
{
    if (step < 0 || step >= numSteps)
        return;
    auto decoded = SequenceStep::unpack(steps[(size_t) step].load());
    decoded.tie = !decoded.tie;
    steps[(size_t) step].store(decoded.pack());
    // While running, startBlock() passes the current position, so the new tie acts on the sounding
    // step: tying it before its gate ends holds the notes, and untying it after that point
    // releases them at the next tick.
    if (running)
        stepTied = decoded.tie;
}

void StepSequencer::startBlock(Voices& voices) noexcept
{
    if (running && !playing.load())
    {
        releaseNotes(voices);
        running = false;
        notesOn = false;
        playStep.store(-1);
    }

    const bool rec = recording.load();
    if (rec != wasRecording)
    {
        clearRecordKeys();
        wasRecording = rec;
    }

    // The exchange reads and clears the request in one operation, so a request stored by the other
    // thread in between is not lost. Selection comes before the tie request, which then acts on
    // the newly selected step.
    const int selected = selectStepRequest.exchange(-1);
    if (selected >= 0)
    {
        recordStep.store(std::min(selected, numSteps - 1));
        clearRecordKeys();
    }

    if (!tieRequested.exchange(false))
        return;

    if (running)
    {
        toggleTie(position);
    }
    else if (recording.load() && recordKeyCount >= 1)
    {
        // A held chord is written tied and stays pending, so releasing it writes it again, untied.
        pending.tie = true;
        const int target = recordStep.load();
        if (target >= 0 && target < numSteps)
            steps[(size_t) target].store(pending.pack());
        pending.tie = false;
        advanceRecordStep();
    }
    else
    {
        toggleTie(recordStep.load());
    }
}

void StepSequencer::startStep(Voices& voices, int step) noexcept
{
    const auto decoded = SequenceStep::unpack(steps[(size_t) step].load());
    // Sorting makes the comparison independent of slot order: 60 and 64 match 64 and 60. A tied
    // step followed by the same notes keeps them sounding without a new strike, and the new step's
    // velocities go unused.
    auto sorted = decoded.notes;
    std::sort(sorted.begin(), sorted.end());

    if (!(notesOn && stepTied && sorted == lastNotes))
    {
        releaseNotes(voices);
        for (int k = 0; k < 4; ++k)
        {
            const int note = decoded.notes[(size_t) k];
            if (note < 0 || note > 127)
                continue;
            voices.sequenceNoteOn[(size_t) note] = true;
            voices.engine.noteOn(note, decoded.velocities[(size_t) k], 1);
        }
    }

    playStep.store(step);
    lastNotes = sorted;
    stepGate = decoded.gate;
    stepTied = decoded.tie;
    notesOn = true;

    // follow() can start a step late, with the phase already past the gate; its notes are then
    // released at once.
    if (!decoded.tie)
        gateCheck(voices);
}

void StepSequencer::gateCheck(Voices& voices) noexcept
{
    if (phase >= (double) stepGate)
    {
        releaseNotes(voices);
        notesOn = false;
    }
}

namespace
{
// The step's phase advance per sample.
double phaseIncrement(double sampleRate, float tempo, bool followingHost) noexcept
{
    const double bpm = clockTempo((double) tempo, followingHost, sampleRate);
    // A step is a quarter of a beat. At 120 bpm and 48000 Hz the increment is 480 / 2880000, so a
    // step lasts 6000 samples.
    return bpm * 4.0 / (sampleRate * 60.0);
}
} // namespace

// Repeats the tests of tick() in the same order on a copy of the phase, so the two must be changed
// together. It returns 0 while not running, because the next tick would start step 0.
int StepSequencer::quietTicks(int n, double sampleRate, float tempo) const noexcept
{
    if (!running || !playing.load(std::memory_order_relaxed))
        return 0;
    const double increment = phaseIncrement(sampleRate, tempo, followsHostTempo);
    double p = phase;
    for (int k = 0; k < n; ++k)
    {
        if (p >= 1.0 - stepBoundaryTolerance)
            return k; // the next step starts on this sample
        if (notesOn && !stepTied && p >= (double) stepGate)
            return k; // the gate ends on this sample
        p += increment;
    }
    return n;
}

void StepSequencer::skipQuietTicks(int count, double sampleRate, float tempo) noexcept
{
    const double increment = phaseIncrement(sampleRate, tempo, followsHostTempo);
    // Adds one increment at a time, since a single multiplication would round differently and
    // could move a later step by a sample.
    for (int k = 0; k < count; ++k)
        phase += increment;
}

void StepSequencer::enterStep(Voices& voices, int step, double stepPhase) noexcept
{
    running = true;
    position = step;
    phase = stepPhase;
    if (stepPhase <= 0.0)
    {
        notesOn = false; // a tie into this step would otherwise hold notes another step started
        startStep(voices, step);
        return;
    }
    // Entering mid-step stays silent. With notesOn false no gate is checked, and the next step
    // strikes its notes even if a tie is set meanwhile.
    releaseNotes(voices);
    notesOn = false;
    stepTied = false;
    lastNotes.fill(-1);
    playStep.store(step);
}

bool StepSequencer::follow(Voices& voices, double sixteenths) noexcept
{
    if (!playing.load(std::memory_order_relaxed) || !std::isfinite(sixteenths))
        return false;

    // Floor keeps the fraction positive before zero: -3.25 gives -4 and 0.75, which wraps to step
    // 12.
    double whole = std::floor(sixteenths);
    double fraction = sixteenths - whole;
    if (fraction >= 1.0 - stepBoundaryTolerance)
    {
        whole += 1.0;
        fraction = 0.0;
    }
    else if (fraction <= stepBoundaryTolerance)
        fraction = 0.0;
    // fmod keeps huge and negative positions (a count-in) exact; the result lies in (-16, 16).
    double wrapped = std::fmod(whole, (double) numSteps);
    if (wrapped < 0.0)
        wrapped += numSteps;
    const int step = std::clamp((int) wrapped, 0, numSteps - 1);

    if (running)
    {
        // How far the host is ahead of this sequence's own position, on the 16-step circle.
        double ahead = (double) step + fraction - ((double) position + phase);
        if (ahead >= numSteps / 2.0)
            ahead -= numSteps;
        else if (ahead < -numSteps / 2.0)
            ahead += numSteps;

        // Rounding, a tempo change inside the last block or a tempo beyond the clock's range: the
        // same run, a little off. A step the host has already begun starts now; a step boundary the
        // host has not reached yet is not taken back, which would strike the step a second time.
        constexpr double drift = 0.25;
        if (ahead >= 0.0 && ahead < 1.0)
        {
            if (step == position)
                phase = fraction;
            else
            {
                // The phase is set before startStep(), whose gate check reads it. The next tick
                // then finds the step already begun and does not start it again.
                phase = fraction;
                position = step;
                startStep(voices, step);
            }
            return false;
        }
        if (ahead < 0.0 && ahead > -drift)
        {
            if (step == position)
                phase = fraction;
            return false;
        }
    }

    enterStep(voices, step, fraction);
    return true;
}

void StepSequencer::tick(Voices& voices, double sampleRate, float tempo) noexcept
{
    if (!playing.load(std::memory_order_relaxed))
        return;

    if (!running)
    {
        running = true;
        position = 0;
        phase = 0.0;
        startStep(voices, 0);
    }
    else if (phase >= 1.0 - stepBoundaryTolerance)
    {
        // Subtracting 1.0 instead of setting 0 carries the overshoot into the next step, so
        // rounding to whole samples does not add up to a slower tempo.
        phase -= 1.0;
        position = (position + 1) % numSteps;
        startStep(voices, position);
    }
    else if (notesOn && !stepTied)
    {
        gateCheck(voices);
    }

    // Advances last, so that the tests above see the phase of the current sample.
    phase += phaseIncrement(sampleRate, tempo, followsHostTempo);
}

} // namespace zendl
