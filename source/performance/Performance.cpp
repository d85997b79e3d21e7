// A block of the performance: the window's requests, the parameters, the host's transport, then the
// engine rendered in stretches between what happens inside the block.

#include "Performance.h"

#include "engine/Tempo.h"

#include <algorithm>
#include <cmath>

namespace zendl
{

Performance::Performance() noexcept = default;

void Performance::showValues(const ControlValues& values) noexcept
{
    for (size_t i = 0; i < effectiveValues.size(); ++i)
        effectiveValues[i].store(values[i], std::memory_order_relaxed);
}

void Performance::prepare(double newSampleRate, const ControlValues& parameters, const HostReport* report)
{
    sampleRate = newSampleRate;
    host.prepare(newSampleRate);
    takeParameters(parameters, report);
    takeExpressionZone();
    engine.prepare(newSampleRate); // rate, a two-second delay line, reset
    resetPerformance();
    firstBlockSincePrepare = true;
}

void Performance::replaceTuning(const std::array<double, 128>& keyPitches)
{
    tuningHeld.store(true);
    while (audioReadingTuning.load())
        std::this_thread::yield();
    pendingTuning = keyPitches;
    tuningWaiting.store(true);
    tuningHeld.store(false);
}

void Performance::beginBlock(const ControlValues& parameters, const HostReport* report)
{
    takeTuning();
    takeExpressionZone();
    takeMotionRequests();
    // Slot writes of this block (erasing, clearing, recording) wait while a patch load holds them.
    audioWritingMotion.store(true);
    motionWritable = !motionSlotsHeld.load();
    if (motionWritable)
    {
        eraseRequestedMotion();
        if (clearSequenceRequested.exchange(false))
            clearSequenceAndMotion();
    }
    takeParameters(parameters, report);
    audioWritingMotion.store(false);

    if (dropped.any)
        dropped = DroppedReleases{};
}

// A tuning held by the message thread at this moment waits for the next block.
void Performance::takeTuning()
{
    audioReadingTuning.store(true);
    if (!tuningHeld.load() && tuningWaiting.exchange(false))
        engine.keyPitch = pendingTuning;
    audioReadingTuning.store(false);
}

// The zone the window or a loaded state asked for.
void Performance::takeExpressionZone()
{
    const int asked = expressionZone.load(std::memory_order_relaxed);
    if (asked != expression.zone())
    {
        expression.setZone(asked);
        applyExpressionZone();
    }
}

// A new zone starts its channels' expression afresh: what a channel last said was in the ranges of the
// zone before (a member's bend of 48 semitones would otherwise stay on a plain channel's notes).
void Performance::applyExpressionZone()
{
    engine.expressionMaster = expression.master();
    engine.channelBend.fill(0.0f);
    engine.channelPressure.fill(0.0f);
    engine.channelSlide.fill(0.0f);
}

// A change of the erase mode makes the last snapshot useless as a baseline and drops half-recorded
// steps, so an erase gesture never turns into a recording.
void Performance::takeMotionRequests()
{
    const bool eraseMode = motionEraseMode.load();
    if (eraseMode == eraseModeSeen)
        return;
    sequencer.clearRecordKeys();
    eraseModeSeen = eraseMode;
    baselineValid = false;
}

bool Performance::takeReset()
{
    bool discard = false;
    if (resetRequested.exchange(false))
    {
        engine.reset();
        resetPerformance();
        applyValues();
        if (!firstBlockSincePrepare)
        {
            dropped = DroppedReleases{};
            discard = true;
        }
    }
    firstBlockSincePrepare = false;
    return discard;
}

void Performance::render(const MidiEvent* events, int numEvents, float* out, int numSamples)
{
    const bool holdNow = hold.load();
    if (holdActive && !holdNow)
        releaseHold();
    holdActive = holdNow;

    followHost();
    lockLfoToHost();
    renderStretches(events, numEvents, out, numSamples);
    publishLatchedNotes();
    host.advance(numSamples);
}

// With "Follow host transport" the sequence plays exactly while the host does, and one the host
// started stops with it; PLAY pressed while the host stands still runs it free until a start.
void Performance::followHost()
{
    driven = followsHost();
    if (driven)
        sequencer.playing.store(true);
    else if (hostDriving)
        sequencer.playing.store(false);
    hostDriving = driven;
    sequencer.followsHostTempo = driven;
    engine.followsHostTempo = driven;
    engine.highQualityOscillators = highQualityOscillators.load(std::memory_order_relaxed);
}

// While the host is followed, a synced LFO runs on the host's beats: at each block's start its phase is
// where the host's position falls in its cycle, so a loop or a locate plays the same wobble again.
// Otherwise it runs freely at its synced rate.
void Performance::lockLfoToHost() noexcept
{
    const int lfo = lfoSync.load(std::memory_order_relaxed);
    if (!driven || !isNoteValue(lfo))
        return;
    const double quarters = host.transport().sixteenths / 4.0;
    double cycles = quarters / noteValues[(size_t) (lfo - 1)].quarterNotes;
    // A note value the lanes cannot play runs at the nearest rate they can (applyTempoSync); the lock
    // then counts that rate's cycles on the host's beats, or every block would pull the phase back to
    // a cycle the LFO is not playing.
    const double hz = syncedLfoHz(lfo, engine.bpm);
    if ((hz < Engine::lfoLowestHz || hz > Engine::lfoHighestHz) && engine.bpm > 0.0)
        cycles = quarters * 60.0 / engine.bpm * std::clamp(hz, Engine::lfoLowestHz, Engine::lfoHighestHz);
    const double phase = cycles - std::floor(cycles);
    // A position a hair below a cycle's start rounds to a whole cycle, which is its start.
    engine.lfoPhase = phase < 1.0 ? phase : 0.0;
}

// The engine renders a stretch at a time, up to the next MIDI event. While the step sequencer runs a
// stretch also ends before its next step or gate end, and at every 32nd sample of the motion grid
// while motion plays. A start of the sequencer from the window is taken at the next block.
void Performance::renderStretches(const MidiEvent* events, int numEvents, float* out, int numSamples)
{
    auto voices = sequencerVoices();
    sequencer.startBlock(voices);
    int lastStep = sequencer.playStep.load();
    if (driven)
    {
        const auto& transport = host.transport();
        // A step entered anew takes its motion at once, even where its number is the last step's.
        if (sequencer.follow(voices, transport.sixteenths))
            lastStep = -2;
        // The motion grid counts on the host's timeline, so a loop or a locate replays it alike.
        if (transport.hasTime)
            motionClock = transport.timeInSamples;
        else if (const double at = transport.sixteenths * host.sixteenthSamples(clockBpm()); std::abs(at) < 1e15)
            motionClock = std::llround(at);
        alignArpToHost();
    }

    const bool stepping = sequencer.playing.load(std::memory_order_relaxed);
    if (!stepping)
        motionClock = 0;
    int event = 0;
    for (int i = 0; i < numSamples;)
    {
        if (stepping)
        {
            sequencer.tick(voices, sampleRate, engine.bpm);

            const int step = sequencer.playStep.load(std::memory_order_relaxed);
            if (step != lastStep
                || ((motionClock & 31) == 0 && sequencer.playing.load(std::memory_order_relaxed)
                    && currentValues[index::motionEnabled] > 0.5f))
            {
                lastStep = step;
                motionStep = std::max(step, 0) % MotionSequencer::numSteps;
                motionFraction = (float) std::clamp(sequencer.phase, 0.0, 1.0);
                applyValues();
            }
        }

        const int heldBefore = engine.heldCount;
        for (; event < numEvents && events[event].sample <= i; ++event)
            handleMidi(events[event].bytes.data(), events[event].size);
        // The first key of an arpeggio waits for the host's next sixteenth instead of starting the
        // arpeggiator's own clock.
        if (driven && heldBefore == 0 && engine.heldCount > 0 && engine.arpActive())
            engine.arpClock = host.samplesToNextSixteenth(i, clockBpm());
        if (dropped.any && i == dropped.sample)
            applyDroppedReleases();

        int next = numSamples;
        if (event < numEvents)
            next = std::min(next, events[event].sample);
        if (dropped.any && dropped.sample > i)
            next = std::min(next, dropped.sample);
        if (stepping)
        {
            if (sequencer.playing.load(std::memory_order_relaxed) && currentValues[index::motionEnabled] > 0.5f)
                next = std::min(next, i + 32 - (int) (motionClock & 31));
            next = std::min(next, i + 1 + sequencer.quietTicks(next - i - 1, sampleRate, engine.bpm));
        }
        next = std::max(next, i + 1);

        if (out != nullptr)
            engine.render(out + i, next - i);
        else
            for (int k = i; k < next; ++k)
                engine.sample();
        if (stepping)
        {
            sequencer.skipQuietTicks(next - i - 1, sampleRate, engine.bpm);
            motionClock += next - i;
        }
        i = next;
    }
}

void Performance::publishLatchedNotes() noexcept
{
    for (int note = 0; note < 128; ++note)
    {
        bool any = false;
        for (const auto& channel : latched)
            any = any || channel[(size_t) note];
        latchedNotes[(size_t) note].store(any, std::memory_order_relaxed);
    }
}

bool Performance::followsHost() const noexcept
{
    return followTransport.load(std::memory_order_relaxed) && host.playingWithPosition();
}

// The tempo the sequencer's clock runs at: the host's, as it reports it, while followed.
double Performance::clockBpm() const noexcept
{
    return clockTempo((double) engine.bpm, sequencer.followsHostTempo, sampleRate);
}

// An arpeggio under way keeps its own clock while it agrees with the host's grid to a sample (the
// sound of an uninterrupted run); a locate, a loop or a tempo change puts it back on the grid.
void Performance::alignArpToHost()
{
    if (!engine.arpActive() || engine.heldCount <= 0)
        return;
    const double onGrid = host.samplesToNextSixteenth(0, clockBpm());
    if (std::abs(engine.arpClock - onGrid) > 1.0)
        engine.arpClock = onGrid;
}

void Performance::releaseHold()
{
    for (int ch = 1; ch <= 16; ++ch)
    {
        for (int n = 0; n < 128; ++n)
        {
            auto& latch = latched[(size_t) (ch - 1)][(size_t) n];
            if (!latch)
                continue;
            latch = false;
            noteDown[(size_t) (ch - 1)][(size_t) n] = false;
            if (!(ch == 1 && sequenceNoteOn[(size_t) n]))
                engine.noteOff(n, ch);
        }
    }
}

void Performance::stopSequenceNotes()
{
    auto voices = sequencerVoices();
    sequencer.releaseNotes(voices);
}

void Performance::resetPerformance()
{
    motionEraseMode.store(false);
    eraseModeSeen = false;
    motionEraseRequest.store(0);
    motionErased.store(0);
    for (auto& flag : latchedNotes)
        flag.store(false, std::memory_order_relaxed);

    for (auto& channel : noteDown)
        channel.fill(false);
    for (auto& channel : latched)
        channel.fill(false);
    hold.store(false);
    holdActive = false;
    sequenceNoteOn.fill(false);

    sequencer.reset();
    motionClock = 0;
    motionStep = 0;
    motionFraction = 0.0f;

    baselineValid = false;
    motionRecordingActive = false;
    trackTouched.fill(false);
}

} // namespace zendl
