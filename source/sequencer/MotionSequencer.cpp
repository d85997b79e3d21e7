/*
 * Keeps recorded knob values in a fixed pool of tracks, where a parameter index of -1 marks a
 * track as free. Recording reuses the track that already holds the parameter and otherwise claims
 * the first free one, failing when none is left.
 */
#include "MotionSequencer.h"

#include "parameters/Parameters.h"

#include <algorithm>
#include <cmath>

namespace zendl
{

bool MotionSequencer::record(int parameter, int step, float value, float fill) noexcept
{
    if (!isMotionRecordable(parameter) || step < 0 || step >= numSteps || !std::isfinite(value)
        || !std::isfinite(fill))
        return false;

    int slot = findSlot(parameter);
    if (slot < 0)
    {
        for (int i = 0; i < numSlots && slot < 0; ++i)
            if (tracks[(size_t) i].parameter.load() < 0)
                slot = i;
        if (slot < 0)
            return false;

        auto& track = tracks[(size_t) slot];
        // Fills all 16 steps, so that steps not yet recorded hold `fill` and not the values of the
        // track's previous parameter.
        for (auto& v : track.values)
            v.store(std::clamp(fill, 0.0f, 1.0f));
        track.parameter.store(parameter);
    }

    tracks[(size_t) slot].values[(size_t) step].store(std::clamp(value, 0.0f, 1.0f));
    return true;
}

void MotionSequencer::clear(int slot) noexcept
{
    if (slot < 0)
    {
        for (auto& track : tracks)
            track.parameter.store(-1);
        return;
    }
    if (slot < numSlots)
        tracks[(size_t) slot].parameter.store(-1);
}

int MotionSequencer::liveParameter(int slot) const noexcept
{
    // `slot` is not range-checked here, so callers must pass 0 to numSlots - 1.
    const int p = tracks[(size_t) slot].parameter.load();
    return isMotionRecordable(p) ? p : -1;
}

int MotionSequencer::findSlot(int parameter) const noexcept
{
    for (int i = 0; i < numSlots; ++i)
        if (tracks[(size_t) i].parameter.load() == parameter)
            return i;
    return -1;
}

} // namespace zendl
