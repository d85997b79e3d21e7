#pragma once

#include <cmath>

// Band-limited oscillator waveforms shared by the engine's voices. Header-only so that the per-sample
// loops inline them.
namespace zendl::dsp
{

constexpr double pi = 3.14159265358979323846;
constexpr double twoPi = 2.0 * pi;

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

// One oscillator sample in double precision (phase t in [0, 1), dt cycles per evaluation).
inline double oscillator(double t, double dt, int wave, double shape)
{
    if (wave == 0)
    {
        const double saw = 2.0 * t - 1.0 - blep(t, dt);
        return (1.0 - shape) * saw + shape * std::sin(twoPi * t);
    }
    if (wave == 1)
    {
        double sum = 0.0;
        for (int k = 1; k <= 19; k += 2)
        {
            if (k * dt >= 0.45)
                break;
            const double term = std::sin(twoPi * k * t) / (double) (k * k);
            sum += (k % 4 == 1) ? term : -term;
        }
        const double tri = sum * 0.8105694691387022;
        return (1.0 - shape) * tri + shape * std::sin(twoPi * t);
    }
    const double width = 0.5 - 0.45 * shape;
    const double naive = t < width ? 1.0 : -1.0;
    const double t2 = std::fmod(t - width + 1.0, 1.0);
    return naive + blep(t, dt) - blep(t2, dt);
}

} // namespace zendl::dsp
