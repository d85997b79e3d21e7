/*
 * Puts a controller's value over a parameter's raw value until something else moves it. apply()
 * numbers each move, overrideValues() compares that number with the one the hand-over gave back,
 * and cancel() marks waiting moves as handed.
 */
#include "ControllerOverrides.h"

namespace zendl
{

//==============================================================================
// Audio thread.

bool ControllerOverrides::apply(int controller, int value, int& parameter, float& plain) noexcept
{
    if (controller < 0 || controller >= ControllerMap::numControllers || value < 0 || value > 127)
        return false;
    lastController.store(controller, std::memory_order_relaxed);
    controllersSeen.fetch_add(1, std::memory_order_release);

    const int p = map.parameterFor(controller);
    if (p < 0 || p >= numControls)
        return false;
    const auto idx = (size_t) p;
    const float moved = ControllerMap::plainValue(p, value);
    if (++controllerCount == 0)
        controllerCount = 1; // 0 means "no override"
    overrides[idx] = moved;
    overrideSerials[idx] = controllerCount;
    // Value, serial, flag, in this order: handOver() acquires the flag and then the serial, so a
    // serial it sees never comes with an older value.
    controllerValues[idx].store(moved, std::memory_order_relaxed);
    controllerSerials[idx].store(controllerCount, std::memory_order_release);
    controllersMoved.store(true, std::memory_order_release);

    parameter = p;
    plain = moved;
    return true;
}

void ControllerOverrides::overrideValues(std::array<float, numControls>& values) noexcept
{
    if (controllerOverridesCancelled.exchange(false, std::memory_order_acq_rel))
        overrideSerials.fill(0);
    for (size_t i = 0; i < overrideSerials.size(); ++i)
    {
        if (overrideSerials[i] == 0)
            continue;
        // With override serial 5 and handed serial 4, the raw value does not reflect the move yet,
        // so the override wins regardless. Once 5 is handed back, it holds only while the raw
        // value matches.
        const bool handed = handedSerials[i].load(std::memory_order_acquire) == overrideSerials[i];
        if (!handed || values[i] == handedValues[i].load(std::memory_order_relaxed))
            values[i] = overrides[i];
        else
            overrideSerials[i] = 0; // the host, the window or a load moved it since
    }
}

//==============================================================================
// Hand-over.

void ControllerOverrides::cancel() noexcept
{
    // With the serials matched, a later handOver() skips these moves even if controllersMoved is
    // still raised.
    for (size_t i = 0; i < controllerSerials.size(); ++i)
        handedSerials[i].store(controllerSerials[i].load(std::memory_order_acquire), std::memory_order_release);
    controllerOverridesCancelled.store(true, std::memory_order_release);
}

} // namespace zendl
