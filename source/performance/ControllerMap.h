#pragma once

#include "parameters/Parameters.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>

namespace zendl
{

// Which MIDI controller moves which parameter: for each controller number 0..127 a row of the
// parameter table `controls`, or `none`. A parameter answers at most one controller, so binding a
// controller to a parameter takes the parameter away from the controller it had.
//
// The table alone, with no JUCE: the settings file it is kept in, and when that file is read, are the
// plug-in's business (plugin/ControllerFile.h, plugin/ControllerLearning.h).
class ControllerMap
{
public:
    static constexpr int numControllers = 128;
    static constexpr int none = -1;
    using Table = std::array<std::int8_t, numControllers>;

    // Controllers that keep a meaning of their own and are never bound: the sustain pedal (64), the
    // channel-mode messages (120..127: all sound off, reset, all notes off, ...), and the parts of
    // messages made of several controllers that hosts and keyboards send by themselves (bank select
    // 0 and 32 before a program change, data entry 6 and 38 and the parameter numbers 96..101 that
    // set a pitch-bend range), which would otherwise turn knobs nobody touched.
    static constexpr bool isBindable(int controller) noexcept
    {
        return controller >= 0 && controller < numControllers && controller != 0 && controller != 6
               && controller != 32 && controller != 38 && controller != 64 && !(controller >= 96 && controller <= 101)
               && controller < 120;
    }

    static const Table& defaults() noexcept;

    // A value of 0..127 as the parameter's plain value: a continuous parameter through its own range
    // (skew included, as the host's 0..1 scale converts it), a choice parameter stepping through its
    // choices, each an equal share of the controller's travel. Any thread.
    static float plainValue(int parameter, int value) noexcept;

    ControllerMap() noexcept { reset(); }

    // ---- any thread (the audio thread reads it lock-free) ----
    // The parameter row bound to the controller, or `none`.
    int parameterFor(int controller) const noexcept
    {
        if (controller < 0 || controller >= numControllers)
            return none;
        return bindings[(size_t) controller].load(std::memory_order_relaxed);
    }
    // The controller bound to a parameter, or `none`.
    int controllerFor(int parameter) const noexcept;
    Table table() const noexcept;

    // ---- message thread: one writer at a time ----
    // False (and nothing changes) for a controller that cannot be bound or a row that does not exist.
    bool bind(int controller, int parameter) noexcept;
    bool forget(int controller) noexcept;
    void reset() noexcept { assign(defaults()); }
    // Entries naming a controller that cannot be bound or a row that does not exist are left unbound.
    void assign(const Table& table) noexcept;

private:
    // ---- shared: atomics, written by the message thread, read by any ----
    std::array<std::atomic<std::int8_t>, numControllers> bindings{};
    static_assert(numControls <= 127, "a parameter row must fit a binding");
};

} // namespace zendl
