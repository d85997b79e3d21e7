// The plain form of the lanes' work: one lane after the other, in the scalar arithmetic the vectorised
// form (VoiceLanesSimd.cpp) reproduces lane by lane. Tests render through both and require the same
// output, so a change here needs the same change there.
#include "VoiceLanes.h"

#include "Oscillators.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zendl
{

void VoiceLanes::forgetDerived()
{
    constexpr double none = std::numeric_limits<double>::quiet_NaN();
    for (int i = 0; i < lanes; ++i)
    {
        semis[i] = pitchHz[i] = tune2Exp[i] = tune2[i] = none;
        cutoffOct[i] = cutoffFactor[i] = none;
        filterHz[i] = filterK[i] = filterG[i] = filterH[i] = none;
    }
}

void VoiceLanes::saturateScalar(const double* in, float* out, int n)
{
    for (int i = 0; i < n; ++i)
        out[i] = (float) dsp::tanhFast(in[i]);
}

void VoiceLanes::idle(int lane)
{
    phase1[lane] = phase2[lane] = lfoPhase[lane] = 0.0;
    svf1a[lane] = svf1b[lane] = svf2a[lane] = svf2b[lane] = 0.0;
    ampLevel[lane] = ampStep[lane] = egLevel[lane] = egStep[lane] = 0.0f;
    modeLevel[lane] = 1.0f;
    velocity[lane] = 0.0f;
}

namespace
{

// x / 12 as a product: the two differ by at most one rounding (about 1e-16 relative).
constexpr double twelfth = 1.0 / 12.0;

// Within this distance a smoothed level takes its target (see the engine's smoothing).
constexpr float smoothingSnap = 1e-9f;

// One step of a linear ADSR envelope. Increments are double, the level is single precision.
inline void advanceEnvelope(double& stage, float& level, float releaseStep, double attackInc, double decayInc,
                            float sustain)
{
    switch ((int) stage)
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

// std::clamp as min/max, which compile to branch-free instructions (same result for any number).
inline double clampTo(double x, double low, double high)
{
    return std::min(std::max(x, low), high);
}

// One trapezoidal SVF stage (low-pass output, rounded to float).
inline float svfStage(double& a, double& b, double in, double g, double h)
{
    const double bp = (a + g * (in - b)) * h;
    const double lp = b + g * bp;
    a = 2.0 * bp - a;
    b = 2.0 * lp - b;
    return (float) lp;
}

// A sounding lane's values between the stages of one sample.
struct LaneRun
{
    double lfo;            // LFO value at this lane (already scaled by depth and EG)
    double shape1, shape2; // oscillator shapes after LFO modulation
    double inc1, base2;    // VCO 1 increment and VCO 2's unmodulated increment, per evaluation
    int harmonics1;        // VCO 1's triangle harmonic count (inc1 is fixed for the sample)
    double acc;            // oscillator mix, summed over the evaluations
};

// LFO, shapes and pitch of one lane.
void beginLane(VoiceLanes& l, int i, const LaneFrame& f, LaneRun& run)
{
    const double eg = l.egLevel[i];

    // LFO: shared phase, or the voice's own phase when the EG drives its rate.
    if (f.lfoEgMod == 1)
    {
        const double rateHz = std::clamp(f.lfoRate * std::exp2(4.0 * eg), 0.05, 320.0);
        l.lfoPhase[i] = dsp::wrapPhase(l.lfoPhase[i] + rateHz * f.inverseRate);
        run.lfo = dsp::lfoShape(f.lfoWave, l.lfoPhase[i]) * f.lfoDepth;
    }
    else
    {
        run.lfo = f.sharedLfo;
        if (f.lfoEgMod == 2)
            run.lfo *= eg;
    }

    if (f.lfoTarget == 1)
    {
        run.shape1 = (float) std::clamp(f.rawShape1 + 0.25 * run.lfo, 0.0, 1.0);
        run.shape2 = (float) std::clamp(f.rawShape2 + 0.25 * run.lfo, 0.0, 1.0);
    }
    else
    {
        run.shape1 = f.shape1;
        run.shape2 = f.shape2;
    }

    // Pitch. Exponentials are recomputed only when their exponent changes.
    const double semis = (f.note[i] - 69.0) + f.detune[i] + f.channelBend[i] + f.bendSmooth
                         + (f.lfoTarget == 2 ? 3.0 * run.lfo : 0.0);
    if (semis != l.semis[i])
    {
        l.semis[i] = semis;
        l.pitchHz[i] = 440.0 * dsp::exp2Fast(semis * twelfth);
    }
    run.inc1 = clampTo(l.pitchHz[i] * f.inc1Scale, 1e-9, 0.45);
    if (f.sharedTune2)
        run.base2 = l.pitchHz[i] * f.base2Scale;
    else
    {
        const double tune2Exponent = (f.tune2Smooth + eg * f.pitchEgSmooth) * twelfth + f.octave2;
        if (tune2Exponent != l.tune2Exp[i])
        {
            l.tune2Exp[i] = tune2Exponent;
            l.tune2[i] = std::exp2(tune2Exponent);
        }
        run.base2 = l.pitchHz[i] * l.tune2[i] * f.inverseEvalRate;
    }
    run.harmonics1 = f.wave1 == 1 ? dsp::triangleHarmonics(run.inc1) : 0;
    run.acc = 0.0;
}

// One evaluation of both oscillators (of oversample per sample), with cross modulation, ring and sync.
template <int Wave1, int Wave2>
inline void stepOscillators(VoiceLanes& l, int i, LaneRun& run, const LaneFrame& f)
{
    const double inc1 = run.inc1;
    const float o1 = (float) dsp::oscillator(l.phase1[i], inc1, Wave1, run.shape1, run.harmonics1);
    // Cross modulation bends VCO 2 even below the oversampling threshold; at exactly 0 it is 2^0.
    const double inc2 =
        clampTo(f.crossOctaves != 0.0 ? run.base2 * dsp::exp2Fast(f.crossOctaves * o1) : run.base2, 1e-9, 0.45);
    const float o2 = (float) dsp::oscillator(l.phase2[i], inc2, Wave2, run.shape2);
    run.acc += f.level1 * o1 + f.level2 * (f.ring ? (double) o1 * o2 : (double) o2);
    const double u = l.phase1[i] + inc1;
    l.phase1[i] = dsp::wrapPhase(u);
    if (f.sync && u >= 1.0)
        l.phase2[i] = inc2 * (u - 1.0) / inc1; // restart at the sub-step position of VCO 1's wrap
    else
        l.phase2[i] = dsp::wrapPhase(l.phase2[i] + inc2);
}

template <int Wave1, int Wave2>
void runOscillators(VoiceLanes& l, LaneRun* runs, const int* sounding, int count, const LaneFrame& f)
{
    for (int step = 0; step < f.oversample; ++step)
        for (int k = 0; k < count; ++k)
            stepOscillators<Wave1, Wave2>(l, sounding[k], runs[sounding[k]], f);
}

// The mixer's input: the oscillator mix (averaged over the evaluations) plus noise.
inline double mixerInput(const LaneRun& run, double noiseSample, const LaneFrame& f)
{
    double acc = run.acc;
    if (f.oversample != 1)
        acc *= 0.25; // four evaluations: the same as dividing by four, without a division's latency
    if (f.noise != 0.0f)
        acc += f.noise * noiseSample;
    return 1.2 * acc;
}

// Cutoff of one lane and its filter coefficients (kept while the cutoff and damping are unchanged).
inline void updateFilter(VoiceLanes& l, int i, const LaneRun& run, const LaneFrame& f)
{
    const double oct = l.egLevel[i] * f.egAmount + (f.lfoTarget == 0 ? run.lfo : 0.0)
                       + f.keyTrackOctaves * (f.note[i] - 60.0) + f.velocityOctaves * (l.velocity[i] - 0.5);
    if (oct != l.cutoffOct[i])
    {
        l.cutoffOct[i] = oct;
        l.cutoffFactor[i] = dsp::exp2Fast(oct);
    }
    const double fc = f.cutoffSmooth * l.cutoffFactor[i];
    const double hz = fc < 20.0 ? 20.0 : std::min(fc, f.maxFilterHz);
    if (hz != l.filterHz[i] || f.damping != l.filterK[i])
    {
        l.filterHz[i] = hz;
        l.filterK[i] = f.damping;
        l.filterG[i] = dsp::tanPi(hz * f.inverseRate);
        l.filterH[i] = 1.0 / (1.0 + l.filterG[i] * (l.filterG[i] + f.damping));
    }
}

inline void smoothLevel(float& value, float target, float coef)
{
    if (value == target)
        return;
    value += (target - value) * coef;
    if (std::fabs(target - value) < smoothingSnap)
        value = target;
}

} // namespace

void VoiceLanes::renderScalar(LaneFrame& f)
{
    int sounding[lanes];
    int count = 0;
    LaneRun runs[lanes];
    for (int i = 0; i < lanes; ++i)
    {
        f.out[i] = 0.0f;
        if (f.sounding[i] == 0.0)
            continue;
        advanceEnvelope(f.ampStage[i], ampLevel[i], ampStep[i], f.ampAttackInc, f.ampDecayInc, f.ampSustain);
        advanceEnvelope(f.egStage[i], egLevel[i], egStep[i], f.egAttackInc, f.egDecayInc, f.egSustain);
        beginLane(*this, i, f, runs[i]);
        sounding[count++] = i;
    }

    // The lanes run stage by stage (all oscillators, then all filters) rather than one after the other:
    // they do not depend on each other, so their long chains of dependent arithmetic overlap.
    const int waveKind1 = f.wave1 == 0 ? 0 : (f.wave1 == 1 ? 1 : 2);
    const int waveKind2 = f.wave2 == 0 ? 0 : (f.wave2 == 1 ? 1 : 2);
    switch (waveKind1 * 3 + waveKind2)
    {
    case 0: runOscillators<0, 0>(*this, runs, sounding, count, f); break;
    case 1: runOscillators<0, 1>(*this, runs, sounding, count, f); break;
    case 2: runOscillators<0, 2>(*this, runs, sounding, count, f); break;
    case 3: runOscillators<1, 0>(*this, runs, sounding, count, f); break;
    case 4: runOscillators<1, 1>(*this, runs, sounding, count, f); break;
    case 5: runOscillators<1, 2>(*this, runs, sounding, count, f); break;
    case 6: runOscillators<2, 0>(*this, runs, sounding, count, f); break;
    case 7: runOscillators<2, 1>(*this, runs, sounding, count, f); break;
    default: runOscillators<2, 2>(*this, runs, sounding, count, f); break;
    }

    double mixed[lanes];
    for (int k = 0; k < count; ++k)
    {
        const int i = sounding[k];
        mixed[i] = dsp::tanhFast(mixerInput(runs[i], f.noiseSample[i], f));
        updateFilter(*this, i, runs[i], f);
    }
    float filtered[lanes];
    for (int k = 0; k < count; ++k)
    {
        const int i = sounding[k];
        filtered[i] = svfStage(svf1a[i], svf1b[i], mixed[i], filterG[i], filterH[i]);
    }
    if (f.fourPole)
        for (int k = 0; k < count; ++k)
        {
            const int i = sounding[k];
            filtered[i] = svfStage(svf2a[i], svf2b[i], filtered[i], filterG[i], filterH[i]);
        }

    for (int k = 0; k < count; ++k)
    {
        const int i = sounding[k];
        smoothLevel(modeLevel[i], f.levelTarget[i], f.modeLevelCoef);
        f.out[i] = modeLevel[i] * ampLevel[i] * filtered[i] * (0.3f + 0.7f * velocity[i]) * 0.22f;
    }
}

int VoiceLanes::renderRunScalar(LaneFrame& f, int n, const double* lfo, const double* noise, float* out)
{
    for (int s = 0; s < n; ++s)
    {
        f.sharedLfo = lfo[s];
        if (f.noise != 0.0f)
            for (int i = 0; i < lanes; ++i)
                if (f.sounding[i] != 0.0)
                    f.noiseSample[i] = noise[s * lanes + i];
        renderScalar(f);
        bool fellSilent = false;
        for (int i = 0; i < lanes; ++i)
        {
            out[s * lanes + i] = f.out[i];
            fellSilent |= f.sounding[i] != 0.0 && f.ampStage[i] == 0.0;
        }
        if (fellSilent)
            return s + 1;
    }
    return n;
}

} // namespace zendl
