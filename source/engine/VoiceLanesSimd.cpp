// The lanes' work of one sample, vectorised: up to four voices per instruction. This file is the
// dispatch layer: Highway compiles it once per instruction set (foreach_target re-includes it) and
// picks the widest the processor has at run time. Nothing outside it depends on the processor family.
//
// Each lane does exactly the arithmetic of VoiceLanes::renderScalar, in the same order and precision:
// single-precision steps are done in double and rounded to float (exact for +, -, * and /), branches
// become selects, and each lane's result is kept only where its voice sounds. The fast transcendental
// helpers are the same tables and series as in Oscillators.h. Keep the two forms in step.
//
// Only Highway's headers are used. Its run-time library would choose the target, but it also times
// the processor when it loads (with an instruction some processors and valgrind lack), and the
// plug-in would then need it installed beside it; the choice below is the few feature tests it needs.
// The instruction sets compiled: the build's baseline (on x86-64 with g++ 12 Highway's one-lane form,
// with clang its portable two-lane form on SSE2; NEON on 64-bit ARM) and, on x86, SSE4 (two lanes),
// AVX2 and AVX-512 (four lanes).
#if !(defined(__x86_64__) || defined(_M_X64) || defined(__i386__) || defined(_M_IX86))
#define HWY_COMPILE_ONLY_STATIC 1 // elsewhere (ARM: NEON) the baseline is the one set chosen below
#elif !defined(HWY_DISABLED_TARGETS)
#define HWY_DISABLED_TARGETS (HWY_SSSE3 | HWY_AVX3_DL)
#endif
#define HWY_DISABLE_PCLMUL_AES 1 // not used, and not every compiler can test for them at run time
#define HWY_DISABLE_F16C 1
#define HWY_IS_DEBUG_BUILD 0 // Highway's debug checks call into its run-time library

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "engine/VoiceLanesSimd.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "engine/BandLimitedStep.h"
#include "engine/DspTables.h"
#include "engine/VoiceLanes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

