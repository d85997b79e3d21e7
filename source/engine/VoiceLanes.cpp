// The plain form of the lanes' work: one lane after the other, in the scalar arithmetic the vectorised
// form (VoiceLanesSimd.cpp) reproduces lane by lane. Tests render through both and require the same
// output, so a change here needs the same change there.
#include "VoiceLanes.h"

#include "BandLimitedStep.h"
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

void VoiceLanes::clipTakenScalar(const double* x, double* between, double* at, int from, int n)
{
    constexpr int h = clipLatency;
    for (int i = from; i < n; ++i)
    {
        // Points halfway between samples: input sample i lands at x[i - 1.5].
        const double point = 2.0 * (halfBandFar * (x[h + i] + x[i]) + halfBandNear * (x[h + i - 1] + x[h + i - 2]));
        between[h + i] = point - (double) (float) dsp::tanhFast(point);
        at[h + i] = x[h + i] - (double) (float) dsp::tanhFast(x[h + i]);
    }
}

void VoiceLanes::clipOutputScalar(const double* x, const double* removed, const double* between, const double* at,
                                  float* out, int from, int n)
{
    constexpr int h = clipLatency;
    for (int i = from; i < n; ++i)
    {
        // What the clip takes away at x[i - 3], band-limited from the points around it.
        const double taken = halfBandFar * (between[h + i] + between[i]) + halfBandNear * (between[h + i - 1] + between[h + i - 2])
                             + 0.5 * at[i];
        // Band-limiting what a hard-driven clip takes away rings a little past full scale, which hosts
        // refuse: the rare overshoot is held at it. And it rings a little ahead of a sound out of
        // silence, by about the cube of its first sample: anything below -180 dBFS, far under what 24
        // bits resolve, is silence, so a note still begins at its own sample.
        const double clipped = std::min(std::max((x[i] - taken) - removed[i], -1.0), 1.0);
        out[i] = std::fabs(clipped) < 1e-9 ? 0.0f : (float) clipped;
    }
}

void VoiceLanes::clipScalar(const double* x, const double* removed, double* between, double* at, float* out, int n)
{
    clipTakenScalar(x, between, at, 0, n);
    clipOutputScalar(x, removed, between, at, out, 0, n);
}

void VoiceLanes::idle(int lane)
{
    phase1[lane] = phase2[lane] = lfoPhase[lane] = 0.0;
    svf1a[lane] = svf1b[lane] = svf2a[lane] = svf2b[lane] = 0.0;
    dcLevel[lane] = 0.0;
    ampLevel[lane] = ampStep[lane] = egLevel[lane] = egStep[lane] = 0.0f;
    modeLevel[lane] = 1.0f;
    velocity[lane] = 0.0f;
    for (auto& slot : stepCorrection)
        slot[lane] = 0.0;
}

void VoiceLanes::clearStepCorrections()
{
    for (auto& slot : stepCorrection)
        for (double& c : slot)
            c = 0.0;
    for (double& level : dcLevel)
        level = 0.0;
}

