#include "Engine.h"

#include "Noise.h"
#include "Oscillators.h"

#include <algorithm>
#include <cmath>
#include <cstring>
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

// x / 12 as a product: the two differ by at most one rounding (about 1e-16 relative).
constexpr double twelfth = 1.0 / 12.0;

// Within this distance a smoothed value takes its target. Without it the recursion stops short of its
// target, and when that is 0 it stalls on a denormal: an "off" (high-pass 0) never arrives and every
// later sample pays the slow path of denormal arithmetic.
constexpr double smoothingSnap = 1e-9;

// One exponential smoothing step toward target; false when the value already sat on it.
inline bool smoothToward(double& value, double target, double coef)
{
    if (value == target)
        return false;
    value += (target - value) * coef;
    if (std::fabs(target - value) < smoothingSnap)
        value = target;
    return true;
}

} // namespace

Engine::Engine()
{
    refreshRateCache();
}

void Engine::refreshRateCache()
{
    if (rates.rate == sampleRate)
        return;
    rates.rate = sampleRate;
    rates.cutoffCoef = 1.0 - std::exp(-1.0 / (sampleRate * 0.01));
    rates.smoothCoef = 1.0 - std::exp(-1.0 / (sampleRate * 0.005));
    rates.modeLevelCoef = (float) rates.smoothCoef;
    rates.fadeLength = std::max((int) std::lround(sampleRate * 0.004), 1);
    rates.maxFilterHz = 0.42 * sampleRate;
    rates.inverseRate = 1.0 / sampleRate;
    rates.dcCoef = 2.0 * 3.141592653589793 * dcBlockHz / sampleRate;
    // Filter coefficients are kept per frequency in Hz; at another rate they no longer hold.
    lanes.forgetDerived();
    highPassHz = -1.0;
}

inline void Engine::Segments::update(double rate, float attackSeconds, float decaySeconds, float sustain)
{
    if (rate == this->rate && attackSeconds == attack && decaySeconds == decay && sustain == this->sustain)
        return;
    this->rate = rate;
    attack = attackSeconds;
    decay = decaySeconds;
    this->sustain = sustain;
    attackInc = 1.0 / samplesFor(rate, attackSeconds);
    decayInc = (1.0 - sustain) / samplesFor(rate, decaySeconds);
}

// ---------------------------------------------------------------------------------------------------
// Lifecycle

void Engine::prepare(double newSampleRate)
{
    sampleRate = newSampleRate;
    delayBuffer.assign((std::size_t) (delayLineSeconds * newSampleRate) + 1, 0.0f);
    reset();
}

void Engine::idleAllVoices()
{
    for (int i = 0; i < voiceCount; ++i)
    {
        voices[(std::size_t) i] = Voice{};
        lanes.idle(i);
    }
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
    channelPressure.fill(0.0f);
    channelSlide.fill(0.0f);
    pressureSmooth.fill(0.0);
    slideSmooth.fill(0.0);
    vibratoPhase = 0.0;
    expressionMoving = false;
    sustainPedal.fill(false);
    activeMode = targetMode();
    cutoffSmooth = cutoff;
    bendSmooth = bend;
    tune1Smooth = tune1;
    tune2Smooth = tune2;
    crossModSmooth = crossMod;
    pitchEgSmooth = pitchEg;
    highPassSmooth = delayHighPass;
    settingsRate = 0.0; // the smoothed values jumped: the next frame is made afresh
    resetDelay();
    resetClip();
}

void Engine::resetClip()
{
    for (int i = 0; i < clipLatency; ++i)
        unsaturatedRun[i] = offsetRun[i] = clipHistoryBetween[i] = clipHistoryAt[i] = 0.0;
}

// The stretch's input is already behind the history of the clip's input, and what the clip takes away
// goes behind its own; the lanes' clip works through them together (VoiceLanes::clip), and the last
// clipLatency of each become the next stretch's history.
void Engine::clipHighQuality(float* out, int n)
{
    constexpr int h = clipLatency;
    double* x = unsaturatedRun;
    lanes.clip(x, offsetRun, clipHistoryBetween, clipHistoryAt, out, n, lanePath);
    for (int k = 0; k < h; ++k)
    {
        x[k] = x[n + k];
        offsetRun[k] = offsetRun[n + k];
        clipHistoryBetween[k] = clipHistoryBetween[n + k];
        clipHistoryAt[k] = clipHistoryAt[n + k];
    }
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
    if (target == 6)
        return;
    for (int i = 0; i < heldCount; ++i)
        play(held[(std::size_t) i].note, held[(std::size_t) i].velocity, held[(std::size_t) i].channel,
             held[(std::size_t) i].expressive);
}

