// The parameters' values through a block: as the host left them, with the controllers' overrides,
// recorded into motion tracks and played back from them, and handed to the engine.

#include "Performance.h"

#include <algorithm>

namespace zendl
{

namespace
{
int truncated(float x) noexcept { return (int) x; }
} // namespace

void Performance::takeParameters(const ControlValues& parameters, const HostReport* report)
{
    currentValues = parameters;
    controllers.overrideValues(currentValues);

    recordMotion();

    previousValues = currentValues;
    baselineValid = true;

    host.read(report);
    applyValues();
}

void Performance::applyValues()
{
    auto values = currentValues;
    playMotion(values);
    showValues(values);

    applyToEngine(values);
}

void Performance::clearSequenceAndMotion()
{
    auto voices = sequencerVoices();
    sequencer.clearSequence(voices);
    motion.clear(-1);
    baselineValid = false;
    motionRecordingActive = false;
    trackTouched.fill(false);
}

void Performance::eraseRequestedMotion()
{
    const auto mask = motionEraseRequest.exchange(0);
    if (mask == 0)
        return;
    for (int slot = 0; slot < MotionSequencer::numSlots; ++slot)
    {
        const int p = motion.tracks[(size_t) slot].parameter.load();
        if (p < 0 || p >= numControls || ((mask >> p) & 1u) == 0)
            continue;
        motion.clear(slot);
        trackTouched[(size_t) slot] = false;
        baselineValid = false;
        motionErased.fetch_or(std::uint64_t{ 1 } << p);
    }
}

void Performance::recordMotion()
{
    const bool recordingOn =
        motionWritable && sequencer.playing.load() && sequencer.recording.load() && !motionEraseMode.load();
    if (!recordingOn)
    {
        trackTouched.fill(false);
        motionRecordingActive = false;
        return;
    }
    if (!motionRecordingActive)
        trackTouched.fill(false);
    motionRecordingActive = true;

    if (!baselineValid)
        return;

    const int step = std::max(sequencer.playStep.load(), 0);
    for (int i = 0; i < numControls; ++i)
    {
        const auto idx = (size_t) i;
        if (!isMotionRecordable(i) || currentValues[idx] == previousValues[idx])
            continue;
        if (!motion.record(i, step, toNormalised(i, currentValues[idx]), toNormalised(i, previousValues[idx])))
            continue;
        for (int slot = 0; slot < MotionSequencer::numSlots; ++slot)
            if (motion.tracks[(size_t) slot].parameter.load() == i)
                trackTouched[(size_t) slot] = true;
    }

    // A knob touched once in this pass keeps writing its value into every step passed.
    for (int slot = 0; slot < MotionSequencer::numSlots; ++slot)
    {
        if (!trackTouched[(size_t) slot])
            continue;
        const int p = motion.liveParameter(slot);
        if (p < 0)
            continue;
        motion.record(p, step, toNormalised(p, currentValues[(size_t) p]), 0.0f);
    }
}

void Performance::playMotion(ControlValues& values) const
{
    if (!sequencer.playing.load() || values[index::motionEnabled] <= 0.5f)
        return;

    const int step = motionStep;
    const int next = (step + 1) % MotionSequencer::numSteps;
    const bool smooth = values[index::motionSmooth] > 0.5f;
    const bool knobOverrides = sequencer.recording.load() && !motionEraseMode.load();
    const float fraction = motionFraction;

    for (int slot = 0; slot < MotionSequencer::numSlots; ++slot)
    {
        const int p = motion.liveParameter(slot);
        if (p < 0)
            continue;
        const auto& track = motion.tracks[(size_t) slot];
        const auto idx = (size_t) p;

        if (knobOverrides && trackTouched[(size_t) slot])
            continue; // the knob being recorded overrides its own playback

        float x = track.values[(size_t) step].load(std::memory_order_relaxed);
        if (smooth && !controls[idx].isChoice())
        {
            const float b = track.values[(size_t) next].load(std::memory_order_relaxed);
            x = x + fraction * (b - x);
        }
        values[idx] = fromNormalised(p, x);
    }
}

void Performance::applyToEngine(const ControlValues& v)
{
    namespace i = index;
    auto& e = engine;
    e.wave1 = truncated(v[i::wave1]);
    e.octave1 = truncated(v[i::octave1]) - 1;
    e.shape1 = v[i::shape1];
    e.level1 = v[i::level1];
    e.wave2 = truncated(v[i::wave2]);
    e.octave2 = truncated(v[i::octave2]) - 1;
    e.shape2 = v[i::shape2];
    e.tune2 = v[i::tune2];
    e.level2 = v[i::level2];
    e.noise = v[i::noise];
    e.cutoff = v[i::cutoff];
    e.resonance = v[i::resonance];
    e.poles = truncated(v[i::poles]);
    e.keyTrack = v[i::keyTrack];
    e.egAmount = v[i::egAmount];
    e.attack = v[i::attack];
    e.decay = v[i::decay];
    e.sustainLevel = v[i::sustain];
    e.release = v[i::release];
    e.egAttack = v[i::egAttack];
    e.egDecay = v[i::egDecay];
    e.egSustain = v[i::egSustain];
    e.egRelease = v[i::egRelease];
    e.lfoRate = v[i::lfoRate];
    e.lfoDepth = v[i::lfoDepth];
    e.delayTime = v[i::delayTime];
    e.delayFeedback = v[i::delayFeedback];
    e.delayMix = v[i::delayMix];
    e.arp = truncated(v[i::arp]);
    e.arpPattern = truncated(v[i::arpPattern]);
    // The host's tempo where it gives one, else the TEMPO knob: what the arpeggiator, the sequencer and
    // a synced LFO or delay play at.
    e.bpm = host.tempo() > 0.0 ? (float) host.tempo() : v[i::bpm];
    e.gate = v[i::gate];
    e.gain = v[i::gain];
    e.lfoWave = truncated(v[i::lfoWave]);
    e.tune1 = v[i::tune1];
    e.crossMod = v[i::crossMod];
    e.pitchEg = v[i::pitchEg];
    e.sync = truncated(v[i::sync]);
    e.ring = truncated(v[i::ring]);
    e.filterVelocity = v[i::filterVelocity] * 0.5f;
    e.lfoEgMod = truncated(v[i::lfoEgMod]);
    e.lfoTarget = truncated(v[i::lfoTarget]);
    e.delayHighPass = v[i::delayHighPass];
    e.delayRouting = truncated(v[i::delayRouting]);
    e.voiceMode = truncated(v[i::voiceMode]) - 1;
    e.voiceDepth = v[i::voiceDepth];
    e.bend = pitchLever.load(std::memory_order_relaxed) * 2.0f;
    applyTempoSync();
}

// A synced LFO's note value as a rate, before the lanes' limits; an unknown tempo gives the fastest.
double Performance::syncedLfoHz(int lfo, double bpm) noexcept
{
    const double seconds = noteValueSeconds(lfo, bpm);
    return seconds > 0.0 ? 1.0 / seconds : Engine::lfoHighestHz;
}

// A synced LFO or delay overrides its knob with the note value's length at the engine's tempo. The LFO
// keeps to the rates the lanes allow; a delay longer than the line plays at the longest the line holds
// (the engine's delayTarget shortens it further to the line's last sample).
void Performance::applyTempoSync() noexcept
{
    const double bpm = engine.bpm;
    if (const int lfo = lfoSync.load(std::memory_order_relaxed); isNoteValue(lfo))
        engine.lfoRate = (float) std::clamp(syncedLfoHz(lfo, bpm), Engine::lfoLowestHz, Engine::lfoHighestHz);
    if (const int delay = delaySync.load(std::memory_order_relaxed); isNoteValue(delay))
        engine.delayTime = (float) std::min(noteValueSeconds(delay, bpm), Engine::delayLineSeconds);
}

} // namespace zendl