namespace
{

// An uncorrected oscillator's value, slope (per sample) and curvature (per sample squared) at one phase.
struct OscillatorPoint
{
    double value, slope, curve;
};

// The slope of dsp::naiveOscillator per unit of phase, away from its discontinuities (the pulse has
// none between them; the triangle's series by a central difference, the waveform being smooth).
double naiveSlope(double t, int wave, double shape, int harmonics)
{
    constexpr double twoPi = 6.283185307179586;
    if (wave == 2)
        return 0.0;
    const double sine = shape == 0.0 ? 0.0 : shape * twoPi * dsp::sinTwoPi(t + 0.25);
    if (wave == 0)
        return (1.0 - shape) * 2.0 + sine;
    constexpr double h = 1e-6;
    const double tri = (dsp::triangleFromSine(dsp::sinTwoPi(t + h), harmonics)
                        - dsp::triangleFromSine(dsp::sinTwoPi(t - h), harmonics)) / (2.0 * h);
    return (1.0 - shape) * tri + sine;
}

// Its curvature per unit of phase squared, the same way.
double naiveCurve(double t, int wave, double shape, int harmonics)
{
    constexpr double twoPiSquared = 39.47841760435743;
    if (wave == 2)
        return 0.0;
    const double sine = shape == 0.0 ? 0.0 : -shape * twoPiSquared * dsp::sinTwoPi(t);
    if (wave == 0)
        return sine;
    constexpr double h = 1e-4;
    const double tri = (dsp::triangleFromSine(dsp::sinTwoPi(t + h), harmonics)
                        - 2.0 * dsp::triangleFromSine(dsp::sinTwoPi(t), harmonics)
                        + dsp::triangleFromSine(dsp::sinTwoPi(t - h), harmonics)) / (h * h);
    return (1.0 - shape) * tri + sine;
}

// How far VCO 2 falls behind, in phase, where VCO 1 jumps from
// `before` to `after` under cross modulation of `octaves`. The standard oscillators' VCO 1 passes each
// jump smoothly over half a sample (its polynomial step at four evaluations a sample, one evaluation
// either side) and VCO 2's speed passes with it; exponential bending being convex, those values in
// between bend VCO 2 less than the jump's two ends would, by this much each time. VCO 2 takes the same
// lag at the jump here, so that a cross-modulated sound keeps its tuning when the quality changes.
// The lag is a quarter (one evaluation) of the integral over the step's two halves, y in [0, 1] from
// the jump, of 2^(octaves (end -+ jump y^2 / 2)) - 2^(octaves end): a five-point Gauss-Legendre sum
// (the integrand is smooth; its error is far below a hundredth of a cent at the deepest setting).
// The speeds are VCO 2's as it plays them, within the increments it keeps to: a deep setting bends
// VCO 2 far past them, and the lag reckoned from bends it never plays would set it back by whole
// cycles, out of the phase range every later step reads. In phase, not in increments.
double crossModulationLag(double octaves, double base2, double before, double after)
{
    if (octaves == 0.0 || before == after)
        return 0.0;
    const auto speed = [&](double o1) { return std::min(std::max(base2 * dsp::exp2Fast(octaves * o1), 1e-9), 0.45); };
    static constexpr double nodes[5] = { 0.04691007703066800, 0.23076534494715845, 0.5, 0.76923465505284155,
                                         0.95308992296933200 };
    static constexpr double weights[5] = { 0.11846344252809454, 0.23931433524968324, 0.28444444444444444,
                                           0.23931433524968324, 0.11846344252809454 };
    const double halfJump = 0.5 * (after - before);
    const double atBefore = speed(before), atAfter = speed(after);
    double sum = 0.0;
    for (int n = 0; n < 5; ++n)
    {
        const double moved = halfJump * nodes[n] * nodes[n];
        sum += weights[n] * ((speed(before + moved) - atBefore) + (speed(after - moved) - atAfter));
    }
    return 0.25 * sum;
}

// The band-limited step, ramp and parabola rearranged by the step's phase: row r holds the taps
// j = 0 .. stepTaps - 1 of each at table point r + j * stepPhases, so that a correction reads its two
// neighbouring rows straight through rather than every stepPhases-th point. The same numbers.
struct StepRow
{
    double step[dsp::tables::stepTaps], ramp[dsp::tables::stepTaps], parabola[dsp::tables::stepTaps];
};

struct StepRows
{
    // A change at the sample's start is at row stepPhases, and its interpolation reads one row on.
    StepRow rows[dsp::tables::stepPhases + 2];
};

constexpr StepRows makeStepRows()
{
    StepRows made{};
    for (int r = 0; r < dsp::tables::stepPhases + 2; ++r)
        for (int j = 0; j < dsp::tables::stepTaps; ++j)
        {
            const int i = r + j * dsp::tables::stepPhases;
            made.rows[r].step[j] = dsp::tables::bandLimitedStep[i];
            made.rows[r].ramp[j] = dsp::tables::bandLimitedRamp[i];
            made.rows[r].parabola[j] = dsp::tables::bandLimitedParabola[i];
        }
    return made;
}

static_assert(dsp::tables::stepPhases + 1 + (dsp::tables::stepTaps - 1) * dsp::tables::stepPhases
                  < (int) (sizeof dsp::tables::bandLimitedStep / sizeof dsp::tables::bandLimitedStep[0]),
              "the rows read within the tables");
constexpr StepRows stepRows = makeStepRows();

} // namespace