HWY_BEFORE_NAMESPACE();
namespace zendl
{
namespace HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

// Four lanes where the vectors are that wide, else as many as fit (two on 128-bit sets), in groups.
using D = hn::CappedTag<double, LaneFrame::lanes>;
using DF = hn::Rebind<float, D>;
using DI = hn::RebindToSigned<D>;
using V = hn::Vec<D>;
using VF = hn::Vec<DF>;
using VI = hn::Vec<DI>;
using M = hn::Mask<D>;

constexpr double twoPi = 2.0 * 3.14159265358979323846;
constexpr double twelfth = 1.0 / 12.0;
constexpr double shifter = 6755399441055744.0; // 1.5 * 2^52: adding it rounds to an integer

HWY_INLINE V k(double x)
{
    return hn::Set(D(), x);
}

// Rounds each lane to single precision, as a float variable of the scalar form would.
HWY_INLINE V toFloat(V v)
{
    return hn::PromoteTo(D(), hn::DemoteTo(DF(), v));
}

HWY_INLINE V loadFloats(const float* p)
{
    return hn::PromoteTo(D(), hn::Load(DF(), p));
}

HWY_INLINE void storeFloats(V v, float* p)
{
    hn::Store(hn::DemoteTo(DF(), v), DF(), p);
}

// Stores only the lanes whose voices sound; the others keep their state.
HWY_INLINE void storeLive(M live, V v, double* p)
{
    hn::Store(hn::IfThenElse(live, v, hn::Load(D(), p)), D(), p);
}

HWY_INLINE void storeLiveFloats(M live, V v, float* p)
{
    storeFloats(hn::IfThenElse(live, v, loadFloats(p)), p);
}

// The integer a value made by adding the shifter holds (|n| < 2^51).
HWY_INLINE VI shiftedInteger(V shifted)
{
    return hn::Sub(hn::BitCast(DI(), shifted), hn::BitCast(DI(), k(shifter)));
}

// min(max(x, low), high), as the scalar clamp.
HWY_INLINE V clampTo(V x, double low, double high)
{
    return hn::Min(hn::Max(x, k(low)), k(high));
}

// dsp::exp2Fast: 2^(n / 64) from the table and the exponent bits, 2^r by its series.
HWY_INLINE V exp2Fast(V x)
{
    const V x64 = hn::Mul(x, k(64.0));
    const V shifted = hn::Add(x64, k(shifter));
    const V n = hn::Sub(shifted, k(shifter));
    const V y = hn::Mul(hn::Sub(x64, n), k(0.6931471805599453094 / 64.0));
    const VI whole = shiftedInteger(shifted);
    const V y2 = hn::Mul(y, y);
    const V high = hn::Add(k(1.0 / 24.0), hn::Mul(y, k(1.0 / 120.0)));
    const V low = hn::Add(k(0.5), hn::Mul(y, k(1.0 / 6.0)));
    const V p = hn::Add(hn::Add(k(1.0), y), hn::Mul(y2, hn::Add(low, hn::Mul(y2, high))));
    const VI bits = hn::ShiftLeft<52>(hn::Add(hn::ShiftRight<6>(whole), hn::Set(DI(), 1023)));
    const V steps = hn::GatherIndex(D(), dsp::tables::exp2Steps, hn::And(whole, hn::Set(DI(), 63)));
    V result = hn::Mul(hn::Mul(steps, p), hn::BitCast(D(), bits));
    const M inRange = hn::Lt(hn::Abs(x), k(1000.0));
    if (HWY_UNLIKELY(!hn::AllTrue(D(), inRange)))
    {
        // Far outside the audio range (or NaN) the library does it, as in the scalar form.
        HWY_ALIGN double in[LaneFrame::lanes], out[LaneFrame::lanes];
        hn::Store(x, D(), in);
        hn::Store(result, D(), out);
        for (size_t i = 0; i < hn::Lanes(D()); ++i)
            if (!(std::fabs(in[i]) < 1000.0))
                out[i] = std::exp2(in[i]);
        result = hn::Load(D(), out);
    }
    return result;
}

// dsp::sinTwoPi for t in [-1/512, 2): the nearest 1/256 of a turn from the table, the rest by series.
HWY_INLINE V sinTwoPi(V t)
{
    const V steps = hn::Floor(hn::Add(hn::Mul(t, k(256.0)), k(0.5))); // non-negative: floor = truncation
    const V b = hn::Sub(t, hn::Mul(steps, k(1.0 / 256.0)));
    const V x = hn::Mul(k(twoPi), b);
    const V x2 = hn::Mul(x, x);
    const V x4 = hn::Mul(x2, x2);
    const V sinB = hn::Sub(x, hn::Mul(hn::Mul(x, x2), hn::Sub(k(1.0 / 6.0), hn::Mul(x2, k(1.0 / 120.0)))));
    const V cosB = hn::Add(hn::Sub(k(1.0), hn::Mul(k(0.5), x2)),
                           hn::Mul(x4, hn::Sub(k(1.0 / 24.0), hn::Mul(x2, k(1.0 / 720.0)))));
    const VI index = shiftedInteger(hn::Add(steps, k(shifter)));
    const VI mask = hn::Set(DI(), 255);
    const V sinA = hn::GatherIndex(D(), dsp::tables::sineSteps, hn::And(index, mask));
    const V cosA = hn::GatherIndex(D(), dsp::tables::sineSteps, hn::And(hn::Add(index, hn::Set(DI(), 64)), mask));
    return hn::Add(hn::Mul(sinA, cosB), hn::Mul(cosA, sinB));
}

// dsp::tanPi for u in [0, 1/2).
HWY_INLINE V tanPi(V u)
{
    const V half = hn::Mul(k(0.5), u);
    return hn::Div(sinTwoPi(half), sinTwoPi(hn::Add(half, k(0.25))));
}

// dsp::tanhFast: 1 - 2 / (e^(2|x|) + 1), and 1 from |x| = 20 on.
HWY_INLINE V tanhFast(V x)
{
    const V a = hn::Abs(x);
    const M saturated = hn::Ge(a, k(20.0));
    const V e = exp2Fast(hn::IfThenZeroElse(saturated, hn::Mul(k(2.0 * 1.4426950408889634074), a)));
    const V t = hn::IfThenElse(saturated, k(1.0), hn::Sub(k(1.0), hn::Div(k(2.0), hn::Add(e, k(1.0)))));
    return hn::IfThenElse(hn::Lt(x, k(0.0)), hn::Neg(t), t);
}

// The scalar wrapPhase: one subtraction for a phase that advanced less than a cycle, else x - floor(x).
HWY_INLINE V wrapPhase(V x)
{
    const M unit = hn::And(hn::Ge(x, k(0.0)), hn::Lt(x, k(1.0)));
    const M next = hn::And(hn::Ge(x, k(1.0)), hn::Lt(x, k(2.0)));
    V result = hn::IfThenElse(unit, x, hn::Sub(x, k(1.0)));
    const M other = hn::Not(hn::Or(unit, next));
    if (HWY_UNLIKELY(!hn::AllFalse(D(), other)))
        result = hn::IfThenElse(other, hn::Sub(x, hn::Floor(x)), result);
    return result;
}

// dsp::blep: the polynomial step correction, zero away from the discontinuity.
HWY_INLINE V blep(V t, V dt)
{
    const M rising = hn::Lt(t, dt);
    const M falling = hn::Gt(t, hn::Sub(k(1.0), dt));
    if (hn::AllFalse(D(), hn::Or(rising, falling)))
        return k(0.0);
    const V x = hn::Div(t, dt);
    const V before = hn::Sub(hn::Sub(hn::Mul(k(2.0), x), hn::Mul(x, x)), k(1.0));
    const V xh = hn::Div(hn::Sub(t, k(1.0)), dt);
    const V after = hn::Add(hn::Add(hn::Mul(xh, xh), hn::Mul(k(2.0), xh)), k(1.0));
    return hn::IfThenElse(rising, before, hn::IfThenElseZero(falling, after));
}

// dsp::triangleHarmonics: how many odd harmonics k = 1, 3, ..., 19 stay below 0.45 cycles.
HWY_INLINE V triangleHarmonics(V dt)
{
    V count = k(0.0);
    for (int h = 1; h <= 10; ++h)
        count = hn::Add(count, hn::IfThenElseZero(hn::Lt(hn::Mul(k(2.0 * h - 1.0), dt), k(0.45)), k(1.0)));
    return count;
}

// The triangle's series coefficients for each lane's harmonic count. Below about 1.1 kHz (4.5 kHz
// oversampled at 48 kHz) every lane has all ten harmonics and the coefficients are constants.
struct TriangleRow
{
    bool full;
    V c[10];
};

HWY_INLINE void triangleRow(V dt, TriangleRow& row)
{
    row.full = hn::AllTrue(D(), hn::Lt(hn::Mul(k(19.0), dt), k(0.45)));
    if (row.full)
        return;
    // Lanes with no harmonic at all use row 0; their triangle is replaced by the sine part.
    const V firstRow = hn::Mul(hn::Max(hn::Sub(triangleHarmonics(dt), k(1.0)), k(0.0)), k(10.0));
    const VI first = shiftedInteger(hn::Add(firstRow, k(shifter)));
    for (int j = 0; j < 10; ++j)
        row.c[j] = hn::GatherIndex(D(), &dsp::tables::triangleSeries[0][0], hn::Add(first, hn::Set(DI(), j)));
}

// dsp::triangleFromSine with the coefficients of each lane's harmonic count.
HWY_INLINE V triangleFromSine(V s1, const TriangleRow& row)
{
    const V y = hn::Sub(k(1.0), hn::Mul(hn::Mul(k(2.0), s1), s1));
    V p;
    if (row.full)
    {
        const double* c = dsp::tables::triangleSeries[9];
        p = k(c[9]);
        for (int j = 8; j >= 0; --j)
            p = hn::Add(hn::Mul(p, y), k(c[j]));
    }
    else
    {
        p = row.c[9];
        for (int j = 8; j >= 0; --j)
            p = hn::Add(hn::Mul(p, y), row.c[j]);
    }
    return hn::Mul(hn::Mul(s1, p), k(0.8105694691387022));
}

// dsp::oscillator for a wave known at compile time. `shaped` says whether any lane has a shape
// other than 0 (the terms with weight 0 are then skipped for all). A step width `blepDt` of 0 leaves
// the steps uncorrected: dsp::naiveOscillator. `Naive` says so at compile time, and leaves out the
// corrections' tests, which then find nothing and add exactly 0.
template <int Wave, bool Naive = false>
HWY_INLINE V oscillator(V t, V dt, V blepDt, V shape, bool shaped, const TriangleRow& row)
{
    if (Wave == 0)
    {
        V saw = hn::Sub(hn::Mul(k(2.0), t), k(1.0));
        if constexpr (!Naive)
            saw = hn::Sub(saw, blep(t, blepDt));
        if (!shaped)
            return saw;
        const V mixed = hn::Add(hn::Mul(hn::Sub(k(1.0), shape), saw), hn::Mul(shape, sinTwoPi(t)));
        return hn::IfThenElse(hn::Eq(shape, k(0.0)), saw, mixed);
    }
    if (Wave == 1)
    {
        const V s1 = sinTwoPi(t);
        const V tri = triangleFromSine(s1, row);
        V result = tri;
        if (shaped)
            result = hn::IfThenElse(hn::Eq(shape, k(0.0)), tri,
                                    hn::Add(hn::Mul(hn::Sub(k(1.0), shape), tri), hn::Mul(shape, s1)));
        // No harmonic below 0.45 cycles: only the sine part remains.
        return hn::IfThenElse(hn::Ge(dt, k(0.45)), hn::Mul(shape, s1), result);
    }
    const V width = hn::Sub(k(0.5), hn::Mul(k(0.45), shape));
    const V naive = hn::IfThenElse(hn::Lt(t, width), k(1.0), k(-1.0));
    if constexpr (Naive)
        return naive;
    V t2 = hn::Add(hn::Sub(t, width), k(1.0));
    t2 = hn::IfThenElse(hn::Ge(t2, k(1.0)), hn::Sub(t2, k(1.0)), t2);
    return hn::Sub(hn::Add(naive, blep(t, blepDt)), blep(t2, blepDt));
}

// The oscillator of a wave chosen per sample (the same for every lane): a well-predicted branch, and
// one kernel per instruction set instead of one per wave combination keeps the build short.
HWY_INLINE V oscillatorOf(int wave, V t, V dt, V blepDt, V shape, bool shaped, const TriangleRow& row)
{
    if (wave == 0)
        return oscillator<0>(t, dt, blepDt, shape, shaped, row);
    if (wave == 1)
        return oscillator<1>(t, dt, blepDt, shape, shaped, row);
    return oscillator<2>(t, dt, blepDt, shape, shaped, row);
}

// The scalar advanceEnvelope as selects over the five stages.
HWY_INLINE void advanceEnvelope(M live, V& stage, V& level, V releaseStep, double attackInc, double decayInc,
                                float sustain)
{
    const V s = k(sustain);
    // Held notes spend most of their time in the sustain stage, where the level is the setting.
    if (hn::AllTrue(D(), hn::Or(hn::Eq(stage, k(3.0)), hn::Not(live))))
    {
        level = s;
        return;
    }
    const V attack = toFloat(hn::Add(level, k(attackInc)));
    const M attackDone = hn::Ge(attack, k(1.0));
    const V decay = toFloat(hn::Sub(level, k(decayInc)));
    const M decayDone = hn::Le(decay, s);
    const V release = toFloat(hn::Sub(level, releaseStep));
    const M releaseDone = hn::Le(release, k(0.0));

    const M in1 = hn::Eq(stage, k(1.0)), in2 = hn::Eq(stage, k(2.0));
    const M in3 = hn::Eq(stage, k(3.0)), in4 = hn::Eq(stage, k(4.0));
    V newLevel = hn::IfThenZeroElse(releaseDone, release);
    newLevel = hn::IfThenElse(in4, newLevel, k(0.0));
    newLevel = hn::IfThenElse(in3, s, newLevel);
    newLevel = hn::IfThenElse(in2, hn::IfThenElse(decayDone, s, decay), newLevel);
    newLevel = hn::IfThenElse(in1, hn::IfThenElse(attackDone, k(1.0), attack), newLevel);

    V newStage = stage;
    newStage = hn::IfThenElse(hn::And(in4, releaseDone), k(0.0), newStage);
    newStage = hn::IfThenElse(hn::And(in2, decayDone), k(3.0), newStage);
    newStage = hn::IfThenElse(hn::And(in1, attackDone), k(2.0), newStage);
    level = newLevel;
    stage = newStage;
}

HWY_INLINE V lfoShape(int wave, V p)
{
    if (wave == 0)
        return hn::Sub(hn::Mul(k(2.0), p), k(1.0));
    if (wave == 1)
        return hn::Sub(k(1.0), hn::Mul(k(4.0), hn::Abs(hn::Sub(p, k(0.5)))));
    return hn::IfThenElse(hn::Lt(p, k(0.5)), k(1.0), k(-1.0));
}

// One trapezoidal SVF stage on state (a, b); returns the low-pass output rounded to float.
HWY_INLINE V svfStage(V& a, V& b, V in, V g, V h)
{
    const V bp = hn::Mul(hn::Add(a, hn::Mul(g, hn::Sub(in, b))), h);
    const V lp = hn::Add(b, hn::Mul(g, bp));
    a = hn::Sub(hn::Mul(k(2.0), bp), a);
    b = hn::Sub(hn::Mul(k(2.0), lp), b);
    return toFloat(lp);
}

// A per-lane library exponential, recomputed only for the lanes whose exponent changed.
HWY_INLINE V cachedExp2(V exponent, V& key, V& value)
{
    if (!hn::AllTrue(D(), hn::Eq(exponent, key)))
    {
        HWY_ALIGN double e[LaneFrame::lanes], keys[LaneFrame::lanes], values[LaneFrame::lanes];
        hn::Store(exponent, D(), e);
        hn::Store(key, D(), keys);
        hn::Store(value, D(), values);
        for (size_t i = 0; i < hn::Lanes(D()); ++i)
            if (!(e[i] == keys[i]))
            {
                keys[i] = e[i];
                values[i] = std::exp2(e[i]);
            }
        key = hn::Load(D(), keys);
        value = hn::Load(D(), values);
    }
    return value;
}

// One step of the voice mode's level toward its target, in single precision.
HWY_INLINE V smoothLevel(V level, V target, float coef)
{
    const V moved = toFloat(hn::Add(level, toFloat(hn::Mul(toFloat(hn::Sub(target, level)), k(coef)))));
    const M arrived = hn::Lt(hn::Abs(toFloat(hn::Sub(target, moved))), k((double) 1e-9f));
    return hn::IfThenElse(hn::Eq(level, target), level, hn::IfThenElse(arrived, target, moved));
}

// One group of lanes (as wide as the vectors) while it renders: its inputs, its state and its derived
// values, held in registers for a whole run of samples and written back at the end. Lanes whose voices
// do not sound compute on throwaway values: no lane's result depends on another's, and their state is
// not written back.
struct Group
{
    VoiceLanes* lanes; // for the high-quality oscillators' corrections, which stay in memory
    size_t at;         // the group's first lane
    int stepAt;        // the corrections' ring slot of this sample
    M live;
    V ampStep, egStep, velocity, note, detune, channelBend, cutoffShift, levelTarget;
    V ampStage, ampLevel, egStage, egLevel, lfoPhase, phase1, phase2, svf1a, svf1b, svf2a, svf2b, dcLevel, modeLevel;
    V semis, pitchHz, tune2Exp, tune2, cutoffOct, cutoffFactor, filterHz, filterK, filterG, filterH;
};

HWY_INLINE void loadGroup(VoiceLanes& l, const LaneFrame& f, size_t at, Group& g)
{
    g.lanes = &l;
    g.at = at;
    g.stepAt = l.stepAt;
    g.live = hn::Eq(hn::Load(D(), f.sounding + at), k(1.0));
    g.ampStep = loadFloats(l.ampStep + at);
    g.egStep = loadFloats(l.egStep + at);
    g.velocity = loadFloats(l.velocity + at);
    g.note = hn::Load(D(), f.note + at);
    g.detune = hn::Load(D(), f.detune + at);
    g.channelBend = hn::Load(D(), f.channelBend + at);
    g.cutoffShift = hn::Load(D(), f.cutoffShift + at);
    g.levelTarget = loadFloats(f.levelTarget + at);
    g.ampStage = hn::Load(D(), f.ampStage + at);
    g.ampLevel = loadFloats(l.ampLevel + at);
    g.egStage = hn::Load(D(), f.egStage + at);
    g.egLevel = loadFloats(l.egLevel + at);
    g.lfoPhase = hn::Load(D(), l.lfoPhase + at);
    g.phase1 = hn::Load(D(), l.phase1 + at);
    g.phase2 = hn::Load(D(), l.phase2 + at);
    g.svf1a = hn::Load(D(), l.svf1a + at);
    g.svf1b = hn::Load(D(), l.svf1b + at);
    g.svf2a = hn::Load(D(), l.svf2a + at);
    g.svf2b = hn::Load(D(), l.svf2b + at);
    g.dcLevel = hn::Load(D(), l.dcLevel + at);
    g.modeLevel = loadFloats(l.modeLevel + at);
    g.semis = hn::Load(D(), l.semis + at);
    g.pitchHz = hn::Load(D(), l.pitchHz + at);
    g.tune2Exp = hn::Load(D(), l.tune2Exp + at);
    g.tune2 = hn::Load(D(), l.tune2 + at);
    g.cutoffOct = hn::Load(D(), l.cutoffOct + at);
    g.cutoffFactor = hn::Load(D(), l.cutoffFactor + at);
    g.filterHz = hn::Load(D(), l.filterHz + at);
    g.filterK = hn::Load(D(), l.filterK + at);
    g.filterG = hn::Load(D(), l.filterG + at);
    g.filterH = hn::Load(D(), l.filterH + at);
}

// Writes back the state of the lanes that sound, and every lane's derived values (each is still the
// value of its key).
HWY_INLINE void saveGroup(const Group& g, VoiceLanes& l, LaneFrame& f, size_t at)
{
    storeLive(g.live, g.ampStage, f.ampStage + at);
    storeLiveFloats(g.live, g.ampLevel, l.ampLevel + at);
    storeLive(g.live, g.egStage, f.egStage + at);
    storeLiveFloats(g.live, g.egLevel, l.egLevel + at);
    storeLive(g.live, g.lfoPhase, l.lfoPhase + at);
    storeLive(g.live, g.phase1, l.phase1 + at);
    storeLive(g.live, g.phase2, l.phase2 + at);
    storeLive(g.live, g.svf1a, l.svf1a + at);
    storeLive(g.live, g.svf1b, l.svf1b + at);
    storeLive(g.live, g.svf2a, l.svf2a + at);
    storeLive(g.live, g.svf2b, l.svf2b + at);
    storeLive(g.live, g.dcLevel, l.dcLevel + at);
    storeLiveFloats(g.live, g.modeLevel, l.modeLevel + at);
    hn::Store(g.semis, D(), l.semis + at);
    hn::Store(g.pitchHz, D(), l.pitchHz + at);
    hn::Store(g.tune2Exp, D(), l.tune2Exp + at);
    hn::Store(g.tune2, D(), l.tune2 + at);
    hn::Store(g.cutoffOct, D(), l.cutoffOct + at);
    hn::Store(g.cutoffFactor, D(), l.cutoffFactor + at);
    hn::Store(g.filterHz, D(), l.filterHz + at);
    hn::Store(g.filterK, D(), l.filterK + at);
    hn::Store(g.filterG, D(), l.filterG + at);
    hn::Store(g.filterH, D(), l.filterH + at);
}

// VCO 2's next phase, `advanced` without sync: with it, where VCO 1 wrapped (u, its phase before the wrap,
// reached 1), VCO 2 restarts at the sub-step position of that wrap.
HWY_INLINE V nextPhase2(bool sync, V u, V inc1, V inc2, V advanced)
{
    if (!sync)
        return advanced;
    const M wrapped = hn::Ge(u, k(1.0));
    return hn::AllFalse(D(), wrapped) ? advanced
                                      : hn::IfThenElse(wrapped, hn::Div(hn::Mul(inc2, hn::Sub(u, k(1.0))), inc1), advanced);
}

// The high-quality mixer output: this sample's uncorrected one joins its corrections stepLatency
// samples on, and the sum gathered for this sample is what is heard (the scalar renderScalar's).
HWY_INLINE V delayCorrected(Group& g, V mixed)
{
    double* later = g.lanes->stepCorrection[(g.stepAt + dsp::tables::stepLatency) & (VoiceLanes::stepRing - 1)] + g.at;
    double* due = g.lanes->stepCorrection[g.stepAt] + g.at;
    hn::Store(hn::Add(hn::Load(D(), later), hn::IfThenElseZero(g.live, mixed)), D(), later);
    const V heard = hn::Load(D(), due);
    hn::Store(k(0.0), D(), due);
    g.stepAt = (g.stepAt + 1) & (VoiceLanes::stepRing - 1);
    return heard;
}

// The high-quality form of one sample's oscillators (the scalar stepUncorrected): the waveforms without
// corrections, VoiceLanes::correctSteps for the lanes that may meet a discontinuity before the next
// sample, then the same phase updates.
HWY_INLINE void stepUncorrected(Group& g, const LaneShared& f, int wave1, int wave2, V inc1, V base2, V shape1,
                                V shape2, bool shaped1, bool shaped2, const TriangleRow& row1, TriangleRow& row2,
                                V noiseSample, V& phase1, V& phase2, V& acc)
{
    const V o1 = oscillatorOf(wave1, phase1, inc1, k(0.0), shape1, shaped1, row1);
    // VCO 1 where it stands halfway to the next sample bends VCO 2 (the scalar stepUncorrected).
    V bent = base2;
    if (f.crossOctaves != 0.0)
    {
        const V ahead = oscillatorOf(wave1, wrapPhase(hn::Add(phase1, hn::Mul(k(0.5), inc1))), inc1, k(0.0), shape1,
                                     shaped1, row1);
        bent = hn::Mul(base2, exp2Fast(hn::Mul(k(f.crossOctaves), ahead)));
    }
    const V inc2 = clampTo(bent, 1e-9, 0.45);
    if (wave2 == 1)
        triangleRow(inc2, row2);
    const V o2 = oscillatorOf(wave2, phase2, inc2, k(0.0), shape2, shaped2, row2);
    acc = hn::Add(acc, hn::Add(hn::Mul(k(f.level1), o1), hn::Mul(k(f.level2), f.ring ? hn::Mul(o1, o2) : o2)));
    const V u = hn::Add(phase1, inc1);
    const V advanced = hn::Add(phase2, inc2);
    M may = hn::Or(hn::Ge(u, k(1.0)), hn::Ge(advanced, k(1.0)));
    if (wave1 == 2)
    {
        const V width = hn::Sub(k(0.5), hn::Mul(k(0.45), shape1));
        may = hn::Or(may, hn::And(hn::Lt(phase1, width), hn::Ge(u, width)));
    }
    if (wave2 == 2)
    {
        const V width = hn::Sub(k(0.5), hn::Mul(k(0.45), shape2));
        may = hn::Or(may, hn::And(hn::Lt(phase2, width), hn::Ge(advanced, width)));
    }
    may = hn::And(may, g.live);
    if (HWY_UNLIKELY(!hn::AllFalse(D(), may)))
    {
        HWY_ALIGN double t1[LaneFrame::lanes], i1[LaneFrame::lanes], t2[LaneFrame::lanes], i2[LaneFrame::lanes];
        HWY_ALIGN double s1[LaneFrame::lanes], s2[LaneFrame::lanes], noise[LaneFrame::lanes];
        HWY_ALIGN double flagged[LaneFrame::lanes], b2[LaneFrame::lanes];
        hn::Store(phase1, D(), t1);
        hn::Store(inc1, D(), i1);
        hn::Store(phase2, D(), t2);
        hn::Store(inc2, D(), i2);
        hn::Store(base2, D(), b2);
        hn::Store(shape1, D(), s1);
        hn::Store(shape2, D(), s2);
        hn::Store(hn::Mul(k(f.noise), noiseSample), D(), noise);
        hn::Store(hn::IfThenElseZero(may, k(1.0)), D(), flagged);
        HWY_ALIGN double course[LaneFrame::lanes] = {};
        for (size_t i = 0; i < hn::Lanes(D()); ++i)
            if (flagged[i] != 0.0)
                course[i] = g.lanes->correctSteps(
                    (int) (g.at + i), f, { t1[i], i1[i], t2[i], i2[i], b2[i], s1[i], s2[i], noise[i] }, g.stepAt);
        if (f.crossOctaves != 0.0)
        {
            // VCO 2 changed speed where VCO 1 jumped.
            phase1 = wrapPhase(u);
            phase2 = hn::IfThenElse(may, hn::Load(D(), course), wrapPhase(advanced));
            return;
        }
    }
    phase1 = wrapPhase(u);
    phase2 = nextPhase2(f.sync, u, inc1, inc2, wrapPhase(advanced));
}

// One sample of a group: the shared LFO value and each lane's noise sample are this sample's, the rest
// of the frame holds. One form per oscillator quality, so that neither carries the other's work. Returns each lane's output, 0 for lanes that do not sound;
// in the high quality, each lane's offset in it goes to `offset`.
template <bool HighQuality>
HWY_INLINE V stepGroup(Group& g, const LaneShared& f, double sharedLfo, V noiseSample, V& offset)
{
    const int wave1 = f.wave1 == 0 ? 0 : (f.wave1 == 1 ? 1 : 2);
    const int wave2 = f.wave2 == 0 ? 0 : (f.wave2 == 1 ? 1 : 2);

    // Envelopes: the amplifier, then the EG.
    advanceEnvelope(g.live, g.ampStage, g.ampLevel, g.ampStep, f.ampAttackInc, f.ampDecayInc, f.ampSustain);
    advanceEnvelope(g.live, g.egStage, g.egLevel, g.egStep, f.egAttackInc, f.egDecayInc, f.egSustain);
    const V eg = g.egLevel;

    // LFO: shared phase, or the voice's own phase when the EG drives its rate.
    V lfo;
    if (f.lfoEgMod == 1)
    {
        HWY_ALIGN double speed[LaneFrame::lanes];
        hn::Store(hn::Mul(k(4.0), eg), D(), speed);
        for (size_t i = 0; i < hn::Lanes(D()); ++i)
            speed[i] = std::exp2(speed[i]);
        const V rateHz = clampTo(hn::Mul(k(f.lfoRate), hn::Load(D(), speed)), lfoLowestHz, lfoHighestHz);
        g.lfoPhase = wrapPhase(hn::Add(g.lfoPhase, hn::Mul(rateHz, k(f.inverseRate))));
        lfo = hn::Mul(lfoShape(f.lfoWave, g.lfoPhase), k(f.lfoDepth));
    }
    else
    {
        lfo = k(sharedLfo);
        if (f.lfoEgMod == 2)
            lfo = hn::Mul(lfo, eg);
    }

    V shape1 = k(f.shape1), shape2 = k(f.shape2);
    bool shaped1 = f.shape1 != 0.0, shaped2 = f.shape2 != 0.0;
    if (f.lfoTarget == 1)
    {
        const V moved = hn::Mul(k(0.25), lfo);
        shape1 = toFloat(clampTo(hn::Add(k(f.rawShape1), moved), 0.0, 1.0));
        shape2 = toFloat(clampTo(hn::Add(k(f.rawShape2), moved), 0.0, 1.0));
        shaped1 = shaped2 = true;
    }

    // Pitch.
    V semis = hn::Add(hn::Sub(g.note, k(69.0)), g.detune);
    semis = hn::Add(hn::Add(semis, g.channelBend), k(f.bendSmooth));
    semis = hn::Add(semis, f.lfoTarget == 2 ? hn::Mul(k(3.0), lfo) : k(0.0));
    if (!hn::AllTrue(D(), hn::Eq(semis, g.semis)))
    {
        g.pitchHz = hn::Mul(k(440.0), exp2Fast(hn::Mul(semis, k(twelfth))));
        g.semis = semis;
    }
    const V pitchHz = g.pitchHz;
    const V inc1 = clampTo(hn::Mul(pitchHz, k(f.inc1Scale)), 1e-9, 0.45);
    V base2;
    if (f.sharedTune2)
        base2 = hn::Mul(pitchHz, k(f.base2Scale));
    else
    {
        const V exponent =
            hn::Add(hn::Mul(hn::Add(k(f.tune2Smooth), hn::Mul(eg, k(f.pitchEgSmooth))), k(twelfth)), k(f.octave2));
        base2 = hn::Mul(hn::Mul(pitchHz, cachedExp2(exponent, g.tune2Exp, g.tune2)), k(f.inverseEvalRate));
    }
    TriangleRow row1, row2; // read only for the triangle wave
    row1.full = row2.full = true;
    if (wave1 == 1)
        triangleRow(inc1, row1);

    // Oscillators, oversample evaluations.
    V phase1 = g.phase1, phase2 = g.phase2;
    V acc = k(0.0);
    const V level1 = k(f.level1), level2 = k(f.level2);
    if constexpr (HighQuality)
        stepUncorrected(g, f, wave1, wave2, inc1, base2, shape1, shape2, shaped1, shaped2, row1, row2, noiseSample,
                        phase1, phase2, acc);
    for (int step = 0; step < (HighQuality ? 0 : f.oversample); ++step)
    {
        const V o1 = toFloat(oscillatorOf(wave1, phase1, inc1, inc1, shape1, shaped1, row1));
        // Cross modulation bends VCO 2 even below the oversampling threshold; at exactly 0 it is 2^0.
        const V bent = f.crossOctaves != 0.0 ? hn::Mul(base2, exp2Fast(hn::Mul(k(f.crossOctaves), o1))) : base2;
        const V inc2 = clampTo(bent, 1e-9, 0.45);
        if (wave2 == 1)
            triangleRow(inc2, row2);
        const V o2 = toFloat(oscillatorOf(wave2, phase2, inc2, inc2, shape2, shaped2, row2));
        acc = hn::Add(acc, hn::Add(hn::Mul(level1, o1), hn::Mul(level2, f.ring ? hn::Mul(o1, o2) : o2)));
        const V u = hn::Add(phase1, inc1);
        phase1 = wrapPhase(u);
        phase2 = nextPhase2(f.sync, u, inc1, inc2, wrapPhase(hn::Add(phase2, inc2)));
    }
    g.phase1 = phase1;
    g.phase2 = phase2;

    // Mixer: the average of the evaluations plus noise, softly saturated.
    if (f.oversample != 1)
        acc = hn::Mul(acc, k(0.25));
    if (f.noise != 0.0f)
        acc = hn::Add(acc, hn::Mul(k(f.noise), noiseSample));
    V mixed = tanhFast(hn::Mul(k(1.2), acc));
    if constexpr (HighQuality)
        mixed = delayCorrected(g, mixed);

    // Cutoff and filter coefficients, recomputed only when a lane's cutoff or the damping moved.
    V oct = hn::Add(toFloat(hn::Mul(eg, k(f.egAmount))), f.lfoTarget == 0 ? lfo : k(0.0));
    oct = hn::Add(oct, hn::Mul(k(f.keyTrackOctaves), hn::Sub(g.note, k(60.0))));
    oct = hn::Add(oct, hn::Mul(k(f.velocityOctaves), hn::Sub(g.velocity, k(0.5))));
    oct = hn::Add(oct, g.cutoffShift);
    if (!hn::AllTrue(D(), hn::Eq(oct, g.cutoffOct)))
    {
        g.cutoffFactor = exp2Fast(oct);
        g.cutoffOct = oct;
    }
    const V fc = hn::Mul(k(f.cutoffSmooth), g.cutoffFactor);
    const V hz = hn::IfThenElse(hn::Lt(fc, k(20.0)), k(20.0), hn::Min(fc, k(f.maxFilterHz)));
    if (!hn::AllTrue(D(), hn::And(hn::Eq(hz, g.filterHz), hn::Eq(k(f.damping), g.filterK))))
    {
        g.filterG = tanPi(hn::Mul(hz, k(f.inverseRate)));
        g.filterH = hn::Div(k(1.0), hn::Add(k(1.0), hn::Mul(g.filterG, hn::Add(g.filterG, k(f.damping)))));
        g.filterHz = hz;
        g.filterK = k(f.damping);
    }

    V filtered = svfStage(g.svf1a, g.svf1b, mixed, g.filterG, g.filterH);
    if (f.fourPole)
        filtered = svfStage(g.svf2a, g.svf2b, filtered, g.filterG, g.filterH);

    // Level smoothing toward the mode's level, then the amplifier.
    g.modeLevel = smoothLevel(g.modeLevel, g.levelTarget, f.modeLevelCoef);
    const V velocityGain = toFloat(hn::Add(k((double) 0.3f), toFloat(hn::Mul(k((double) 0.7f), g.velocity))));
    // The high-quality oscillators' held attack starts below zero (Engine::holdAttackForTheOscillators).
    const V amp = HighQuality ? hn::Max(g.ampLevel, k(0.0)) : g.ampLevel;
    const V gain = toFloat(hn::Mul(g.modeLevel, amp));
    V out = toFloat(hn::Mul(gain, filtered));
    out = toFloat(hn::Mul(toFloat(hn::Mul(out, velocityGain)), k((double) 0.22f)));
    if constexpr (HighQuality)
    {
        g.dcLevel = hn::Add(g.dcLevel, hn::Mul(k(f.dcCoef), hn::Sub(filtered, g.dcLevel)));
        V o = toFloat(hn::Mul(gain, toFloat(g.dcLevel)));
        o = toFloat(hn::Mul(toFloat(hn::Mul(o, velocityGain)), k((double) 0.22f)));
        offset = hn::IfThenElseZero(g.live, o);
    }
    return hn::IfThenElseZero(g.live, out);
}

// Whether the frame leaves a group's pitch, filter and shapes fixed for a whole run: one oscillator
// evaluation without modulation between them, and an LFO that moves nothing the lanes compute (no
// target, or no depth: then its value is a signed zero, which changes no sum it enters).
HWY_INLINE bool frameCanCruise(const LaneShared& f)
{
    const bool lfoIdle = f.lfoDepth == 0.0f || (f.lfoTarget != 0 && f.lfoTarget != 2);
    // The high-quality oscillators evaluate once per sample even with sync or ring; the cruise has neither.
    return f.oversample == 1 && !f.sync && !f.ring && f.crossOctaves == 0.0 && f.lfoEgMod != 1 && f.lfoTarget != 1
           && lfoIdle && f.sharedTune2;
}

// Whether, after a sample of stepGroup, every sounding lane holds both envelopes at their sustain and
// its level where the smoothing leaves it: at the mode's level, or a step short of it that rounds
// back to itself in single precision. Then nothing but the oscillators, the mixer and the filter
// state moves.
HWY_INLINE bool groupCanCruise(const Group& g, const LaneShared& f)
{
    const M held = hn::And(hn::Eq(g.ampStage, k(3.0)), hn::Eq(g.egStage, k(3.0)));
    if (!hn::AllTrue(D(), hn::Or(hn::Not(g.live), held)))
        return false; // the common answer while envelopes move: decided before the costlier tests
    const M levelHeld = hn::Eq(smoothLevel(g.modeLevel, g.levelTarget, f.modeLevelCoef), g.modeLevel);
    // Phases inside a cycle, which the increments (at most 0.45) keep there with one subtraction.
    const M phases = hn::And(hn::And(hn::Ge(g.phase1, k(0.0)), hn::Lt(g.phase1, k(1.0))),
                             hn::And(hn::Ge(g.phase2, k(0.0)), hn::Lt(g.phase2, k(1.0))));
    return hn::AllTrue(D(), hn::Or(hn::Not(g.live), hn::And(hn::And(held, levelHeld), phases)));
}

// stepGroup for a group that can cruise, with what then holds worked out once: the same arithmetic.
struct Cruise
{
    V inc1, inc2, shape1, shape2, width1, width2, level1, level2, noise;
    VF gain, velocityGain; // single precision, as the scalar form's amplifier works
    hn::Mask<DF> liveFloats; // the group's live lanes among floats
    TriangleRow row1, row2;
    bool shaped1, shaped2;
    int wave1, wave2;
};

HWY_INLINE void beginCruise(const Group& g, const LaneShared& f, Cruise& c)
{
    c.wave1 = f.wave1 == 0 ? 0 : (f.wave1 == 1 ? 1 : 2);
    c.wave2 = f.wave2 == 0 ? 0 : (f.wave2 == 1 ? 1 : 2);
    c.inc1 = clampTo(hn::Mul(g.pitchHz, k(f.inc1Scale)), 1e-9, 0.45);
    c.inc2 = clampTo(hn::Mul(g.pitchHz, k(f.base2Scale)), 1e-9, 0.45);
    c.row1.full = c.row2.full = true;
    if (c.wave1 == 1)
        triangleRow(c.inc1, c.row1);
    if (c.wave2 == 1)
        triangleRow(c.inc2, c.row2);
    c.shape1 = k(f.shape1);
    c.shape2 = k(f.shape2);
    c.width1 = hn::Sub(k(0.5), hn::Mul(k(0.45), c.shape1));
    c.width2 = hn::Sub(k(0.5), hn::Mul(k(0.45), c.shape2));
    c.shaped1 = f.shape1 != 0.0;
    c.shaped2 = f.shape2 != 0.0;
    c.level1 = k(f.level1);
    c.level2 = k(f.level2);
    c.gain = hn::DemoteTo(DF(), hn::Mul(g.modeLevel, g.ampLevel));
    c.velocityGain = hn::DemoteTo(DF(), hn::Add(k((double) 0.3f), toFloat(hn::Mul(k((double) 0.7f), g.velocity))));
    c.liveFloats = hn::Eq(hn::DemoteTo(DF(), hn::IfThenElseZero(g.live, k(1.0))), hn::Set(DF(), 1.0f));
    c.noise = k(f.noise);
}

// wrapPhase for a phase in [0, 1) advanced by at most 0.45.
HWY_INLINE V wrapAdvanced(V x)
{
    return hn::IfThenElse(hn::Ge(x, k(1.0)), hn::Sub(x, k(1.0)), x);
}

// A cruising sample's filter and amplifier, and in the high quality the voice's offset in it.
template <bool HighQuality>
HWY_INLINE VF cruiseOutput(Group& g, const LaneShared& f, const Cruise& c, V mixed, VF& offset)
{
    V filtered = svfStage(g.svf1a, g.svf1b, mixed, g.filterG, g.filterH);
    if (f.fourPole)
        filtered = svfStage(g.svf2a, g.svf2b, filtered, g.filterG, g.filterH);
    // The amplifier in single precision: a product of two floats is exact in double, so rounding it
    // to float gives the float product, and no value goes to double and back between the steps.
    VF out = hn::Mul(c.gain, hn::DemoteTo(DF(), filtered)); // exact: the stage rounds to float
    out = hn::Mul(hn::Mul(out, c.velocityGain), hn::Set(DF(), 0.22f));
    if constexpr (HighQuality)
    {
        g.dcLevel = hn::Add(g.dcLevel, hn::Mul(k(f.dcCoef), hn::Sub(filtered, g.dcLevel)));
        VF o = hn::Mul(c.gain, hn::DemoteTo(DF(), g.dcLevel));
        o = hn::Mul(hn::Mul(o, c.velocityGain), hn::Set(DF(), 0.22f));
        offset = hn::IfThenElseZero(c.liveFloats, o);
    }
    return hn::IfThenElseZero(c.liveFloats, out);
}

// The mixer's outputs of m cruising samples into mixed (a vector each), with the quality and the waves
// known at compile time: one loop per kind, so that none carries another's tests. The same arithmetic
// as stepGroup's: in the high quality stepUncorrected's without sync, ring or cross modulation, up to
// the corrected mixer output. `noise` is the first sample's noise (a stride of LaneFrame::lanes), or
// null while there is none.
template <bool HighQuality, int Wave1, int Wave2>
HWY_NOINLINE void cruiseMixes(Group& g, const LaneShared& f, const Cruise& c, const double* noise, double* mixed, int m)
{
    const size_t width = hn::Lanes(D());
    const bool shaped1 = c.shaped1, shaped2 = c.shaped2;
    V phase1 = g.phase1, phase2 = g.phase2;
    int stepAt = g.stepAt;
    // In locals, which correctSteps cannot move as far as the compiler knows.
    VoiceLanes& lanes = *g.lanes;
    const size_t at = g.at;
    const M live = g.live;
    for (int j = 0; j < m; ++j)
    {
        const V noiseSample = noise != nullptr ? hn::LoadU(D(), noise + j * LaneFrame::lanes) : k(0.0);
        V acc;
        if constexpr (HighQuality)
        {
            const V o1 = oscillator<Wave1, true>(phase1, c.inc1, k(0.0), c.shape1, shaped1, c.row1);
            const V o2 = oscillator<Wave2, true>(phase2, c.inc2, k(0.0), c.shape2, shaped2, c.row2);
            acc = hn::Add(k(0.0), hn::Add(hn::Mul(c.level1, o1), hn::Mul(c.level2, o2)));
            const V u = hn::Add(phase1, c.inc1);
            const V advanced = hn::Add(phase2, c.inc2);
            M may = hn::Or(hn::Ge(u, k(1.0)), hn::Ge(advanced, k(1.0)));
            if constexpr (Wave1 == 2)
                may = hn::Or(may, hn::And(hn::Lt(phase1, c.width1), hn::Ge(u, c.width1)));
            if constexpr (Wave2 == 2)
                may = hn::Or(may, hn::And(hn::Lt(phase2, c.width2), hn::Ge(advanced, c.width2)));
            may = hn::And(may, live);
            if (HWY_UNLIKELY(!hn::AllFalse(D(), may)))
            {
                HWY_ALIGN double t1[LaneFrame::lanes], i1[LaneFrame::lanes], t2[LaneFrame::lanes], i2[LaneFrame::lanes];
                HWY_ALIGN double noises[LaneFrame::lanes], flagged[LaneFrame::lanes];
                hn::Store(phase1, D(), t1);
                hn::Store(c.inc1, D(), i1);
                hn::Store(phase2, D(), t2);
                hn::Store(c.inc2, D(), i2);
                hn::Store(hn::Mul(c.noise, noiseSample), D(), noises);
                hn::Store(hn::IfThenElseZero(may, k(1.0)), D(), flagged);
                for (size_t i = 0; i < width; ++i)
                    if (flagged[i] != 0.0)
                        lanes.correctSteps((int) (at + i), f,
                                           { t1[i], i1[i], t2[i], i2[i], i2[i], f.shape1, f.shape2, noises[i] }, stepAt);
            }
            phase1 = wrapAdvanced(u);
            phase2 = wrapAdvanced(advanced);
        }
        else
        {
            const V o1 = toFloat(oscillator<Wave1>(phase1, c.inc1, c.inc1, c.shape1, shaped1, c.row1));
            const V o2 = toFloat(oscillator<Wave2>(phase2, c.inc2, c.inc2, c.shape2, shaped2, c.row2));
            acc = hn::Add(k(0.0), hn::Add(hn::Mul(c.level1, o1), hn::Mul(c.level2, o2)));
            phase1 = wrapAdvanced(hn::Add(phase1, c.inc1));
            phase2 = wrapAdvanced(hn::Add(phase2, c.inc2));
        }
        if (noise != nullptr)
            acc = hn::Add(acc, hn::Mul(c.noise, noiseSample));
        V heard = tanhFast(hn::Mul(k(1.2), acc));
        if constexpr (HighQuality)
        {
            // delayCorrected's ring, its slot kept here for the stretch.
            double* later = lanes.stepCorrection[(stepAt + dsp::tables::stepLatency) & (VoiceLanes::stepRing - 1)] + at;
            double* due = lanes.stepCorrection[stepAt] + at;
            hn::Store(hn::Add(hn::Load(D(), later), hn::IfThenElseZero(live, heard)), D(), later);
            heard = hn::Load(D(), due);
            hn::Store(k(0.0), D(), due);
            stepAt = (stepAt + 1) & (VoiceLanes::stepRing - 1);
        }
        hn::Store(heard, D(), mixed + j * width);
    }
    g.phase1 = phase1;
    g.phase2 = phase2;
    g.stepAt = stepAt;
}

using CruiseMixes = void (*)(Group&, const LaneShared&, const Cruise&, const double*, double*, int);

template <bool HighQuality>
CruiseMixes cruiseMixesOf(int wave1, int wave2)
{
    static constexpr CruiseMixes kinds[3][3] = {
        { &cruiseMixes<HighQuality, 0, 0>, &cruiseMixes<HighQuality, 0, 1>, &cruiseMixes<HighQuality, 0, 2> },
        { &cruiseMixes<HighQuality, 1, 0>, &cruiseMixes<HighQuality, 1, 1>, &cruiseMixes<HighQuality, 1, 2> },
        { &cruiseMixes<HighQuality, 2, 0>, &cruiseMixes<HighQuality, 2, 1>, &cruiseMixes<HighQuality, 2, 2> } };
    return kinds[wave1][wave2];
}

void renderLanes(VoiceLanes& l, LaneFrame& f)
{
    for (size_t at = 0; at < (size_t) LaneFrame::lanes; at += hn::Lanes(D()))
    {
        if (hn::AllFalse(D(), hn::Eq(hn::Load(D(), f.sounding + at), k(1.0))))
        {
            storeFloats(k(0.0), f.out + at);
            storeFloats(k(0.0), f.offset + at);
            continue;
        }
        Group g;
        loadGroup(l, f, at, g);
        const V noiseSample = hn::Load(D(), f.noiseSample + at);
        V offset = k(0.0);
        storeFloats(f.highQuality ? stepGroup<true>(g, f, f.sharedLfo, noiseSample, offset)
                                  : stepGroup<false>(g, f, f.sharedLfo, noiseSample, offset),
                    f.out + at);
        storeFloats(offset, f.offset + at);
        saveGroup(g, l, f, at);
    }
    // Every group read the same slot; the ring moves on once per sample, as in the scalar form.
    if (f.highQuality)
        l.stepAt = (l.stepAt + 1) & (VoiceLanes::stepRing - 1);
}

// Up to n samples on which the frame holds but for the shared LFO and the noise (VoiceLanes::renderRun).
int renderLaneRun(VoiceLanes& l, LaneFrame& f, int n, const double* lfo, const double* noise, float* out, float* offsets)
{
    constexpr int lanes = LaneFrame::lanes;
    // A copy of the shared values the compiler can see nothing else writes, so what it holds is read
    // once for the run.
    const LaneShared frame = f;
    bool releasing = false;
    for (int i = 0; i < lanes; ++i)
        releasing |= f.sounding[i] != 0.0 && f.ampStage[i] == 4.0;
    // A lane falling silent ends the run after that sample for every group; with several groups per
    // sample, the earlier ones would already have gone past it, so a run that may end early is one
    // sample long there.
    if (releasing && hn::Lanes(D()) < (size_t) lanes)
        n = std::min(n, 1);
    const bool noisy = frame.noise != 0.0f;
    const bool cruise = frameCanCruise(frame);
    for (size_t at = 0; at < (size_t) lanes; at += hn::Lanes(D()))
    {
        if (hn::AllFalse(D(), hn::Eq(hn::Load(D(), f.sounding + at), k(1.0))))
        {
            for (int s = 0; s < n; ++s)
                hn::StoreU(hn::Zero(DF()), DF(), out + s * lanes + at);
            if (frame.highQuality)
                for (int s = 0; s < n; ++s)
                    hn::StoreU(hn::Zero(DF()), DF(), offsets + s * lanes + at);
            storeFloats(k(0.0), f.out + at);
            continue;
        }
        Group g;
        loadGroup(l, f, at, g);
        int s = 0;
        // A group left where it can cruise (by the sample before the run, or by the run before, on the
        // same frame: its derived values are this frame's) cruises from the run's first sample: a
        // sample of stepGroup would change nothing that the cruise does not.
        bool cruising = cruise && groupCanCruise(g, frame);
        while (!cruising && s < n)
        {
            const V noiseSample = noisy ? hn::LoadU(D(), noise + s * lanes + at) : k(0.0);
            V offset = k(0.0);
            const V heard = frame.highQuality ? stepGroup<true>(g, frame, lfo[s], noiseSample, offset)
                                              : stepGroup<false>(g, frame, lfo[s], noiseSample, offset);
            hn::StoreU(hn::DemoteTo(DF(), heard), DF(), out + s * lanes + at);
            if (frame.highQuality)
                hn::StoreU(hn::DemoteTo(DF(), offset), DF(), offsets + s * lanes + at);
            ++s;
            if (releasing && !hn::AllFalse(D(), hn::And(g.live, hn::Eq(g.ampStage, k(0.0)))))
                break;
            if (cruise && groupCanCruise(g, frame))
            {
                cruising = true;
                break;
            }
        }
        if (cruising)
        {
            Cruise c;
            beginCruise(g, frame, c);
            // Each stretch of samples in two passes: the mixer's output of every sample, then the filter
            // and amplifier over them. The same steps in the same order for each sample, but the long
            // chain from oscillator to mixer no longer waits on the filter's, whose state is the one
            // thing carried from sample to sample there, so the processor overlaps many samples' work.
            constexpr int passLength = 32;
            const size_t width = hn::Lanes(D());
            HWY_ALIGN double mixed[passLength * LaneFrame::lanes];
            const CruiseMixes mixes = frame.highQuality ? cruiseMixesOf<true>(c.wave1, c.wave2)
                                                        : cruiseMixesOf<false>(c.wave1, c.wave2);
            while (s < n)
            {
                const int m = std::min(n - s, passLength);
                mixes(g, frame, c, noisy ? noise + s * lanes + at : nullptr, mixed, m);
                if (frame.highQuality)
                    for (int j = 0; j < m; ++j)
                    {
                        VF offset;
                        hn::StoreU(cruiseOutput<true>(g, frame, c, hn::Load(D(), mixed + j * width), offset), DF(),
                                   out + (s + j) * lanes + at);
                        hn::StoreU(offset, DF(), offsets + (s + j) * lanes + at);
                    }
                else
                    for (int j = 0; j < m; ++j)
                    {
                        VF unused;
                        hn::StoreU(cruiseOutput<false>(g, frame, c, hn::Load(D(), mixed + j * width), unused), DF(),
                                   out + (s + j) * lanes + at);
                    }
                s += m;
            }
        }
        n = s;
        saveGroup(g, l, f, at);
        std::memcpy(f.out + at, out + (n - 1) * lanes + at, hn::Lanes(D()) * sizeof(float));
        if (noisy)
            storeLive(g.live, hn::LoadU(D(), noise + (n - 1) * lanes + at), f.noiseSample + at);
    }
    f.sharedLfo = lfo[n - 1];
    if (frame.highQuality)
        l.stepAt = (l.stepAt + n) & (VoiceLanes::stepRing - 1);
    return n;
}

// dsp::tanhFast on whole vectors of consecutive samples, the rest one at a time.
void saturateRun(const double* in, float* out, int n)
{
    const int step = (int) hn::Lanes(D());
    int i = 0;
    for (; i + step <= n; i += step)
        hn::StoreU(hn::DemoteTo(DF(), tanhFast(hn::LoadU(D(), in + i))), DF(), out + i);
    VoiceLanes::saturateScalar(in + i, out + i, n - i);
}

// VoiceLanes::clipScalar on whole vectors of consecutive samples, the rest one at a time: the points
// and the clip of every sample first, then the filter over them, which reads those of the samples
// before.
void clipRun(const double* x, const double* removed, double* between, double* at, float* out, int n)
{
    constexpr int h = VoiceLanes::clipLatency;
    const V far = k(VoiceLanes::halfBandFar), near = k(VoiceLanes::halfBandNear);
    const int step = (int) hn::Lanes(D());
    int i = 0;
    for (; i + step <= n; i += step)
    {
        const V now = hn::LoadU(D(), x + h + i);
        const V point = hn::Mul(k(2.0), hn::Add(hn::Mul(far, hn::Add(now, hn::LoadU(D(), x + i))),
                                                hn::Mul(near, hn::Add(hn::LoadU(D(), x + h + i - 1), hn::LoadU(D(), x + h + i - 2)))));
        hn::StoreU(hn::Sub(point, toFloat(tanhFast(point))), D(), between + h + i);
        hn::StoreU(hn::Sub(now, toFloat(tanhFast(now))), D(), at + h + i);
    }
    VoiceLanes::clipTakenScalar(x, between, at, i, n);
    i = 0;
    for (; i + step <= n; i += step)
    {
        const V taken = hn::Add(hn::Add(hn::Mul(far, hn::Add(hn::LoadU(D(), between + h + i), hn::LoadU(D(), between + i))),
                                        hn::Mul(near, hn::Add(hn::LoadU(D(), between + h + i - 1),
                                                              hn::LoadU(D(), between + h + i - 2)))),
                                hn::Mul(k(0.5), hn::LoadU(D(), at + i)));
        // std::min(std::max(d, -1), 1) as the scalar form has it, NaN included (which Min and Max
        // would turn into a bound).
        const V d = hn::Sub(hn::Sub(hn::LoadU(D(), x + i), taken), hn::LoadU(D(), removed + i));
        const V atLeast = hn::IfThenElse(hn::Lt(d, k(-1.0)), k(-1.0), d);
        const V clipped = hn::IfThenElse(hn::Lt(k(1.0), atLeast), k(1.0), atLeast);
        const V heard = hn::IfThenZeroElse(hn::Lt(hn::Abs(clipped), k(1e-9)), clipped);
        hn::StoreU(hn::DemoteTo(DF(), heard), DF(), out + i);
    }
    VoiceLanes::clipOutputScalar(x, removed, between, at, out, i, n);
}

} // namespace HWY_NAMESPACE
} // namespace zendl
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace zendl
{

namespace
{

struct LaneTarget
{
    const char* name;
    VoiceLanes::Renderer render;
    VoiceLanes::RunRenderer renderRun;
    VoiceLanes::Saturator saturate;
    VoiceLanes::Clipper clip;
    bool (*usable)();
};

bool always()
{
    return true;
}

#if HWY_ARCH_X86 && (defined(__GNUC__) || defined(__clang__))
// The features Highway's SSE4, AVX2 and AVX-512 targets compile for (the run-time test also checks that the
// operating system saves the wide registers).
bool hasSse4()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("sse4.1") && __builtin_cpu_supports("sse4.2");
}

bool hasAvx2()
{
    return hasSse4() && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2")
           && __builtin_cpu_supports("fma");
}

bool hasAvx512()
{
    return hasAvx2() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl")
           && __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw");
}
#endif

// Widest first; the last is the baseline, which every processor of the build's family runs.
const LaneTarget laneTargets[] = {
#if HWY_ARCH_X86 && (defined(__GNUC__) || defined(__clang__))
#if (HWY_TARGETS & HWY_AVX3) && HWY_STATIC_TARGET != HWY_AVX3
    {"AVX3", &N_AVX3::renderLanes, &N_AVX3::renderLaneRun, &N_AVX3::saturateRun, &N_AVX3::clipRun, hasAvx512},
#endif
#if (HWY_TARGETS & HWY_AVX2) && HWY_STATIC_TARGET != HWY_AVX2
    {"AVX2", &N_AVX2::renderLanes, &N_AVX2::renderLaneRun, &N_AVX2::saturateRun, &N_AVX2::clipRun, hasAvx2},
#endif
#if (HWY_TARGETS & HWY_SSE4) && HWY_STATIC_TARGET != HWY_SSE4
    {"SSE4", &N_SSE4::renderLanes, &N_SSE4::renderLaneRun, &N_SSE4::saturateRun, &N_SSE4::clipRun, hasSse4},
#endif
#endif
    {nullptr, &HWY_STATIC_DISPATCH(renderLanes), &HWY_STATIC_DISPATCH(renderLaneRun),
     &HWY_STATIC_DISPATCH(saturateRun), &HWY_STATIC_DISPATCH(clipRun), always},
};
constexpr int laneTargetCount = (int) (sizeof laneTargets / sizeof laneTargets[0]);

// The widest target tools allowed (capLaneTarget); set before engines are made.
int firstAllowed = 0;

int widestUsable()
{
    for (int i = firstAllowed; i < laneTargetCount - 1; ++i)
        if (laneTargets[i].usable())
            return i;
    return laneTargetCount - 1;
}

const char* nameOf(int i)
{
    return laneTargets[i].name != nullptr ? laneTargets[i].name : hwy::TargetName(HWY_STATIC_TARGET);
}

} // namespace

