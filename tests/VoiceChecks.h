#pragma once

#include "engine/Engine.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

// What the tests of the performance and of the processor ask of the engine's voices and of what they
// rendered, in one place for both.

// A voice plays the note for a key still down, and has not gone quiet.
inline bool engineHoldsKey(const zendl::Engine& engine, int note)
{
    for (const auto& voice : engine.voices)
        if (voice.baseNote == note && voice.keyDown && voice.ampStage != 0)
            return true;
    return false;
}

inline float peak(const std::vector<float>& samples, std::size_t from = 0)
{
    float p = 0.0f;
    for (std::size_t i = from; i < samples.size(); ++i)
        p = std::max(p, std::abs(samples[i]));
    return p;
}