// ---------------------------------------------------------------------------------------------------
// Voices

void Engine::startVoice(int i, int note, float velocity, int channel, int index, bool expressive)
{
    auto& v = voices[(std::size_t) i];
    const float previousOutput = v.output;
    v = Voice{};
    lanes.idle(i);
    v.fadeFrom = previousOutput;
    v.note = v.baseNote = note;
    lanes.velocity[i] = velocity;
    v.channel = channel;
    bendIndex[(std::size_t) i] = std::clamp(channel, 1, 16) - 1;
    v.index = index;
    v.expressive = expressive;
    // A note's expression arrives before its key (the controller sets the channel up first): the
    // voice starts where its channel stands rather than gliding there.
    const auto c = (std::size_t) bendIndex[(std::size_t) i];
    pressureSmooth[(std::size_t) i] = expressive ? channelPressure[c] : 0.0;
    slideSmooth[(std::size_t) i] = expressive ? channelSlide[c] : 0.0;
    refreshRateCache();
    v.fadeLeft = v.fadeLength = rates.fadeLength;
    lanes.lfoPhase[i] = lfoPhase;
    v.stamp = ++stampCounter;
    v.keyDown = true;
    v.ampStage = 1;
    v.egStage = 1;
    holdAttackForTheOscillators(i);
}

// The high-quality oscillators are heard stepLatency samples after they start: the amplifier's attack
// starts that much below zero, so that it reaches zero, and rises as it always does, just as they are
// heard (a voice would otherwise begin part-way up a short attack, with a click). Its level counts as
// silence while below zero.
void Engine::holdAttackForTheOscillators(int i)
{
    if (!highQualityOscillators)
        return;
    ampSegments.update(sampleRate, attack, decay, sustainLevel);
    // A hair further below, so that rounding on the way up cannot let it sound a sample early.
    lanes.ampLevel[i] = (float) (-dsp::tables::stepLatency * ampSegments.attackInc * (1.0 + 1e-6));
}

void Engine::releaseVoice(int i)
{
    auto& v = voices[(std::size_t) i];
    v.startDelay = 0.0;
    v.releaseDelay = -1.0;
    v.egStage = 4;
    lanes.egStep[i] = (float) (lanes.egLevel[i] / samplesFor(sampleRate, egRelease));
    // The high-quality oscillators' note began stepLatency samples after its key (the held attack), so
    // the amplifier lets it go that much after its key too: a note shorter than that would otherwise end
    // before it is heard, and a short one lose what its attack had still to reach. The filter's envelope
    // keeps its own timing, a gate as long as the key's. A release already on its way is not put off.
    if (highQualityOscillators && v.ampStage != 0)
    {
        if (v.ampReleaseDelay < 0)
            v.ampReleaseDelay = dsp::tables::stepLatency;
        return;
    }
    releaseAmplifier(i);
}

void Engine::releaseAmplifier(int i)
{
    voices[(std::size_t) i].ampStage = 4;
    lanes.ampStep[i] = (float) (lanes.ampLevel[i] / samplesFor(sampleRate, release));
}

void Engine::start(int note, float velocity, int channel, bool expressive)
{
    int chosen = -1;
    for (int i = 0; i < voiceCount; ++i)
        if (voices[(std::size_t) i].ampStage == 0 && !(voices[(std::size_t) i].startDelay > 0.0))
        {
            chosen = i;
            break;
        }
    if (chosen < 0)
    {
        // Steal the voice started longest ago, held or not; on equal stamps the lower index.
        chosen = 0;
        for (int i = 1; i < voiceCount; ++i)
            if (voices[(std::size_t) i].stamp < voices[(std::size_t) chosen].stamp)
                chosen = i;
    }
    startVoice(chosen, note, velocity, channel, 0, expressive);
}