VoiceLanes::VoiceLanes() :
    widest(laneTargets[widestUsable()].render), baseline(laneTargets[laneTargetCount - 1].render),
    widestRun(laneTargets[widestUsable()].renderRun), baselineRun(laneTargets[laneTargetCount - 1].renderRun),
    widestSaturate(laneTargets[widestUsable()].saturate), baselineSaturate(laneTargets[laneTargetCount - 1].saturate),
    widestClip(laneTargets[widestUsable()].clip), baselineClip(laneTargets[laneTargetCount - 1].clip)
{
    forgetDerived();
}

void VoiceLanes::render(LaneFrame& frame, LanePath path)
{
    switch (path)
    {
    case LanePath::widest:
        widest(*this, frame);
        break;
    case LanePath::baseline:
        baseline(*this, frame);
        break;
    case LanePath::scalar:
        renderScalar(frame);
        break;
    }
}

int VoiceLanes::renderRun(LaneFrame& frame, int n, const double* lfo, const double* noise, float* out, float* offsets,
                          LanePath path)
{
    if (n <= 0)
        return 0;
    switch (path)
    {
    case LanePath::widest:
        return widestRun(*this, frame, n, lfo, noise, out, offsets);
    case LanePath::baseline:
        return baselineRun(*this, frame, n, lfo, noise, out, offsets);
    case LanePath::scalar:
        break;
    }
    return renderRunScalar(frame, n, lfo, noise, out, offsets);
}

void VoiceLanes::saturate(const double* in, float* out, int n, LanePath path) const
{
    switch (path)
    {
    case LanePath::widest:
        widestSaturate(in, out, n);
        break;
    case LanePath::baseline:
        baselineSaturate(in, out, n);
        break;
    case LanePath::scalar:
        saturateScalar(in, out, n);
        break;
    }
}

void VoiceLanes::clip(const double* x, const double* removed, double* between, double* at, float* out, int n,
                      LanePath path) const
{
    switch (path)
    {
    case LanePath::widest:
        widestClip(x, removed, between, at, out, n);
        break;
    case LanePath::baseline:
        baselineClip(x, removed, between, at, out, n);
        break;
    case LanePath::scalar:
        clipScalar(x, removed, between, at, out, n);
        break;
    }
}

const char* widestLaneTarget()
{
    return nameOf(widestUsable());
}

bool capLaneTarget(const char* name)
{
    for (int i = 0; i < laneTargetCount; ++i)
        if (std::strcmp(nameOf(i), name) == 0)
        {
            firstAllowed = i;
            return true;
        }
    return false;
}

} // namespace zendl
#endif
