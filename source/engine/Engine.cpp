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
            stage = 0;
        }
        break;
    default:
        level = 0.0f;
        break;
    }
}

// x / 12 as a product: the two differ by at most one rounding (about 1e-16 relative).
constexpr double twelfth = 1.0 / 12.0;

// Within this distance a smoothed value takes its target. Without it the recursion stops short of its
// target, and when that is 0 it stalls on a denormal: an "off" (high-pass 0) never arrives and every
// later sample pays the slow path of denormal arithmetic.
constexpr double smoothingSnap = 1e-9;

// One exponential smoothing step toward target.
inline void smoothToward(double& value, double target, double coef)
{
    if (value == target)
        return;
    value += (target - value) * coef;
    if (std::fabs(target - value) < smoothingSnap)
        value = target;
}

inline void smoothToward(float& value, float target, float coef)
{
    if (value == target)
        return;
    value += (target - value) * coef;
    if (std::fabs(target - value) < (float) smoothingSnap)
        value = target;
}

} // namespace

Engine::Voice::Cache Engine::emptyCache()
{
    constexpr double none = std::numeric_limits<double>::quiet_NaN();
    return {none, none, none, none, none, none, none, none, none, none};
}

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
    // Filter coefficients are kept per frequency in Hz; at another rate they no longer hold.
    for (auto& v : voices)
        v.cache = emptyCache();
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
    if (target == 6)
        return;
    for (int i = 0; i < heldCount; ++i)
        play(held[(std::size_t) i].note, held[(std::size_t) i].velocity, held[(std::size_t) i].channel);
}

// ---------------------------------------------------------------------------------------------------
// Voices

void Engine::startVoice(Voice& v, int note, float velocity, int channel, int index)
{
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
    v.stamp = ++stampCounter;
    v.keyDown = true;
    v.ampStage = 1;
    v.egStage = 1;
}

void Engine::releaseVoice(Voice& v)
{
    v.startDelay = 0.0;
    v.releaseDelay = -1.0;
    v.ampStage = 4;
    v.ampStep = (float) (v.ampLevel / samplesFor(sampleRate, release));
    v.egStage = 4;
    v.egStep = (float) (v.egLevel / samplesFor(sampleRate, egRelease));
}

void Engine::start(int note, float velocity, int channel)
{
    Voice* chosen = nullptr;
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
        if (v.baseNote != note || v.channel != channel || !v.keyDown)
            continue;
        v.keyDown = false;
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
            play(last.note, last.velocity, last.channel);
        }
    }
    stop(note, channel);
}

