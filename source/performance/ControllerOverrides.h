#pragma once

#include "parameters/Parameters.h"
#include "performance/ControllerMap.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace zendl
{

// A bound controller moves its parameter at once on the audio thread and through the host a moment
// later. The audio thread keeps the controller's value as an override over the parameter's raw value
// and publishes it with a serial; the hand-over gives it to the host and gives back the serial with
// the raw value that resulted. The override holds while the raw value is the one handed over, so the
// sound never waits for the hand-over (an offline render comes out the same however late it runs),
// and it ends as soon as anything else moves the parameter: the host, the window, a patch load.
//
// No JUCE and no locks: the audio thread's side never waits. The hand-over's side is called by one
// thread at a time; the plug-in's hand-over serialises its callers with a lock of its own.
class ControllerOverrides
{
public:
    // ---- shared: the map is written by the message thread (learning), read by the audio thread ----
    ControllerMap map;

    // ---- audio thread only ----
    // A controller message's number and value. True when the controller is bound: `parameter` and
    // `plain` then give the row it moves and its new plain value, which the caller applies from this
    // sample on. Any controller in range, bound or not, is counted for learning.
    bool apply(int controller, int value, int& parameter, float& plain) noexcept;
    // At a block's start: the block's freshly read raw parameter values, with each override that still
    // holds put over its parameter's value.
    void overrideValues(std::array<float, numControls>& values) noexcept;

    // ---- hand-over: one thread at a time, its caller holding the hand-over's lock ----
    // Calls `hand(parameter, value)` for each value a controller moved that the host has not had yet,
    // the last value only when a parameter moved several times since. `hand` gives the value to the
    // host and returns the parameter's raw value after it: the override then holds while the raw
    // value stays that one.
    template <typename Hand>
    void handOver(Hand&& hand)
    {
        if (!controllersMoved.exchange(false, std::memory_order_acq_rel))
            return;
        for (size_t i = 0; i < controllerSerials.size(); ++i)
        {
            const auto serial = controllerSerials[i].load(std::memory_order_acquire);
            if (serial == 0 || serial == handedSerials[i].load(std::memory_order_relaxed))
                continue;
            const float raw = hand((int) i, controllerValues[i].load(std::memory_order_relaxed));
            handedValues[i].store(raw, std::memory_order_relaxed);
            handedSerials[i].store(serial, std::memory_order_release);
        }
    }
    // A patch load or INIT PATCH replaces whatever controllers moved before it: every value still
    // waiting counts as handed, so none reaches the host, and the audio thread drops its overrides at
    // its next block, where the load takes effect too.
    void cancel() noexcept;

    // ---- learning (message thread): what the audio thread met ----
    // The last controller met, bound or not (-1 before the first), and how many have been met.
    int lastControllerMet() const noexcept { return lastController.load(std::memory_order_relaxed); }
    std::uint32_t controllersMet() const noexcept { return controllersSeen.load(std::memory_order_acquire); }

private:
    // ---- shared: each written by one side only, as noted ----
    std::array<std::atomic<float>, numControls> controllerValues{};          // audio thread writes
    std::array<std::atomic<std::uint32_t>, numControls> controllerSerials{}; // audio thread writes
    std::array<std::atomic<float>, numControls> handedValues{};             // hand-over writes
    std::array<std::atomic<std::uint32_t>, numControls> handedSerials{};    // hand-over writes
    std::atomic<bool> controllersMoved{ false };                            // audio thread raises, hand-over takes
    std::atomic<bool> controllerOverridesCancelled{ false };                // hand-over raises, audio thread takes
    std::atomic<int> lastController{ -1 };                                  // audio thread writes
    std::atomic<std::uint32_t> controllersSeen{ 0 };                        // audio thread writes

    // ---- audio thread only ----
    std::array<float, numControls> overrides{};
    std::array<std::uint32_t, numControls> overrideSerials{}; // 0: no override
    std::uint32_t controllerCount = 0;
};

} // namespace zendl
