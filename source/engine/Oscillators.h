#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "DspTables.h"

// Band-limited oscillator waveforms and the few transcendental helpers of the voice path. Header-only
// so that the per-sample loops inline them. Each helper agrees with the plain library formula it
// replaces to well within 1e-12 (the tests hold the oscillator to 1e-9 against the direct formulas).
namespace zendl::dsp
{

constexpr double pi = 3.14159265358979323846;
constexpr double twoPi = 2.0 * pi;

// sin(2 pi t) for t in [-1/512, 2). t is split exactly into the nearest 1/256 of a turn, j / 256, and
// a remainder b with |2 pi b| <= pi / 256; then sin(a + b) = sin a cos b + cos a sin b with sin a and
// cos a from a table and short Taylor series for b (truncation below 1e-17). Error a few 1e-16; a
// fraction of the library sine's work and latency, and the oscillators need one per evaluation.
inline double sinTwoPi(double t)
{
    const int steps = (int) (t * 256.0 + 0.5); // t * 256 is exact
    const double b = t - steps * (1.0 / 256.0); // exact: same binade or zero
    const double x = twoPi * b;
    const double x2 = x * x;
    const double x4 = x2 * x2;
    const double sinB = x - x * x2 * (1.0 / 6.0 - x2 * (1.0 / 120.0));
    const double cosB = (1.0 - 0.5 * x2) + x4 * (1.0 / 24.0 - x2 * (1.0 / 720.0));
    const double sinA = tables::sineSteps[steps & 255];
    const double cosA = tables::sineSteps[(steps + 64) & 255];
    return sinA * cosB + cosA * sinB;
}

// tan(pi u) for u in [0, 1/2), as sin over cos of the same half turn from the sine table: relative error
// a few 1e-16 (the filters use u up to 0.42). Cheaper than the library tangent, which the cutoff needs
// on every sample while an envelope moves it.
inline double tanPi(double u)
{
    return sinTwoPi(0.5 * u) / sinTwoPi(0.5 * u + 0.25);
}

// 2^x: x = n / 64 + r exactly (|r| <= 1/128), 2^(n / 64) from a table and the exponent bits, 2^r by
// its Taylor series to degree 5 (truncation below 4e-17). Relative error a few 1e-16; outside
// |x| < 1000 (and for NaN) the library does it.
inline double exp2Fast(double x)
{
    if (!(std::fabs(x) < 1000.0))
        return std::exp2(x);
    constexpr double shifter = 6755399441055744.0; // 1.5 * 2^52: adding it rounds to an integer
    const double n = (x * 64.0 + shifter) - shifter;
    // (x * 64 - n) is exact; scaling ln 2 by 1/64 instead of the remainder rounds identically.
    const double y = (x * 64.0 - n) * (0.6931471805599453094 / 64.0);
    const auto whole = (std::int64_t) n;
    // The series in pairs of terms (Estrin's scheme) rather than Horner's rule: the same accuracy with
    // half the chain of dependent steps, and this sits on the output's critical path (tanh).
    const double y2 = y * y;
    const double p = (1.0 + y) + y2 * ((0.5 + y * (1.0 / 6.0)) + y2 * (1.0 / 24.0 + y * (1.0 / 120.0)));
    const std::uint64_t bits = (std::uint64_t) ((whole >> 6) + 1023) << 52; // floor(n / 64)
    double scale;
    std::memcpy(&scale, &bits, sizeof scale);
    return tables::exp2Steps[whole & 63] * p * scale;
}

// tanh through one exponential: 1 - 2 / (e^(2|x|) + 1), absolute error about 1e-15. The library tanh
// goes through expm1, several times the work, and this runs once per voice and twice per output
// sample. From |x| = 20 on, tanh is 1 in double precision.
inline double tanhFast(double x)
{
    const double a = std::fabs(x);
    double t = 1.0;
    if (!(a >= 20.0))
    {
        const double e = exp2Fast(2.0 * 1.4426950408889634074 * a);
        t = 1.0 - 2.0 / (e + 1.0);
    }
    return x < 0.0 ? -t : t;
}

// Two-sided polynomial band-limited step (polyBLEP) correction around a discontinuity at t = 0.
inline double blep(double t, double dt)
{
    if (t < dt)
    {
        const double x = t / dt;
        return 2.0 * x - x * x - 1.0;
    }
    if (t > 1.0 - dt)
    {
        const double x = (t - 1.0) / dt;
        return x * x + 2.0 * x + 1.0;
    }
    return 0.0;
}

// How many odd harmonics k = 1, 3, ..., 19 of the triangle stay below 0.45 cycles per evaluation: the
// series stops at the first k with k * dt >= 0.45. Found by bisection on that same comparison.
inline int triangleHarmonics(double dt)
{
    if (19.0 * dt < 0.45)
        return 10; // all of them: every note up to about 1.1 kHz at 48 kHz, 4.5 kHz oversampled
    int n = 0;
    for (int step : {8, 4, 2, 1})
        if (n + step <= 10 && (double) (2 * (n + step) - 1) * dt < 0.45)
            n += step;
    return n;
}

// The band-limited triangle with the given number of harmonics at phase t, from s1 = sin(2 pi t): one
// sine instead of one per harmonic, as s1 * P_n(cos 2x) with cos 2x = 1 - 2 s1^2 (see the table).
// The rows are zero-padded to degree 9, so Horner's rule runs the same nine steps for every n.
inline double triangleFromSine(double s1, int harmonics)
{
    if (harmonics == 0)
        return 0.0;
    const double* c = tables::triangleSeries[harmonics - 1];
    const double y = 1.0 - 2.0 * s1 * s1;
    double p = c[9];
    p = p * y + c[8];
    p = p * y + c[7];
    p = p * y + c[6];
    p = p * y + c[5];
    p = p * y + c[4];
    p = p * y + c[3];
    p = p * y + c[2];
    p = p * y + c[1];
    p = p * y + c[0];
    return s1 * p * 0.8105694691387022; // 8 / pi^2
}

// One oscillator sample in double precision (phase t in [0, 1), dt cycles per evaluation, wave 0 saw,
// 1 triangle, else square, shape 0..1), with the triangle's harmonic count already known (it depends
// on dt alone). Terms whose weight is exactly zero are not computed.
inline double oscillator(double t, double dt, int wave, double shape, int harmonics)
{
    if (wave == 0)
    {
        const double saw = 2.0 * t - 1.0 - blep(t, dt);
        if (shape == 0.0)
            return saw;
        return (1.0 - shape) * saw + shape * sinTwoPi(t);
    }
    if (wave == 1)
    {
        if (dt >= 0.45)
            return shape * sinTwoPi(t); // no harmonic below 0.45 cycles: only the sine part remains
        const double s1 = sinTwoPi(t);
        if (shape == 0.0)
            return triangleFromSine(s1, harmonics);
        return (1.0 - shape) * triangleFromSine(s1, harmonics) + shape * s1;
    }
    const double width = 0.5 - 0.45 * shape;
    const double naive = t < width ? 1.0 : -1.0;
    double t2 = t - width + 1.0; // in (0.5, 2): the remainder by 1 is one exact subtraction
    if (t2 >= 1.0)
        t2 -= 1.0;
    return naive + blep(t, dt) - blep(t2, dt);
}

// The same waveform without its step corrections, as an analogue oscillator's core would draw it: the
// high-quality path band-limits the mixer's output at each discontinuity instead (see VoiceLanes).
inline double naiveOscillator(double t, int wave, double shape, int harmonics)
{
    if (wave == 0)
    {
        const double saw = 2.0 * t - 1.0;
        if (shape == 0.0)
            return saw;
        return (1.0 - shape) * saw + shape * sinTwoPi(t);
    }
    if (wave == 1)
    {
        const double s1 = sinTwoPi(t);
        if (shape == 0.0)
            return triangleFromSine(s1, harmonics);
        return (1.0 - shape) * triangleFromSine(s1, harmonics) + shape * s1;
    }
    return t < 0.5 - 0.45 * shape ? 1.0 : -1.0;
}

inline double oscillator(double t, double dt, int wave, double shape)
{
    return oscillator(t, dt, wave, shape, wave == 1 ? triangleHarmonics(dt) : 0);
}

// The LFO's three waves at phase p in [0, 1): saw, triangle, square.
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

} // namespace zendl::dsp
