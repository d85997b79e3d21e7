#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace zendl
{

// Recorded knob movements: up to 46 parameters, one normalised value per sequencer step. Both threads
// read and write the slots, so every field is atomic, and a new slot's values are stored before its
// parameter index so that a reader never sees a live slot with stale values.
class MotionSequencer
{
public:
    static constexpr int numSlots = 46;
    static constexpr int numSteps = 16;

    struct Track
    {
        std::atomic<int> parameter{ -1 };
        std::array<std::atomic<float>, numSteps> values{};
    };

    std::array<Track, numSlots> tracks;

    // Writes `value` at `step` for `parameter`, claiming a free slot filled with `fill` if needed.
    // False for a parameter that may not carry motion, a bad step, a non-finite value or no free slot.
    bool record(int parameter, int step, float value, float fill) noexcept;

    // Frees one slot, or every slot when `slot` is negative. Values are left as they were.
    void clear(int slot) noexcept;

    // The slot's parameter when it is live, else -1.
    int liveParameter(int slot) const noexcept;

    // The slot holding `parameter`, or -1.
    int findSlot(int parameter) const noexcept;
};

} // namespace zendl