void Engine::allNotesOff(int channel)
{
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

// Values shared by every voice on one sample, worked out once in sample().
struct Engine::Frame
{
    int oversample;          // oscillator evaluations per sample: 4 for sync, ring or cross modulation
    double inverseEvalRate;  // 1 / (sampleRate * oversample)
    double inc1Scale;        // 2^(tune1 / 12 + octave1) / (sampleRate * oversample)
    bool sharedTune2;        // no pitch EG: VCO 2's tuning is the same for every voice
    double base2Scale;       // 2^(tune2 / 12 + octave2) / (sampleRate * oversample), when shared
    double sharedLfoInc;     // LFO phase step at the plain rate (voices without EG rate modulation)
    double sharedLfo;        // the shared LFO's wave times its depth this sample
    double shape1, shape2;   // oscillator shapes clamped, when the LFO does not move them
    double crossOctaves;     // 4 * smoothed cross modulation
    double level1, level2;   // oscillator levels
    bool ring, sync;
    double keyTrackOctaves;  // keyTrack / 12: cutoff octaves per semitone from note 60
    double velocityOctaves;  // 4 * filterVelocity
    double damping;          // SVF damping from the resonance
    Shaping shaping;
};

// The per-voice stages below are called once per voice (or per evaluation) from sample() and are
// small: they are inlined there so the voices' work forms one straight stream of arithmetic.
#if defined(__GNUC__) || defined(__clang__)
#define ZENDL_VOICE_STAGE [[gnu::always_inline]] inline
#else
#define ZENDL_VOICE_STAGE inline
#endif

namespace
{

inline double lfoShape(int wave, double p)
{
    if (wave == 0)
        return 2.0 * p - 1.0;
    if (wave == 1)
        return 1.0 - 4.0 * std::fabs(p - 0.5);
    return p < 0.5 ? 1.0 : -1.0;
}

// The fractional part of a phase that has just advanced by less than one cycle from [0, 1): one
// subtraction, the same result as x - floor(x).
inline double wrapPhase(double x)
{
    if (x < 1.0)
    {
        if (x >= 0.0)
            return x;
    }
    else if (x < 2.0)
        return x - 1.0;
    return x - std::floor(x);
}

// std::clamp as min/max, which compile to branch-free instructions (same result for any number).
inline double clampTo(double x, double low, double high)
{
    return std::min(std::max(x, low), high);
}

// One trapezoidal SVF stage (low-pass output, rounded to float).
inline float svfStage(std::array<double, 2>& s, double in, double g, double h)
{
    const double bp = (s[0] + g * (in - s[1])) * h;
    const double lp = s[1] + g * bp;
    s[0] = 2.0 * bp - s[0];
    s[1] = 2.0 * lp - s[1];
    return (float) lp;
}

inline double xorshift(std::uint32_t& state)
{
    std::uint32_t x = state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    state = x;
    return x / 2147483648.0 - 1.0;
}

} // namespace

// A sounding voice's values between the stages of one sample.
struct Engine::VoiceRun
{
    double lfo;            // LFO value at this voice (already scaled by depth and EG)
    double shape1, shape2; // oscillator shapes after LFO modulation
    double inc1, base2;    // VCO 1 increment and VCO 2's unmodulated increment, per evaluation
    int harmonics1;        // VCO 1's triangle harmonic count (inc1 is fixed for the sample)
    double noise;          // this voice's noise sample
    double acc;            // oscillator mix, summed over the evaluations
};

// LFO, shapes, pitch and noise of one voice.
ZENDL_VOICE_STAGE void Engine::beginVoice(Voice& v, double detune, const Frame& frame, VoiceRun& run)
{
    auto& cache = v.cache;
    const double eg = v.egLevel;

    // LFO: shared phase, or the voice's own phase when the EG drives its rate.
    if (lfoEgMod == 1)
    {
        const double rateHz = std::clamp(lfoRate * std::exp2(4.0 * eg), 0.05, 320.0);
        v.lfoPhase = wrapPhase(v.lfoPhase + rateHz * rates.inverseRate);
        run.lfo = lfoShape(lfoWave, v.lfoPhase) * lfoDepth;
    }
    else
    {
        v.lfoPhase = wrapPhase(v.lfoPhase + frame.sharedLfoInc);
        run.lfo = frame.sharedLfo;
        if (lfoEgMod == 2)
            run.lfo *= eg;
    }

    if (lfoTarget == 1)
    {
        run.shape1 = (float) std::clamp(shape1 + 0.25 * run.lfo, 0.0, 1.0);
        run.shape2 = (float) std::clamp(shape2 + 0.25 * run.lfo, 0.0, 1.0);
    }
    else
    {
        run.shape1 = frame.shape1;
        run.shape2 = frame.shape2;
    }

    // Pitch. Exponentials are recomputed only when their exponent changes.
    const double semis = (v.note - 69) + detune + channelBend[(std::size_t) (std::clamp(v.channel, 1, 16) - 1)]
                         + bendSmooth + (lfoTarget == 2 ? 3.0 * run.lfo : 0.0);
    if (semis != cache.semis)
    {
        cache.semis = semis;
        cache.pitchHz = 440.0 * dsp::exp2Fast(semis * twelfth);
    }
    run.inc1 = clampTo(cache.pitchHz * frame.inc1Scale, 1e-9, 0.45);
    if (frame.sharedTune2)
        run.base2 = cache.pitchHz * frame.base2Scale;
    else
    {
        const double tune2Exponent = (tune2Smooth + eg * pitchEgSmooth) * twelfth + octave2;
        if (tune2Exponent != cache.tune2Exp)
        {
            cache.tune2Exp = tune2Exponent;
            cache.tune2 = std::exp2(tune2Exponent);
        }
        run.base2 = cache.pitchHz * cache.tune2 * frame.inverseEvalRate;
    }
    run.harmonics1 = wave1 == 1 ? dsp::triangleHarmonics(run.inc1) : 0;
    run.acc = 0.0;

    // Noise advances once per sounding voice per sample (in voice order) even when it is not heard.
    run.noise = xorshift(noiseState);
}

// One evaluation of both oscillators (of oversample per sample), with cross modulation, ring and sync.
template <int Wave1, int Wave2>
ZENDL_VOICE_STAGE void Engine::stepOscillators(Voice& v, VoiceRun& run, const Frame& frame) const
{
    const double inc1 = run.inc1;
    const float o1 = (float) dsp::oscillator(v.phase1, inc1, Wave1, run.shape1, run.harmonics1);
    // Cross modulation bends VCO 2 even below the oversampling threshold; at exactly 0 it is 2^0.
    const double inc2 =
        clampTo(frame.crossOctaves != 0.0 ? run.base2 * dsp::exp2Fast(frame.crossOctaves * o1) : run.base2, 1e-9, 0.45);
    const float o2 = (float) dsp::oscillator(v.phase2, inc2, Wave2, run.shape2);
    run.acc += frame.level1 * o1 + frame.level2 * (frame.ring ? (double) o1 * o2 : (double) o2);
    const double u = v.phase1 + inc1;
    v.phase1 = wrapPhase(u);
    if (frame.sync && u >= 1.0)
        v.phase2 = inc2 * (u - 1.0) / inc1; // restart at the sub-step position of VCO 1's wrap
    else
        v.phase2 = wrapPhase(v.phase2 + inc2);
}

// Every evaluation of the sounding voices' oscillators on one sample, evaluation by evaluation.
template <int Wave1, int Wave2>
void Engine::runOscillators(VoiceRun* runs, const int* sounding, int count, const Frame& frame)
{
    for (int step = 0; step < frame.oversample; ++step)
        for (int k = 0; k < count; ++k)
        {
            const int i = sounding[k];
            stepOscillators<Wave1, Wave2>(voices[(std::size_t) i], runs[i], frame);
        }
}

// The mixer's input: the oscillator mix (averaged over the evaluations) plus noise.
ZENDL_VOICE_STAGE double Engine::mixerInput(const VoiceRun& run, const Frame& frame) const
{
    double acc = run.acc;
    if (frame.oversample != 1)
        acc *= 0.25; // four evaluations: the same as dividing by four, without a division's latency
    if (noise != 0.0f)
        acc += noise * run.noise;
    return 1.2 * acc;
}

// Cutoff of one voice and its filter coefficients (kept while the cutoff and damping are unchanged).
ZENDL_VOICE_STAGE void Engine::updateFilter(Voice& v, const VoiceRun& run, const Frame& frame)
{
    auto& cache = v.cache;
    const double oct = v.egLevel * egAmount + (lfoTarget == 0 ? run.lfo : 0.0)
                       + frame.keyTrackOctaves * (v.note - 60) + frame.velocityOctaves * (v.velocity - 0.5);
    if (oct != cache.cutoffOct)
    {
        cache.cutoffOct = oct;
        cache.cutoffFactor = dsp::exp2Fast(oct);
    }
    const double fc = cutoffSmooth * cache.cutoffFactor;
    const double f = fc < 20.0 ? 20.0 : std::min(fc, rates.maxFilterHz);
    if (f != cache.filterHz || frame.damping != cache.k)
    {
        cache.filterHz = f;
        cache.k = frame.damping;
        cache.g = dsp::tanPi(f * rates.inverseRate);
        cache.h = 1.0 / (1.0 + cache.g * (cache.g + frame.damping));
    }
}

float Engine::osc(double phase, double increment, int wave, float shape)
{
    return (float) dsp::oscillator(phase, increment, wave, shape);
}

float Engine::sample()
{
    if (rates.rate != sampleRate)
        refreshRateCache();
    if (targetMode() != activeMode)
        syncMode();
    if (heldCount >= 1 && arpActive())
        tickArp();

    lfoPhase = wrapPhase(lfoPhase + lfoRate * rates.inverseRate);
    if (lfoEgMod != lastLfoEgMod)
    {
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

    Frame frame;
    frame.oversample = (sync != 0 || ring != 0 || crossModSmooth > 1e-6) ? 4 : 1;
    frame.inverseEvalRate = frame.oversample == 1 ? rates.inverseRate : 0.25 * rates.inverseRate;
    const double exponent1 = tune1Smooth * twelfth + octave1;
    if (exponent1 != tune1Exponent)
    {
        tune1Exponent = exponent1;
        tune1Factor = std::exp2(exponent1);
    }
    frame.inc1Scale = tune1Factor * frame.inverseEvalRate;
    frame.sharedTune2 = pitchEgSmooth == 0.0;
    if (frame.sharedTune2)
    {
        const double exponent2 = tune2Smooth * twelfth + octave2;
        if (exponent2 != tune2Exponent)
        {
            tune2Exponent = exponent2;
            tune2Factor = std::exp2(exponent2);
        }
        frame.base2Scale = tune2Factor * frame.inverseEvalRate;
    }
    frame.sharedLfoInc = std::clamp((double) lfoRate, 0.05, 320.0) * rates.inverseRate;
    frame.sharedLfo = lfoShape(lfoWave, lfoPhase) * lfoDepth;
    frame.shape1 = std::clamp(shape1, 0.0f, 1.0f);
    frame.shape2 = std::clamp(shape2, 0.0f, 1.0f);
    frame.crossOctaves = 4.0 * crossModSmooth;
    frame.level1 = level1;
    frame.level2 = level2;
    frame.ring = ring != 0;
    frame.sync = sync != 0;
    frame.keyTrackOctaves = keyTrack * twelfth;
    frame.velocityOctaves = 4.0 * filterVelocity;
    frame.damping = 2.0 - 1.92 * resonance;
    ampSegments.update(sampleRate, attack, decay, sustainLevel);
    egSegments.update(sampleRate, egAttack, egDecay, egSustain);
    shapeVoices(frame.shaping);

    // The voices run stage by stage (all oscillators, then all filters) rather than one after the
    // other: they do not depend on each other, so their long chains of dependent arithmetic overlap.
    // Everything order-sensitive (noise, the sum) still goes in voice order.
    std::array<VoiceRun, voiceCount> runs;
    std::array<float, voiceCount> tails{};
    std::array<int, voiceCount> sounding{};
    int soundingCount = 0;
    for (int i = 0; i < voiceCount; ++i)
    {
        auto& v = voices[(std::size_t) i];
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
            v.ampLevel = 0.0f;
            v.egLevel = 0.0f;
        }
        if (releaseDue)
            releaseVoice(v);
        if (v.ampStage == 0)
            continue;

        v.note = v.baseNote + frame.shaping.noteOffset[(std::size_t) i];
        advanceEnvelope(v.ampStage, v.ampLevel, v.ampStep, ampSegments.attackInc, ampSegments.decayInc, sustainLevel);
        advanceEnvelope(v.egStage, v.egLevel, v.egStep, egSegments.attackInc, egSegments.decayInc, egSustain);
        beginVoice(v, frame.shaping.detune[(std::size_t) i], frame, runs[(std::size_t) i]);
        sounding[(std::size_t) soundingCount++] = i;
    }

    const int waveKind1 = wave1 == 0 ? 0 : (wave1 == 1 ? 1 : 2);
    const int waveKind2 = wave2 == 0 ? 0 : (wave2 == 1 ? 1 : 2);
    switch (waveKind1 * 3 + waveKind2)
    {
    case 0: runOscillators<0, 0>(runs.data(), sounding.data(), soundingCount, frame); break;
    case 1: runOscillators<0, 1>(runs.data(), sounding.data(), soundingCount, frame); break;
    case 2: runOscillators<0, 2>(runs.data(), sounding.data(), soundingCount, frame); break;
    case 3: runOscillators<1, 0>(runs.data(), sounding.data(), soundingCount, frame); break;
    case 4: runOscillators<1, 1>(runs.data(), sounding.data(), soundingCount, frame); break;
    case 5: runOscillators<1, 2>(runs.data(), sounding.data(), soundingCount, frame); break;
    case 6: runOscillators<2, 0>(runs.data(), sounding.data(), soundingCount, frame); break;
    case 7: runOscillators<2, 1>(runs.data(), sounding.data(), soundingCount, frame); break;
    default: runOscillators<2, 2>(runs.data(), sounding.data(), soundingCount, frame); break;
    }

    // Mixer saturation, then the filter stages, each for all sounding voices in turn.
    std::array<double, voiceCount> mixed{};
    for (int k = 0; k < soundingCount; ++k)
    {
        const auto i = (std::size_t) sounding[(std::size_t) k];
        mixed[i] = dsp::tanhFast(mixerInput(runs[i], frame));
        updateFilter(voices[i], runs[i], frame);
    }
    std::array<float, voiceCount> filtered{};
    for (int k = 0; k < soundingCount; ++k)
    {
        const auto i = (std::size_t) sounding[(std::size_t) k];
        auto& v = voices[i];
        filtered[i] = svfStage(v.svf1, mixed[i], v.cache.g, v.cache.h);
    }
    if (poles != 0)
        for (int k = 0; k < soundingCount; ++k)
        {
            const auto i = (std::size_t) sounding[(std::size_t) k];
            auto& v = voices[i];
            filtered[i] = svfStage(v.svf2, filtered[i], v.cache.g, v.cache.h);
        }

    std::array<float, voiceCount> outs{};
    for (int k = 0; k < soundingCount; ++k)
    {
        const auto i = (std::size_t) sounding[(std::size_t) k];
        auto& v = voices[i];
        smoothToward(v.modeLevel, frame.shaping.level[i], rates.modeLevelCoef);
        outs[i] = v.modeLevel * v.ampLevel * filtered[i] * (0.3f + 0.7f * v.velocity) * 0.22f;
        v.output += outs[i];
    }

    float sum = 0.0f;
    for (int i = 0; i < voiceCount; ++i)
    {
        sum += tails[(std::size_t) i];
        sum += outs[(std::size_t) i];
    }

    smoothToward(highPassSmooth, delayHighPass, rates.smoothCoef);
    voiceSum = sum;
    return renderDelay(sum);
}

} // namespace zendl
