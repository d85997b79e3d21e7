/*
 * Turns note events into sound, one mono sample per call of sample(). Note calls edit the list of
 * held keys and start or release voices; sample() then ticks the arpeggiator, advances the shared
 * LFO and the smoothed parameters, and runs each sounding voice through envelopes, oscillators and
 * filter before the sum goes to the delay. Both sides first call syncMode(), so a changed voice
 * mode takes effect before anything else is done. prepare() sets the sample rate and sizes the
 * delay buffer that the rest works with.
 */
#include "Engine.h"

#include "Oscillators.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zendl
{

namespace
{

// Every time-to-samples conversion goes through this, so zero or tiny times give one-sample segments.
inline double samplesFor(double rate, double seconds)
{
    return std::max(rate * seconds, 1.0);
}

// One step of a linear ADSR envelope. Increments are double, the level is single precision.
inline void advanceEnvelope(int& stage, float& level, float releaseStep, double attackInc, double decayInc,
                            float sustain)
{
    // Stages: 1 attack, 2 decay, 3 sustain, 4 release, anything else idle. Attack and decay steps
    // come from the caller each time, while the release step was fixed when the release began.
    switch (stage)
    {
    case 1:
        level = (float) ((double) level + attackInc);
        if (level >= 1.0f)
        {
            level = 1.0f;
            stage = 2;
        }
        break;
    case 2:
        level = (float) ((double) level - decayInc);
        // With sustain at 1 the decay step is 0 and this test ends the stage at once. Stage 3 then
        // follows the sustain setting directly, without a ramp.
        if (level <= sustain)
        {
            level = sustain;
            stage = 3;
        }
        break;
    case 3:
        level = sustain;
        break;
    case 4:
        level -= releaseStep;
        if (level <= 0.0f)
        {
            level = 0.0f;
            // Stage 0 is what lets start() hand the voice to a new note.
            stage = 0;
        }
        break;
    default:
        level = 0.0f;
        break;
    }
}

// Within this distance a smoothed value takes its target. Without it the recursion stops short of its
// target, and when that is 0 it stalls on a denormal: an "off" (high-pass 0) never arrives and every
// later sample pays the slow path of denormal arithmetic.
constexpr double smoothingSnap = 1e-9;

// One exponential smoothing step toward target.
inline void smoothToward(double& value, double target, double coef)
{
    value += (target - value) * coef;
    if (std::fabs(target - value) < smoothingSnap)
        value = target;
}

inline void smoothToward(float& value, float target, float coef)
{
    value += (target - value) * coef;
    if (std::fabs(target - value) < (float) smoothingSnap)
        value = target;
}

inline double fraction(double x)
{
    // floor rounds down, so a negative x also wraps into 0..1: -0.25 gives 0.75.
    return x - std::floor(x);
}

} // namespace

Engine::Voice::Cache Engine::emptyCache()
{
    // NaN compares unequal to every value, itself included, so no equality test against these
    // entries can succeed.
    constexpr double none = std::numeric_limits<double>::quiet_NaN();
    return {none, none, none, none, none, none, none, none, none, none};
}

Engine::Engine()
{
    refreshRateCache();
}

void Engine::refreshRateCache()
{
    // Called for every sample, so the exponentials are computed only when the rate has changed.
    if (rates.rate == sampleRate)
        return;
    rates.rate = sampleRate;
    // One-pole coefficient for a 10 ms time constant: at 48000 Hz that is 480 samples and about
    // 0.0021 per step. The next one uses 5 ms.
    rates.cutoffCoef = 1.0 - std::exp(-1.0 / (sampleRate * 0.01));
    rates.smoothCoef = 1.0 - std::exp(-1.0 / (sampleRate * 0.005));
    rates.modeLevelCoef = (float) rates.smoothCoef;
    // The fade divides by this length, so it must be at least 1; 4 ms at 48000 Hz is 192 samples.
    rates.fadeLength = std::max((int) std::lround(sampleRate * 0.004), 1);
    rates.maxFilterHz = 0.42 * sampleRate;
}

// ---------------------------------------------------------------------------------------------------
// Lifecycle

void Engine::prepare(double newSampleRate)
{
    sampleRate = newSampleRate;
    // Two seconds plus one sample: 96001 entries at 48000 Hz.
    delayBuffer.assign((std::size_t) (2.0 * newSampleRate) + 1, 0.0f);
    reset();
}

void Engine::idleAllVoices()
{
    for (auto& v : voices)
        v = Voice{};
}

void Engine::reset()
{
    refreshRateCache();
    idleAllVoices();
    held.fill(Held{});
    heldCount = 0;
    arpStep = 0;
    arpNote = -1;
    arpClock = 0.0;
    lfoPhase = 0.0;
    stampCounter = 0;
    lastLfoEgMod = lfoEgMod;
    channelBend.fill(0.0f);
    sustainPedal.fill(false);
    // Taking the mode and the smoothed values straight from their targets keeps the first sample
    // from replaying keys or gliding from old settings.
    activeMode = targetMode();
    cutoffSmooth = cutoff;
    bendSmooth = bend;
    tune1Smooth = tune1;
    tune2Smooth = tune2;
    crossModSmooth = crossMod;
    pitchEgSmooth = pitchEg;
    highPassSmooth = delayHighPass;
    resetDelay();
}

int Engine::targetMode() const
{
    // A voiceMode of 0 or more is used directly, capped at 7; a negative one leaves the choice to
    // the arp switch.
    if (voiceMode >= 0)
        return std::min(voiceMode, 7);
    return arp != 0 ? 6 : 0;
}

bool Engine::arpActive() const
{
    return voiceMode == 6 || (voiceMode == -1 && arp != 0);
}

void Engine::syncMode()
{
    const int target = targetMode();
    if (target == activeMode)
        return;
    // A new arrangement cuts every voice without a tail and replays the held keys into it.
    idleAllVoices();
    arpNote = -1;
    arpClock = 0.0;
    arpStep = 0;
    activeMode = target;
    // Mode 6 needs no replay, because sample() ticks the arpeggiator while keys are held.
    if (target == 6)
        return;
    for (int i = 0; i < heldCount; ++i)
        play(held[(std::size_t) i].note, held[(std::size_t) i].velocity, held[(std::size_t) i].channel);
}

// ---------------------------------------------------------------------------------------------------
// Voices

void Engine::startVoice(Voice& v, int note, float velocity, int channel, int index)
{
    // Read before the voice is cleared: the fade starts from this value, so cutting a sounding
    // voice makes no jump.
    const float previousOutput = v.output;
    const Voice::Cache cache = v.cache; // derived values stay valid across a restart
    v = Voice{};
    v.cache = cache;
    v.fadeFrom = previousOutput;
    v.note = v.baseNote = note;
    v.velocity = velocity;
    v.channel = channel;
    v.index = index;
    refreshRateCache();
    v.fadeLeft = v.fadeLength = rates.fadeLength;
    v.lfoPhase = lfoPhase;
    // Stamps only rise, so the smallest one marks the voice started longest ago.
    v.stamp = ++stampCounter;
    v.keyDown = true;
    v.ampStage = 1;
    v.egStage = 1;
}

void Engine::releaseVoice(Voice& v)
{
    // Clearing both delays also cancels a voice still waiting to start: its level is 0, so its
    // step is 0 and the next envelope step makes it idle.
    v.startDelay = 0.0;
    v.releaseDelay = -1.0;
    v.ampStage = 4;
    // The step is scaled to the current level, so a release takes the full time from any height:
    // level 0.5 over 4800 samples falls by about 0.0001 each.
    v.ampStep = (float) (v.ampLevel / samplesFor(sampleRate, release));
    v.egStage = 4;
    v.egStep = (float) (v.egLevel / samplesFor(sampleRate, egRelease));
}

void Engine::start(int note, float velocity, int channel)
{
    Voice* chosen = nullptr;
    // A voice waiting out its start delay is silent but taken. One that only has a fade tail left
    // is free, and its tail carries over into the new fade.
    for (auto& v : voices)
        if (v.ampStage == 0 && !(v.startDelay > 0.0))
        {
            chosen = &v;
            break;
        }
    if (chosen == nullptr)
    {
        // Steal the voice started longest ago, held or not; on equal stamps the lower index.
        chosen = &voices[0];
        for (auto& v : voices)
            if (v.stamp < chosen->stamp)
                chosen = &v;
    }
    startVoice(*chosen, note, velocity, channel, 0);
}

void Engine::stop(int note, int channel)
{
    const bool pedal = channel >= 1 && channel <= 16 && sustainPedal[(std::size_t) (channel - 1)];
    for (auto& v : voices)
    {
        // A voice whose key is already up is skipped, so a second note-off does not restart its
        // release.
        if (v.baseNote != note || v.channel != channel || !v.keyDown)
            continue;
        v.keyDown = false;
        // The voice sounds on with its key marked up until sustain() releases it.
        if (pedal)
            continue;
        if (voiceMode == 5 && v.echoDelay > 0.0)
            v.releaseDelay = v.echoDelay; // each echo lasts as long as the key was held
        else
            releaseVoice(v);
    }
}

// ---------------------------------------------------------------------------------------------------
// Note entry points

void Engine::noteOn(int note, float velocity, int channel)
{
    // Must come before the key joins the list, or a mode change would replay the new key and then
    // play it again below.
    syncMode();
    for (int i = 0; i < heldCount; ++i)
    {
        auto& h = held[(std::size_t) i];
        if (h.note == note && h.channel == channel)
        {
            h.velocity = velocity; // a repeated key-down only updates the velocity
            return;
        }
    }
    const bool wasEmpty = heldCount == 0;
    // When the list is full the key is not recorded, though outside the arpeggiator it still
    // plays.
    if (heldCount < heldCapacity)
        held[(std::size_t) heldCount++] = Held{note, channel, velocity};
    if (arpActive())
    {
        if (wasEmpty)
        {
            arpClock = 0.0;
            arpStep = 0;
        }
        return;
    }
    play(note, velocity, channel);
}

void Engine::noteOff(int note, int channel)
{
    syncMode();
    for (int i = 0; i < heldCount; ++i)
    {
        if (held[(std::size_t) i].note != note || held[(std::size_t) i].channel != channel)
            continue;
        // Closing the gap keeps the keys in the order they were pressed, so the last entry is the
        // newest.
        for (int j = i; j + 1 < heldCount; ++j)
            held[(std::size_t) j] = held[(std::size_t) j + 1];
        --heldCount;
        break;
    }

    if (arpActive())
    {
        // The sounding step ends by its gate; only an empty list stops it at once.
        if (heldCount == 0)
        {
            if (arpNote >= 0)
                stop(arpNote, arpChannel);
            arpNote = -1;
            arpClock = 0.0;
        }
        return;
    }

    // In modes 2 to 5, letting go of the sounding key returns to the newest key still held: hold
    // 60, add 64, release 64, and 60 plays again. Releasing a key that is not sounding replays
    // nothing.
    if (voiceMode >= 2 && voiceMode <= 5 && heldCount > 0)
    {
        bool sounding = false;
        for (const auto& v : voices)
            sounding = sounding || (v.baseNote == note && v.channel == channel && v.keyDown);
        if (sounding)
        {
            const Held& last = held[(std::size_t) heldCount - 1];
            play(last.note, last.velocity, last.channel);
        }
    }
    stop(note, channel);
}

void Engine::allNotesOff(int channel)
{
    // Channel 0 means all channels. Voices release even while a pedal is down.
    if (channel == 0)
    {
        for (auto& v : voices)
        {
            v.keyDown = false;
            releaseVoice(v);
        }
        heldCount = 0;
        arpNote = -1;
        sustainPedal.fill(false);
        return;
    }

    for (auto& v : voices)
        if (v.channel == channel)
        {
            v.keyDown = false;
            releaseVoice(v);
        }
    // Compacts in place: kept never passes i, so no entry is overwritten before it is read.
    int kept = 0;
    for (int i = 0; i < heldCount; ++i)
        if (held[(std::size_t) i].channel != channel)
            held[(std::size_t) kept++] = held[(std::size_t) i];
    heldCount = kept;
    if (arpChannel == channel)
        arpNote = -1;
    if (channel >= 1 && channel <= 16)
        sustainPedal[(std::size_t) (channel - 1)] = false;
}

void Engine::sustain(int channel, bool down)
{
    if (channel < 1 || channel > 16)
        return;
    sustainPedal[(std::size_t) (channel - 1)] = down;
    if (down)
        return;
    // Pedal up: every key-up voice of the channel releases anew from its current level.
    for (auto& v : voices)
        if (v.channel == channel && !v.keyDown)
            releaseVoice(v);
}

// ---------------------------------------------------------------------------------------------------
// Rendering

float Engine::renderVoice(Voice& v, double detune)
{
    const double rate = sampleRate;
    const double eg = v.egLevel;

    // LFO: shared phase, or the voice's own phase when the EG drives its rate.
    double lfoRateHz = lfoEgMod == 1 ? lfoRate * std::pow(2.0, 4.0 * eg) : (double) lfoRate;
    // In mode 1 the envelope raises the rate by up to four octaves: at full level 2 Hz becomes 32
    // Hz.
    lfoRateHz = std::clamp(lfoRateHz, 0.05, 320.0);
    v.lfoPhase = fraction(v.lfoPhase + lfoRateHz / rate);
    const double p = lfoEgMod == 1 ? v.lfoPhase : lfoPhase;
    double lfoWaveValue;
    // Wave 0 is a rising saw, 1 a triangle that peaks at p = 0.5, anything else a square; all span
    // -1 to 1.
    if (lfoWave == 0)
        lfoWaveValue = 2.0 * p - 1.0;
    else if (lfoWave == 1)
        lfoWaveValue = 1.0 - 4.0 * std::fabs(p - 0.5);
    else
        lfoWaveValue = p < 0.5 ? 1.0 : -1.0;
    double lfo = lfoWaveValue * lfoDepth;
    if (lfoEgMod == 2)
        lfo *= eg;

    const double shapeMod = lfoTarget == 1 ? 0.25 * lfo : 0.0;
    const float s1 = (float) std::clamp(shape1 + shapeMod, 0.0, 1.0);
    const float s2 = (float) std::clamp(shape2 + shapeMod, 0.0, 1.0);

    // Pitch.
    const int ch = std::clamp(v.channel, 1, 16) - 1;
    const double semis = (v.note - 69) + detune + channelBend[(std::size_t) ch] + bendSmooth
                         + (lfoTarget == 2 ? 3.0 * lfo : 0.0);
    const double pitchHz = 440.0 * std::pow(2.0, semis / 12.0);
    // Sync, ring and cross modulation create extra high partials, so the oscillators then run four
    // sub-steps per sample, averaged by acc / k, to reduce aliasing.
    const int k = (sync != 0 || ring != 0 || crossModSmooth > 1e-6) ? 4 : 1;
    const double evalRate = rate * k;
    // Increments are cycles per sub-step: 440 Hz at 48000 Hz is about 0.0092, or 0.0023 with four
    // sub-steps. The upper limit stays below half a cycle, and the lower one keeps the sync
    // division away from 0.
    const double inc1 = std::clamp(pitchHz * std::pow(2.0, tune1Smooth / 12.0 + octave1) / evalRate, 1e-9, 0.45);
    const double base2 = pitchHz * std::pow(2.0, (tune2Smooth + eg * pitchEgSmooth) / 12.0 + octave2) / evalRate;

    double acc = 0.0;
    for (int i = 0; i < k; ++i)
    {
        const float o1 = osc(v.phase1, inc1, wave1, s1);
        const double inc2 = std::clamp(base2 * std::pow(2.0, 4.0 * crossModSmooth * o1), 1e-9, 0.45);
        const float o2 = osc(v.phase2, inc2, wave2, s2);
        // Ring replaces the second oscillator by the product of both; the first stays in the mix.
        acc += (double) level1 * o1 + (double) level2 * (ring != 0 ? (double) o1 * o2 : (double) o2);
        const double u = v.phase1 + inc1;
        v.phase1 = u - std::floor(u);
        // Example: phase 0.95 plus 0.1 gives u = 1.05, so the wrap came half a sub-step ago and
        // phase2 restarts at half of inc2.
        if (sync != 0 && u >= 1.0)
            v.phase2 = inc2 * (u - 1.0) / inc1; // restart at the sub-step position of VCO 1's wrap
        else
            v.phase2 = fraction(v.phase2 + inc2);
    }

    // Noise: 32-bit xorshift, advanced once per sounding voice per sample.
    std::uint32_t x = noiseState;
    // The state is shared, so each voice draws different noise. A nonzero state never becomes 0,
    // while 0 would stay 0.
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    noiseState = x;
    const double noiseSample = x / 2147483648.0 - 1.0;

    const double mixed = std::tanh(1.2 * (acc / k + noise * noiseSample));

    // Cutoff and filter.
    const double oct = eg * egAmount + (lfoTarget == 0 ? lfo : 0.0) + keyTrack * (v.note - 60) / 12.0
                       + 4.0 * filterVelocity * (v.velocity - 0.5);
    // oct counts octaves: with keyTrack 1, note 72 adds one and doubles the cutoff.
    const double fc = cutoffSmooth * std::pow(2.0, oct);
    // The upper limit keeps the tangent below away from its pole at half the sample rate.
    const double f = fc < 20.0 ? 20.0 : std::min(fc, 0.42 * rate);
    const double g = std::tan(dsp::pi * f / rate);
    // Damping runs from 2 at no resonance down to 0.08 at full resonance.
    const double damping = 2.0 - 1.92 * resonance;
    const double h = 1.0 / (1.0 + g * (g + damping));

    // Two-pole state-variable low-pass with trapezoidal integrators. h solves the feedback loop
    // within the sample, and both outputs must be computed before the states they read are
    // overwritten.
    auto stage = [&](std::array<double, 2>& s, double in) {
        const double bp = (s[0] + g * (in - s[1])) * h;
        const double lp = s[1] + g * bp;
        s[0] = 2.0 * bp - s[0];
        s[1] = 2.0 * lp - s[1];
        return (float) lp;
    };
    float y = stage(v.svf1, mixed);
    // The second stage makes the filter four-pole, with the same cutoff and damping.
    if (poles != 0)
        y = stage(v.svf2, y);
    return y;
}

float Engine::osc(double phase, double increment, int wave, float shape)
{
    return (float) dsp::oscillator(phase, increment, wave, shape);
}

float Engine::sample()
{
    refreshRateCache();
    syncMode();
    if (arpActive() && heldCount >= 1)
        tickArp();

    lfoPhase = fraction(lfoPhase + lfoRate / sampleRate);
    if (lfoEgMod != lastLfoEgMod)
    {
        // Voices take over the shared phase, so switching to per-voice rates continues the LFO
        // from where it stood.
        for (auto& v : voices)
            v.lfoPhase = lfoPhase;
        lastLfoEgMod = lfoEgMod;
    }

    smoothToward(cutoffSmooth, cutoff, rates.cutoffCoef);
    smoothToward(bendSmooth, bend, rates.smoothCoef);
    smoothToward(tune1Smooth, tune1, rates.smoothCoef);
    smoothToward(tune2Smooth, tune2, rates.smoothCoef);
    smoothToward(crossModSmooth, crossMod, rates.smoothCoef);
    smoothToward(pitchEgSmooth, pitchEg, rates.smoothCoef);

    // Recomputed for every sample, so attack, decay and sustain changes reach notes already
    // sounding.
    const double attackInc = 1.0 / samplesFor(sampleRate, attack);
    const double decayInc = (1.0 - sustainLevel) / samplesFor(sampleRate, decay);
    const double egAttackInc = 1.0 / samplesFor(sampleRate, egAttack);
    const double egDecayInc = (1.0 - egSustain) / samplesFor(sampleRate, egDecay);

    float sum = 0.0f;
    for (auto& v : voices)
    {
        // The de-click tail of the previous note sounds even while the voice is otherwise idle.
        float tail = 0.0f;
        if (v.fadeLeft > 0)
        {
            const double r = v.fadeLeft;
            // Raised cosine: the full fadeFrom on the first sample, half of it midway, close to 0
            // on the last.
            tail = (float) (v.fadeFrom * (0.5 + 0.5 * std::cos(dsp::pi * (1.0 - r / v.fadeLength))));
            --v.fadeLeft;
        }
        v.output = tail;
        sum += tail;

        bool releaseDue = false;
        // A negative value means no release is pending. The countdown sits ahead of the start
        // delay, so it also runs while the voice waits.
        if (v.releaseDelay >= 0.0)
        {
            v.releaseDelay -= 1.0;
            releaseDue = v.releaseDelay <= 0.0;
        }
        if (v.startDelay > 0.0)
        {
            v.startDelay -= 1.0;
            if (v.startDelay > 0.0)
                continue;
            v.ampStage = 1;
            v.egStage = 1;
            v.ampLevel = 0.0f;
            v.egLevel = 0.0f;
        }
        if (releaseDue)
            releaseVoice(v);
        if (v.ampStage == 0)
            continue;

        // Note, level and detune start afresh for each sample, so what shapeVoice() does to them
        // cannot accumulate.
        v.note = v.baseNote;
        float level = 1.0f;
        double detune = 0.0;
        shapeVoice(v, level, detune);

        advanceEnvelope(v.ampStage, v.ampLevel, v.ampStep, attackInc, decayInc, sustainLevel);
        advanceEnvelope(v.egStage, v.egLevel, v.egStep, egAttackInc, egDecayInc, egSustain);

        const float y = renderVoice(v, detune);

        // Level changes from shapeVoice() are smoothed over about 5 ms instead of stepping.
        smoothToward(v.modeLevel, level, rates.modeLevelCoef);
        // Velocity scales the voice from 0.3 to 1; at 0.5 the factor is 0.65.
        const float out = v.modeLevel * v.ampLevel * y * (0.3f + 0.7f * v.velocity) * 0.22f;
        // The output includes the tail, so a voice restarted in mid-fade fades from everything it
        // was sounding.
        v.output += out;
        sum += out;
    }

    smoothToward(highPassSmooth, delayHighPass, rates.smoothCoef);
    voiceSum = sum;
    return renderDelay(sum);
}

} // namespace zendl