void Engine::letGo(int i)
{
    const auto at = (std::size_t) i;
    if (!voices[at].keyDown)
        return; // already up: a later All Notes Off must not hand it the channel's next note's expression
    const auto c = (std::size_t) bendIndex[at];
    voices[at].keyDown = false;
    releasedBend[at] = channelBend[c];
    releasedPressure[at] = channelPressure[c];
    releasedSlide[at] = channelSlide[c];
}

void Engine::stop(int note, int channel)
{
    const bool pedal = channel >= 1 && channel <= 16 && sustainPedal[(std::size_t) (channel - 1)];
    for (int i = 0; i < voiceCount; ++i)
    {
        auto& v = voices[(std::size_t) i];
        if (v.baseNote != note || v.channel != channel || !v.keyDown)
            continue;
        letGo(i);
        if (pedal)
            continue;
        if (voiceMode == 5 && v.echoDelay > 0.0)
            v.releaseDelay = v.echoDelay; // each echo lasts as long as the key was held
        else
            releaseVoice(i);
    }
}

// ---------------------------------------------------------------------------------------------------
// Note entry points

void Engine::noteOn(int note, float velocity, int channel, bool expressive)
{
    if (note >= 0 && note < 128 && keyPitch[(std::size_t) note] == unmappedKeyPitch)
        return; // the tuning leaves this key out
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
    if (heldCount < heldCapacity)
        held[(std::size_t) heldCount++] = Held{note, channel, velocity, expressive};
    if (arpActive())
    {
        if (wasEmpty)
        {
            arpClock = 0.0;
            arpStep = 0;
        }
        return;
    }
    play(note, velocity, channel, expressive);
}

