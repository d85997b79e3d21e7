#pragma once

#include "parameters/Parameters.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace zendl
{

// Which MIDI controller moves which parameter: for each controller number 0..127 a row of the
// parameter table `controls`, or `none`. A parameter answers at most one controller, so binding a
// controller to a parameter takes the parameter away from the controller it had.
//
// The audio thread reads the table lock-free (`parameterFor`); the message thread changes it. The
// table reads and writes the user's settings file as text; where that file lives and when it is read
// is the processor's business.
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

    ControllerMap() noexcept { reset(); }

    // Audio thread (and any other): the parameter row bound to the controller, or `none`.
    int parameterFor(int controller) const noexcept
    {
        if (controller < 0 || controller >= numControllers)
            return none;
        return bindings[(size_t) controller].load(std::memory_order_relaxed);
    }

    // ---- message thread ----
    // The controller bound to a parameter, or `none`.
    int controllerFor(int parameter) const noexcept;
    // False (and nothing changes) for a controller that cannot be bound or a row that does not exist.
    bool bind(int controller, int parameter) noexcept;
    bool forget(int controller) noexcept;
    void reset() noexcept { assign(defaults()); }
    Table table() const noexcept;
    void assign(const Table& table) noexcept;

    // The settings file's text: every binding, in controller order.
    juce::String toText() const;
    // The table a settings file describes. Entries naming a controller that cannot be bound, an
    // unknown parameter ID, a number out of range, or a controller or parameter already named are left
    // out. False for bytes that are not a settings document at all (damaged, truncated, another
    // file's content, larger than `maxFileBytes`).
    static bool parse(const void* bytes, std::size_t numBytes, Table& result);
    static constexpr std::size_t maxFileBytes = 65536;

    // A value of 0..127 as the parameter's plain value: a continuous parameter through its own range
    // (skew included), a choice parameter stepping through its choices, each an equal share of the
    // controller's travel. `toPlain` is the parameter's own conversion from 0..1.
    template <typename ToPlain>
    static float plainValue(int parameter, int value, ToPlain&& toPlain) noexcept
    {
        const auto& row = controls[(size_t) parameter];
        if (row.isChoice())
        {
            const int count = (int) (row.maximum - row.minimum) + 1;
            const int chosen = std::min(count - 1, value * count / 128);
            return row.minimum + (float) chosen;
        }
        return toPlain((float) value / 127.0f);
    }

private:
    std::array<std::atomic<std::int8_t>, numControllers> bindings{};
    static_assert(numControls <= 127, "a parameter row must fit a binding");
};

} // namespace zendl
