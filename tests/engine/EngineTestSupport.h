#pragma once

#include "engine/Engine.h"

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

inline void skip(Engine& engine, int samples)
{
    for (int i = 0; i < samples; ++i)
        engine.sample();
}

} // namespace zendl::test