void Engine::noteOff(int note, int channel)
{
    syncMode();
    for (int i = 0; i < heldCount; ++i)
    {
        if (held[(std::size_t) i].note != note || held[(std::size_t) i].channel != channel)
            continue;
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

    if (voiceMode >= 2 && voiceMode <= 5 && heldCount > 0)
    {
        bool sounding = false;
        for (const auto& v : voices)
            sounding = sounding || (v.baseNote == note && v.channel == channel && v.keyDown);
        if (sounding)
        {
            const Held& last = held[(std::size_t) heldCount - 1];
            play(last.note, last.velocity, last.channel, last.expressive);
        }
    }
    stop(note, channel);
}

void Engine::allNotesOff(int channel)
{
    if (channel == 0)
    {
        for (int i = 0; i < voiceCount; ++i)
        {
            letGo(i);
            releaseVoice(i);
        }
        heldCount = 0;
        arpNote = -1;
        sustainPedal.fill(false);
        return;
    }

    for (int i = 0; i < voiceCount; ++i)
        if (voices[(std::size_t) i].channel == channel)
        {
            letGo(i);
            releaseVoice(i);
        }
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
    for (int i = 0; i < voiceCount; ++i)
        if (voices[(std::size_t) i].channel == channel && !voices[(std::size_t) i].keyDown)
            releaseVoice(i);
}

// ---------------------------------------------------------------------------------------------------
// Rendering

float Engine::osc(double phase, double increment, int wave, float shape)
{
    return (float) dsp::oscillator(phase, increment, wave, shape);
}

// Whether any setting changed since the frame was last made from them. The settings are read on
// every sample but written once per block at most, so they are compared as a whole (one short
// memcmp) instead of redoing the frame's forty conversions.
bool Engine::settingsChanged()
{
    const EngineSettings& now = *this;
    if (highQualitySeen != highQualityOscillators)
    {
        // Corrections queued by one way of drawing the oscillators do not belong to the other.
        highQualitySeen = highQualityOscillators;
        lanes.clearStepCorrections();
        resetClip();
    }
    else if (settingsRate == sampleRate && std::memcmp(&now, &settingsSeen, sizeof now) == 0)
        return false;
    std::memcpy(&settingsSeen, &now, sizeof now);
    settingsRate = sampleRate;
    return true;
}

// The values every lane shares on this sample: those made from the settings alone only when the
// settings changed, those of the smoothed values only when one moved.
void Engine::prepareFrame(bool settingsMoved, bool smoothedMoved)
{
    LaneFrame& f = frame;
    if (settingsMoved)
    {
        f.wave1 = wave1;
        f.wave2 = wave2;
        f.lfoEgMod = lfoEgMod;
        f.lfoWave = lfoWave;
        f.lfoTarget = lfoTarget;
        f.octave2 = octave2;
        f.ring = ring != 0;
        f.sync = sync != 0;
        f.highQuality = highQualityOscillators;
        f.fourPole = poles != 0;
        f.inverseRate = rates.inverseRate;
        f.shape1 = std::clamp(shape1, 0.0f, 1.0f);
        f.shape2 = std::clamp(shape2, 0.0f, 1.0f);
        f.rawShape1 = shape1;
        f.rawShape2 = shape2;
        f.lfoRate = lfoRate;
        f.lfoDepth = lfoDepth;
        f.level1 = level1;
        f.level2 = level2;
        f.noise = noise;
        f.egAmount = egAmount;
        f.keyTrackOctaves = keyTrack * twelfth;
        f.velocityOctaves = 4.0 * filterVelocity;
        f.damping = 2.0 - 1.92 * resonance;
        f.maxFilterHz = rates.maxFilterHz;
        f.modeLevelCoef = rates.modeLevelCoef;
        f.dcCoef = rates.dcCoef;
        ampSegments.update(sampleRate, attack, decay, sustainLevel);
        egSegments.update(sampleRate, egAttack, egDecay, egSustain);
        f.ampAttackInc = ampSegments.attackInc;
        f.ampDecayInc = ampSegments.decayInc;
        f.ampSustain = sustainLevel;
        f.egAttackInc = egSegments.attackInc;
        f.egDecayInc = egSegments.decayInc;
        f.egSustain = egSustain;
    }
    if (settingsMoved || smoothedMoved)
    {
        // The high-quality oscillators need no oversampling: their steps are band-limited after the mixer.
        f.oversample = (!f.highQuality && (sync != 0 || ring != 0 || crossModSmooth > 1e-6)) ? 4 : 1;
        f.inverseEvalRate = f.oversample == 1 ? rates.inverseRate : 0.25 * rates.inverseRate;
        const double exponent1 = tune1Smooth * twelfth + octave1;
        if (exponent1 != tune1Exponent)
        {
            tune1Exponent = exponent1;
            tune1Factor = std::exp2(exponent1);
        }
        f.inc1Scale = tune1Factor * f.inverseEvalRate;
        f.sharedTune2 = pitchEgSmooth == 0.0;
        if (f.sharedTune2)
        {
            const double exponent2 = tune2Smooth * twelfth + octave2;
            if (exponent2 != tune2Exponent)
            {
                tune2Exponent = exponent2;
                tune2Factor = std::exp2(exponent2);
            }
            f.base2Scale = tune2Factor * f.inverseEvalRate;
        }
        f.crossOctaves = 4.0 * crossModSmooth;
        f.bendSmooth = bendSmooth;
        f.tune2Smooth = tune2Smooth;
        f.pitchEgSmooth = pitchEgSmooth;
        f.cutoffSmooth = cutoffSmooth;
    }
    f.sharedLfo = dsp::lfoShape(lfoWave, lfoPhase) * lfoDepth;
}

// What may change only with the settings (the rate, the voice arrangement, the frame's shared values)
// is looked at once per stretch; the output's saturation is done a run of samples at a time.
void Engine::render(float* out, int n)
{
    if (n <= 0)
        return;
    if (rates.rate != sampleRate)
        refreshRateCache();
    if (targetMode() != activeMode)
        syncMode();
    // Notes are only held or let go between calls, so whether the arpeggiator's clock runs holds.
    const bool arpTicking = arpActive() && heldCount >= 1;
    bool settingsMoved = settingsChanged();
    // The first sample of a stretch always takes the whole path: settings, bends and notes may have
    // changed before it.
    bool steady = false, unsettled = false;
    for (int done = 0; done < n;)
    {
        const int count = std::min(n - done, stretch);
        for (int i = 0; i < count; ++i)
        {
            if (steady)
            {
                // A run lasts while the arpeggiator's clock only counts down; its step or the end
                // of its gate takes the whole path.
                const int quiet = arpTicking ? quietArpSamples(count - i) : count - i;
                if (quiet > 0)
                {
                    const int rendered = renderSteadyRun(unsaturated() + i, offsets() + i, quiet, steady);
                    if (arpTicking)
                        for (int k = 0; k < rendered; ++k)
                            arpClock -= 1.0; // the ticks of those samples, which did nothing else
                    i += rendered - 1;
                    unsettled = true;
                    continue;
                }
            }
            if (unsettled)
                settleSteadyVoices();
            unsettled = false;
            if (arpTicking)
                tickArp();
            unsaturated()[i] = renderSample(settingsMoved);
            offsets()[i] = sampleOffset;
            settingsMoved = false;
            steady = canRenderSteadily();
        }
        if (highQualityOscillators)
            clipHighQuality(out + done, count);
        else
            lanes.saturate(unsaturated(), out + done, count, lanePath);
        done += count;
    }
    if (unsettled)
        settleSteadyVoices();
}

// Whether the next sample's lane inputs are this sample's, apart from the LFO and the noise: no
// smoothed value moving, no de-click tail, scheduled start or release, and every voice the lanes
// render still sounding (a voice falling silent changes the voice modes' shaping). The arpeggiator's
// steps are looked at where a run starts (quietArpSamples).
bool Engine::canRenderSteadily() const
{
    if (lfoEgMod != lastLfoEgMod || expressionMoving)
        return false;
    if (cutoffSmooth != (double) cutoff || bendSmooth != (double) bend || tune1Smooth != (double) tune1
        || tune2Smooth != (double) tune2 || crossModSmooth != (double) crossMod || pitchEgSmooth != (double) pitchEg)
        return false;
    for (int i = 0; i < voiceCount; ++i)
    {
        const auto& v = voices[(std::size_t) i];
        if (v.fadeLeft > 0 || v.releaseDelay >= 0.0 || v.startDelay > 0.0 || v.ampReleaseDelay >= 0
            || (frame.sounding[i] != 0.0) != (v.ampStage != 0))
            return false;
    }
    return true;
}

// renderSample with what cannot move left out, for a run of samples: the smoothing steps, the frame's
// settings and shaping, the per-voice scheduling. The LFO and the noise advance exactly as there.
int Engine::renderSteadyRun(double* out, double* outOffsets, int n, bool& steady)
{
    // The LFO and the noise advance on every sample of the run as renderSample advances them;
    // where the run ends early, they are taken back to its last sample.
    const double lfoInc = lfoRate * rates.inverseRate;
    for (int s = 0; s < n; ++s)
    {
        lfoPhase = dsp::wrapPhase(lfoPhase + lfoInc);
        runLfoPhase[s] = lfoPhase;
        runLfo[s] = dsp::lfoShape(lfoWave, lfoPhase) * lfoDepth;
    }
    // Noise nobody hears is skipped over once the run's length is known.
    int sounding = 0;
    for (int i = 0; i < voiceCount; ++i)
        sounding += frame.sounding[i] != 0.0 ? 1 : 0;
    const bool noisy = noise != 0.0f;
    if (noisy)
        for (int s = 0; s < n; ++s)
        {
            for (int i = 0; i < voiceCount; ++i)
                if (frame.sounding[i] != 0.0)
                    runNoise[s * LaneFrame::lanes + i] = dsp::nextNoise(noiseState);
            runNoiseState[s] = noiseState;
        }

    const int rendered = lanes.renderRun(frame, n, runLfo, runNoise, runOut, runOffsets, lanePath);
    lfoPhase = runLfoPhase[rendered - 1];
    // Nobody's vibrato is heard on a run (no pressure), but its phase runs on as on every sample.
    if (expressionMaster != 0)
        for (int s = 0; s < rendered; ++s)
            vibratoPhase = dsp::wrapPhase(vibratoPhase + pressureVibratoHz * rates.inverseRate);
    if (noisy)
        noiseState = runNoiseState[rendered - 1];
    else
        noiseState = dsp::skipNoise(noiseState, (std::uint64_t) sounding * (std::uint64_t) rendered);

    // As renderSample does: in high quality the delay takes the voices without their offsets, and the
    // direct share of them comes back for the clip (outOffsets holds each sample's sum meanwhile).
    const bool offsetsTaken = highQualityOscillators;
    for (int s = 0; s < rendered; ++s)
    {
        float sum = 0.0f;
        for (int i = 0; i < voiceCount; ++i)
        {
            sum += 0.0f; // the absent de-click tail, added as the whole path does
            sum += runOut[s * LaneFrame::lanes + i];
        }
        runSum[s] = sum;
        if (offsetsTaken)
        {
            const float offset = offsetSum(runOffsets + s * LaneFrame::lanes);
            outOffsets[s] = offset;
            runSum[s] = sum - offset;
        }
        if (s == rendered - 1)
            voiceSum = sum;
    }
    int delayed = 0;
    // The delay's high-pass smoothing is the one thing that can still move on these samples.
    if (highPassSmooth == (double) delayHighPass)
        delayed = renderDelayRun(runSum, out, rendered);
    if (offsetsTaken)
    {
        const double share = directShare();
        for (int s = 0; s < delayed; ++s)
        {
            outOffsets[s] = outOffsets[s] * share;
            out[s] = out[s] + outOffsets[s];
        }
    }
    for (int s = delayed; s < rendered; ++s)
    {
        smoothToward(highPassSmooth, delayHighPass, rates.smoothCoef);
        out[s] = renderDelay(runSum[s]);
        if (offsetsTaken)
        {
            outOffsets[s] = outOffsets[s] * directShare();
            out[s] = out[s] + outOffsets[s];
        }
    }
    bool fellSilent = false;
    for (int i = 0; i < voiceCount; ++i)
        fellSilent |= (frame.sounding[i] != 0.0) & (frame.ampStage[i] == 0.0);
    steady = !fellSilent;
    return rendered;
}

// What the whole path would have left in the voices after the latest steady sample.
void Engine::settleSteadyVoices()
{
    for (int i = 0; i < voiceCount; ++i)
    {
        auto& v = voices[(std::size_t) i];
        v.output = 0.0f;
        if (frame.sounding[i] != 0.0)
        {
            v.ampStage = (int) frame.ampStage[i];
            v.egStage = (int) frame.egStage[i];
            v.output += frame.out[i];
        }
    }
}

double Engine::renderSample(bool settingsMoved)
{
    lfoPhase = dsp::wrapPhase(lfoPhase + lfoRate * rates.inverseRate);
    if (lfoEgMod != lastLfoEgMod)
    {
        for (int i = 0; i < voiceCount; ++i)
            lanes.lfoPhase[i] = lfoPhase;
        lastLfoEgMod = lfoEgMod;
    }

    bool moved = smoothToward(cutoffSmooth, cutoff, rates.cutoffCoef);
    moved |= smoothToward(bendSmooth, bend, rates.smoothCoef);
    moved |= smoothToward(tune1Smooth, tune1, rates.smoothCoef);
    moved |= smoothToward(tune2Smooth, tune2, rates.smoothCoef);
    moved |= smoothToward(crossModSmooth, crossMod, rates.smoothCoef);
    moved |= smoothToward(pitchEgSmooth, pitchEg, rates.smoothCoef);

    prepareFrame(settingsMoved, moved);
    Shaping shaping;
    shapeVoices(shaping);

    // Per voice, what cannot be done in lanes: the de-click tail, scheduled starts and releases, and
    // the noise, which advances in voice order. The lanes then render every sounding voice at once.
    std::array<float, voiceCount> tails{};
    for (int i = 0; i < voiceCount; ++i)
    {
        auto& v = voices[(std::size_t) i];
        frame.sounding[i] = 0.0;
        // The de-click tail of the previous note sounds even while the voice is otherwise idle.
        if (v.fadeLeft > 0)
        {
            // cos(pi y) = sin(2 pi (y / 2 + 1/4)), with y = 1 - r / fadeLength.
            const double y = 1.0 - (double) v.fadeLeft / v.fadeLength;
            tails[(std::size_t) i] = (float) (v.fadeFrom * (0.5 + 0.5 * dsp::sinTwoPi(0.5 * y + 0.25)));
            --v.fadeLeft;
        }
        v.output = tails[(std::size_t) i];

        bool releaseDue = false;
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
            lanes.ampLevel[i] = 0.0f;
            lanes.egLevel[i] = 0.0f;
            holdAttackForTheOscillators(i);
        }
        if (releaseDue)
            releaseVoice(i);
        // Counted after a release due on this sample has set it: the amplifier lets go stepLatency
        // samples after the sample its key let go before.
        if (v.ampReleaseDelay >= 0 && v.ampReleaseDelay-- == 0)
            releaseAmplifier(i);
        if (v.ampStage == 0)
            continue;

        v.note = v.baseNote + shaping.noteOffset[(std::size_t) i];
        frame.sounding[i] = 1.0;
        frame.note[i] = soundingPitch(v.baseNote, shaping.noteOffset[(std::size_t) i]);
        frame.detune[i] = shaping.detune[(std::size_t) i];
        frame.channelBend[i] = channelBend[(std::size_t) bendIndex[(std::size_t) i]];
        frame.levelTarget[i] = shaping.level[(std::size_t) i];
        frame.ampStage[i] = v.ampStage;
        frame.egStage[i] = v.egStage;
        // Noise advances once per sounding voice per sample (in voice order) even when it is not heard.
        const double noiseSample = dsp::nextNoise(noiseState);
        if (noise != 0.0f)
            frame.noiseSample[i] = noiseSample;
    }

    expressionMoving = expressVoices();
    lanes.render(frame, lanePath);

    float sum = 0.0f;
    for (int i = 0; i < voiceCount; ++i)
    {
        auto& v = voices[(std::size_t) i];
        if (frame.sounding[i] != 0.0)
        {
            v.ampStage = (int) frame.ampStage[i];
            v.egStage = (int) frame.egStage[i];
            v.output += frame.out[i];
        }
        sum += tails[(std::size_t) i];
        sum += frame.out[i];
    }

    smoothToward(highPassSmooth, delayHighPass, rates.smoothCoef);
    voiceSum = sum;
    if (highQualityOscillators)
    {
        // The delay takes the voices without their offsets, so its echoes carry none; the direct share
        // of them comes back for the clip, which sees the sound it always saw and takes them away after.
        const float offset = offsetSum(frame.offset);
        sampleOffset = offset * directShare();
        return renderDelay(sum - offset) + sampleOffset;
    }
    sampleOffset = 0.0;
    return renderDelay(sum);
}