double VoiceLanes::correctSteps(int lane, const LaneShared& f, const StepStart& s, int at)
{
    const int wave1 = f.wave1 == 0 ? 0 : (f.wave1 == 1 ? 1 : 2);
    const int wave2 = f.wave2 == 0 ? 0 : (f.wave2 == 1 ? 1 : 2);
    const int harmonics1 = wave1 == 1 ? dsp::triangleHarmonics(s.inc1) : 0;
    const double width1 = 0.5 - 0.45 * s.shape1, width2 = 0.5 - 0.45 * s.shape2;
    const auto point1 = [&](double t) -> OscillatorPoint
    {
        return { dsp::naiveOscillator(t, wave1, s.shape1, harmonics1),
                 naiveSlope(t, wave1, s.shape1, harmonics1) * s.inc1,
                 naiveCurve(t, wave1, s.shape1, harmonics1) * s.inc1 * s.inc1 };
    };
    // VCO 2 runs at `inc` there and speeds up by `accel` per sample (cross modulation by a moving VCO 1),
    // which curves its course as much as its waveform's own curvature does.
    const auto point2 = [&](double t, double inc, double accel) -> OscillatorPoint
    {
        const int harmonics2 = wave2 == 1 ? dsp::triangleHarmonics(inc) : 0;
        const double perPhase = naiveSlope(t, wave2, s.shape2, harmonics2);
        return { dsp::naiveOscillator(t, wave2, s.shape2, harmonics2), perPhase * inc,
                 naiveCurve(t, wave2, s.shape2, harmonics2) * inc * inc + perPhase * accel };
    };
    // The saturated mixer output, its slope and its curvature where the oscillators stand at p1 and p2.
    struct MixPoint
    {
        double value, slope, curve;
    };
    const auto mixAt = [&](OscillatorPoint p1, OscillatorPoint p2) -> MixPoint
    {
        const double x = 1.2 * (f.level1 * p1.value + f.level2 * (f.ring ? p1.value * p2.value : p2.value) + s.noise);
        const double dx =
            1.2 * (f.level1 * p1.slope + f.level2 * (f.ring ? p1.slope * p2.value + p1.value * p2.slope : p2.slope));
        const double ddx = 1.2 * (f.level1 * p1.curve
                                  + f.level2 * (f.ring ? p1.curve * p2.value + 2.0 * p1.slope * p2.slope + p1.value * p2.curve
                                                       : p2.curve));
        const double y = dsp::tanhFast(x);
        const double flat = 1.0 - y * y; // tanh' at x
        return { y, flat * dx, flat * (ddx - 2.0 * y * dx * dx) };
    };
    // The band-limited step, ramp and parabola of a change of value, slope and curvature at time d,
    // less the changes themselves, from the next sample on: the output runs stepLatency samples late,
    // so they begin that long before the change is heard. The smooth tables are read between their
    // points (closer than any error that would be heard); the changes themselves, which fall between
    // two of the samples, are taken away whole.
    const auto queue = [&](double d, MixPoint before, MixPoint after)
    {
        const double jump = after.value - before.value, bend = after.slope - before.slope;
        const double turn = after.curve - before.curve;
        if (jump == 0.0 && bend == 0.0 && turn == 0.0)
            return;
        const double position = (1.0 - d) * dsp::tables::stepPhases;
        const int first = (int) position;
        const double weight = position - first;
        const auto& rows = stepRows.rows;
        const double* step = rows[first].step;
        const double* ramp = rows[first].ramp;
        const double* parabola = rows[first].parabola;
        const double* stepNext = rows[first + 1].step;
        const double* rampNext = rows[first + 1].ramp;
        const double* parabolaNext = rows[first + 1].parabola;
        constexpr int latency = dsp::tables::stepLatency;
        // Worked out for all taps first, in loops without a dependency between taps, then added into
        // the ring.
        double added[dsp::tables::stepTaps];
        for (int j = 0; j < latency; ++j)
        {
            const double stepped = step[j] + weight * (stepNext[j] - step[j]);
            const double ramped = ramp[j] + weight * (rampNext[j] - ramp[j]);
            const double curved = parabola[j] + weight * (parabolaNext[j] - parabola[j]);
            added[j] = jump * stepped + bend * ramped + turn * curved;
        }
        for (int j = latency; j < dsp::tables::stepTaps; ++j)
        {
            const double since = (1.0 - d) + (double) (j - latency); // samples since the change
            const double stepped = (step[j] + weight * (stepNext[j] - step[j])) - 1.0;
            const double ramped = (ramp[j] + weight * (rampNext[j] - ramp[j])) - since;
            const double curved = (parabola[j] + weight * (parabolaNext[j] - parabola[j])) - 0.5 * since * since;
            added[j] = jump * stepped + bend * ramped + turn * curved;
        }
        // In two straight pieces: up to the ring's end, and on from its start.
        const int begin = (at + 1) & (stepRing - 1);
        const int straight = std::min(dsp::tables::stepTaps, stepRing - begin);
        double* slot = &stepCorrection[begin][lane];
        for (int j = 0; j < straight; ++j)
            slot[j * lanes] += added[j];
        slot = &stepCorrection[0][lane];
        for (int j = straight; j < dsp::tables::stepTaps; ++j)
            slot[(j - straight) * lanes] += added[j];
    };
    // When a pulse wave running from phase `from` at time `start` by `inc` per step until time `end`
    // falls from +1 to -1 (its phase reaches the width), or 2 if it does not.
    const auto edge = [](double from, double inc, double start, double end, double width)
    {
        double d = 2.0;
        if (from < width)
            d = start + (width - from) / inc;
        else if (from + inc * (end - start) - 1.0 >= width)
            d = start + (width + 1.0 - from) / inc;
        return d <= end ? d : 2.0;
    };
    const auto wrapped = [](double q) { return q >= 1.0 ? q - 1.0 : q; };
    const auto wrappedEitherWay = [](double q) { return q < 0.0 ? q + 1.0 : (q >= 1.0 ? q - 1.0 : q); };
    constexpr OscillatorPoint high{ 1.0, 0.0, 0.0 }, low{ -1.0, 0.0, 0.0 };

    // Times are fractions of the step to the next sample. VCO 1 wraps at most once (increments stay
    // below one cycle) and a pulse falls at most once.
    const double wrap1 = s.phase1 + s.inc1 >= 1.0 ? (1.0 - s.phase1) / s.inc1 : 2.0;
    const double edge1 = wave1 == 2 ? edge(s.phase1, s.inc1, 0.0, 1.0, width1) : 2.0;
    const auto phase1At = [&](double d) { return d > wrap1 ? s.phase1 + d * s.inc1 - 1.0 : s.phase1 + d * s.inc1; };
    // VCO 1 at the two ends of its cycle, where it wraps before the next sample; needed twice below.
    OscillatorPoint wrapEnd{}, wrapStart{};
    if (wrap1 <= 1.0)
    {
        wrapEnd = point1(1.0);
        wrapStart = point1(0.0);
    }

    // VCO 2's course in pieces between VCO 1's discontinuities: under cross modulation each piece runs
    // at the increment VCO 1's new value gives, from the instant it jumps, and with sync VCO 1's wrap
    // restarts it. Within a piece VCO 2 speeds up as VCO 1 moves (`accel`, per sample): its phase is
    // taken as the parabola through the piece's two ends, so that its discontinuities fall where that
    // course meets them and each is corrected with VCO 2's speed at that instant. (With VCO 1 a high saw
    // bending VCO 2 by octaves, VCO 2's speed changes by several per cent within one sample.)
    struct Piece
    {
        double start, end, inc, from, accel;
    };
    // VCO 2's increment at time d within a piece.
    const auto incAt = [](const Piece& p, double d) { return p.inc + p.accel * (d - 0.5 * (p.start + p.end)); };
    // When VCO 2's phase (unwrapped from p.from) reaches `target` within the piece, which it does: the
    // straight course's time refined by two Newton steps on the parabola (speeding up by a few per cent
    // a sample, the parabola is nearly straight; each step squares the error).
    const auto reach = [](const Piece& p, double target)
    {
        const double length = p.end - p.start;
        double u = (target - p.from) / p.inc;
        if (p.accel != 0.0)
            for (int n = 0; n < 2; ++n)
                u -= (p.from + p.inc * u + 0.5 * p.accel * u * (u - length) - target)
                     / (p.inc + p.accel * (u - 0.5 * length));
        return p.start + std::min(std::max(u, 0.0), length);
    };
    Piece pieces[3];
    int count = 0;
    // Each piece bends VCO 2 by VCO 1 halfway through it, as a whole step does (stepUncorrected): the
    // midpoint of each stretch, so that the pieces and the whole steps between them add up to VCO 2's
    // course alike, with no bias either way. (A point earlier than the middle, on a rising saw, made
    // every step a little slow and the pieces not: VCO 2 ran flat by several cents at high notes.)
    // Its speeding up: d/dt of base2 2^(octaves o1) is the increment times octaves ln 2 times VCO 1's slope.
    struct Bend
    {
        double inc, accel;
    };
    const auto bent = [&](double start, double end) -> Bend
    {
        if (f.crossOctaves == 0.0)
            return { s.inc2, 0.0 };
        const auto o1 = point1(phase1At(start + 0.5 * (end - start)));
        const double inc = std::min(std::max(s.base2 * dsp::exp2Fast(f.crossOctaves * o1.value), 1e-9), 0.45);
        constexpr double ln2 = 0.6931471805599453;
        return { inc, inc * f.crossOctaves * ln2 * o1.slope };
    };
    const double breaks[2] = { std::min(wrap1, edge1), std::max(wrap1, edge1) };
    double start = 0.0, from = s.phase2;
    for (double b : breaks)
    {
        if (b > 1.0)
            break;
        const Bend bend = bent(start, b);
        const double inc = bend.inc;
        pieces[count++] = { start, b, inc, from, bend.accel };
        if (f.sync && b == wrap1)
            from = 0.0;
        else
        {
            const double before1 = b == wrap1 ? wrapEnd.value : 1.0;
            const double after1 = b == wrap1 ? wrapStart.value : -1.0;
            from = wrappedEitherWay(from + (b - start) * inc
                                    + crossModulationLag(f.crossOctaves, s.base2, before1, after1));
        }
        start = b;
    }
    const Bend bend = bent(start, 1.0);
    pieces[count++] = { start, 1.0, bend.inc, from, bend.accel };

    // VCO 1's discontinuities: what VCO 2 does at the same instant comes with them.
    for (int k = 0; k + 1 < count; ++k)
    {
        const Piece& before = pieces[k];
        const Piece& after = pieces[k + 1];
        const double b = before.end;
        const auto before2 = point2(wrapped(before.from + (b - before.start) * before.inc), incAt(before, b), before.accel);
        const auto after2 = point2(after.from, incAt(after, b), after.accel);
        if (b == wrap1)
            queue(b, mixAt(wrapEnd, before2), mixAt(wrapStart, after2));
        else
            queue(b, mixAt(high, before2), mixAt(low, after2));
    }
    // VCO 2's own: its wrap and its pulse edge in each piece.
    for (int k = 0; k < count; ++k)
    {
        const Piece& p = pieces[k];
        if (p.from + p.inc * (p.end - p.start) >= 1.0)
        {
            const double d = reach(p, 1.0);
            const auto p1 = point1(phase1At(d));
            queue(d, mixAt(p1, point2(1.0, incAt(p, d), p.accel)), mixAt(p1, point2(0.0, incAt(p, d), p.accel)));
        }
        if (wave2 == 2)
        {
            const double straight = edge(p.from, p.inc, p.start, p.end, width2);
            if (straight <= 1.0)
            {
                const double d = p.accel == 0.0 ? straight : reach(p, p.from < width2 ? width2 : width2 + 1.0);
                const auto p1 = point1(phase1At(d));
                queue(d, mixAt(p1, high), mixAt(p1, low));
            }
        }
    }
    const Piece& last = pieces[count - 1];
    return wrapped(last.from + (1.0 - last.start) * last.inc);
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
        const double rateHz = std::clamp(f.lfoRate * std::exp2(4.0 * eg), lfoLowestHz, lfoHighestHz);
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

// Whether a lane's uncorrected oscillators may meet a discontinuity before the next sample: a wrap of
// either, or a pulse reaching its width. Cheap and never missing one; correctSteps finds the exact ones.
inline bool mayStep(int wave1, int wave2, double t1, double u1, double width1, double t2, double u2, double width2)
{
    return u1 >= 1.0 || u2 >= 1.0 || (wave1 == 2 && t1 < width1 && u1 >= width1)
           || (wave2 == 2 && t2 < width2 && u2 >= width2);
}

// The high-quality form of one sample's oscillators: their waveforms without corrections, the step
// corrections of what happens before the next sample queued, then the same phase updates.
template <int Wave1, int Wave2>
inline void stepUncorrected(VoiceLanes& l, int i, LaneRun& run, const LaneFrame& f, int at)
{
    const double t1 = l.phase1[i], t2 = l.phase2[i], inc1 = run.inc1;
    const double o1 = dsp::naiveOscillator(t1, Wave1, run.shape1, run.harmonics1);
    // Cross modulation bends VCO 2 by VCO 1 where it stands halfway to the next sample: the step's
    // midpoint, as correctSteps takes for the pieces of a step with a jump in it.
    const double inc2 = clampTo(
        f.crossOctaves != 0.0
            ? run.base2
                  * dsp::exp2Fast(f.crossOctaves
                                  * dsp::naiveOscillator(dsp::wrapPhase(t1 + 0.5 * inc1), Wave1, run.shape1, run.harmonics1))
            : run.base2,
        1e-9, 0.45);
    const double o2 = dsp::naiveOscillator(t2, Wave2, run.shape2, Wave2 == 1 ? dsp::triangleHarmonics(inc2) : 0);
    run.acc += f.level1 * o1 + f.level2 * (f.ring ? o1 * o2 : o2);
    const double u = t1 + inc1;
    const double advanced = t2 + inc2;
    double course = 0.0;
    const bool stepped = mayStep(Wave1, Wave2, t1, u, 0.5 - 0.45 * run.shape1, t2, advanced, 0.5 - 0.45 * run.shape2);
    if (stepped)
        course = l.correctSteps(i, f, { t1, inc1, t2, inc2, run.base2, run.shape1, run.shape2, f.noise * f.noiseSample[i] }, at);
    l.phase1[i] = dsp::wrapPhase(u);
    if (stepped && f.crossOctaves != 0.0)
        l.phase2[i] = course; // VCO 2 changed speed where VCO 1 jumped
    else if (f.sync && u >= 1.0)
        l.phase2[i] = inc2 * (u - 1.0) / inc1;
    else
        l.phase2[i] = dsp::wrapPhase(advanced);
}

template <int Wave1, int Wave2>
void runOscillators(VoiceLanes& l, LaneRun* runs, const int* sounding, int count, const LaneFrame& f)
{
    if (f.highQuality)
    {
        for (int k = 0; k < count; ++k)
            stepUncorrected<Wave1, Wave2>(l, sounding[k], runs[sounding[k]], f, l.stepAt);
        return;
    }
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
                       + f.keyTrackOctaves * (f.note[i] - 60.0) + f.velocityOctaves * (l.velocity[i] - 0.5)
                       + f.cutoffShift[i];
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
        f.offset[i] = 0.0f;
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
    if (f.highQuality)
    {
        // The uncorrected output joins its corrections stepLatency samples on; what is heard now is
        // the sum gathered for this sample.
        double* later = stepCorrection[(stepAt + dsp::tables::stepLatency) & (stepRing - 1)];
        double* due = stepCorrection[stepAt];
        for (int k = 0; k < count; ++k)
        {
            later[sounding[k]] += mixed[sounding[k]];
            mixed[sounding[k]] = due[sounding[k]];
        }
        for (int i = 0; i < lanes; ++i)
            due[i] = 0.0;
        stepAt = (stepAt + 1) & (stepRing - 1);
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
        // The high-quality oscillators' held attack starts below zero (Engine::holdAttackForTheOscillators).
        const float amp = f.highQuality ? std::max(ampLevel[i], 0.0f) : ampLevel[i];
        const float gain = modeLevel[i] * amp;
        const float velocityGain = 0.3f + 0.7f * velocity[i];
        f.out[i] = gain * filtered[i] * velocityGain * 0.22f;
        if (f.highQuality)
        {
            dcLevel[i] = dcLevel[i] + f.dcCoef * ((double) filtered[i] - dcLevel[i]);
            f.offset[i] = gain * (float) dcLevel[i] * velocityGain * 0.22f;
        }
    }
}

int VoiceLanes::renderRunScalar(LaneFrame& f, int n, const double* lfo, const double* noise, float* out, float* offsets)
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
            if (f.highQuality)
                offsets[s * lanes + i] = f.sounding[i] != 0.0 ? f.offset[i] : 0.0f;
            fellSilent |= f.sounding[i] != 0.0 && f.ampStage[i] == 0.0;
        }
        if (fellSilent)
            return s + 1;
    }
    return n;
}

} // namespace zendl
