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

inline void skip(Engine& engine, int samples)
{
    for (int i = 0; i < samples; ++i)
        engine.sample();
}

} // namespace zendl::test