bool Engine::expressVoices()
{
    if (expressionMaster < 1 || expressionMaster > 16)
    {
        for (int i = 0; i < voiceCount; ++i)
            frame.cutoffShift[i] = 0.0;
        return false;
    }
    vibratoPhase = dsp::wrapPhase(vibratoPhase + pressureVibratoHz * rates.inverseRate);
    const double vibrato = dsp::sinTwoPi(vibratoPhase);
    const double master = channelBend[(std::size_t) (expressionMaster - 1)];
    bool moving = false;
    for (int i = 0; i < voiceCount; ++i)
    {
        const auto at = (std::size_t) i;
        frame.cutoffShift[i] = 0.0;
        if (frame.sounding[i] == 0.0)
            continue;
        if (!voices[at].expressive)
        {
            frame.channelBend[i] = master;
            continue;
        }
        const auto c = (std::size_t) bendIndex[at];
        const bool down = voices[at].keyDown; // up: the channel may be another note's by now
        const float bend = down ? channelBend[c] : releasedBend[at];
        moving |= smoothToward(pressureSmooth[at], down ? channelPressure[c] : releasedPressure[at], rates.smoothCoef);
        moving |= smoothToward(slideSmooth[at], down ? channelSlide[c] : releasedSlide[at], rates.smoothCoef);
        moving |= pressureSmooth[at] != 0.0; // the vibrato moves while pressed
        // Added in this order, a voice with no pressure bends by exactly its channels' sum.
        frame.channelBend[i] = master + (double) bend + pressureSmooth[at] * pressureVibratoSemitones * vibrato;
        frame.cutoffShift[i] = slideSmooth[at] * slideOctaves;
    }
    return moving;
}

// A voice's pitch through the tuning. A chord's notes are keys above the played one, so a chord stays in
// the tuning's scale; the other modes move by octaves (sub-octaves, inversions), which are octaves in
// any tuning. A chord key beyond the keyboard or left out of the tuning keeps its interval in semitones.
// With the standard tuning every case gives the note number exactly.
double Engine::soundingPitch(int baseNote, int offset) const noexcept
{
    const double base = baseNote >= 0 && baseNote < 128 ? keyPitch[(std::size_t) baseNote] : (double) baseNote;
    if (activeMode == 4)
    {
        const int key = baseNote + offset;
        if (key >= 0 && key < 128 && keyPitch[(std::size_t) key] != unmappedKeyPitch)
            return keyPitch[(std::size_t) key];
    }
    return base + (double) offset;
}

} // namespace zendl
