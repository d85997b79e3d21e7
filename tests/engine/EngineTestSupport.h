#pragma once

#include "engine/Engine.h"

#include <algorithm>
#include <vector>

namespace zendl::test
{

// A prepared engine at the given rate (delay line sized, reset), with the default patch.
inline Engine makeEngine(double sampleRate = 48000.0)
{
    Engine engine;
    engine.prepare(sampleRate);
    return engine;
}

inline std::vector<float> render(Engine& engine, int samples)
{
    std::vector<float> out((std::size_t) samples);
    for (auto& s : out)
        s = engine.sample();
    return out;
}

// The same through render(), in stretches of the given length (the last one may be shorter).
inline std::vector<float> renderInStretches(Engine& engine, int samples, int stretch)
{
    std::vector<float> out((std::size_t) samples);
    for (int at = 0; at < samples; at += stretch)
        engine.render(out.data() + at, std::min(stretch, samples - at));
    return out;
}

// The frequency of a steady tone by its rising zero crossings, each located by linear interpolation
// between its two samples; 0 with fewer than `fewest` crossings.
inline double zeroCrossingHz(const std::vector<float>& out, double sampleRate, int fewest = 2)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (std::size_t i = 1; i < out.size(); ++i)
        if (out[i - 1] < 0.0f && out[i] >= 0.0f)
        {
            const double at = (double) (i - 1) + out[i - 1] / (double) (out[i - 1] - out[i]);
            if (first < 0.0)
                first = at;
            last = at;
            ++crossings;
        }
    return crossings >= std::max(fewest, 2) ? (crossings - 1) / ((last - first) / sampleRate) : 0.0;
}

inline void skip(Engine& engine, int samples)
{
    for (int i = 0; i < samples; ++i)
        engine.sample();
}

} // namespace zendl::test
