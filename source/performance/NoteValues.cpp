/*
 * Converts between sync settings, their names and their lengths in seconds. Settings count from 1,
 * so each lookup subtracts one after the range check.
 */
#include "NoteValues.h"

#include <cmath>

namespace zendl
{

namespace
{
// The knob steps through the table in its order, so each value must be longer than the one before.
constexpr bool shortestFirst()
{
    for (std::size_t k = 1; k < noteValues.size(); ++k)
        if (!(noteValues[k - 1].quarterNotes < noteValues[k].quarterNotes))
            return false;
    return true;
}
static_assert(shortestFirst());
} // namespace

int parseNoteValue(std::string_view name) noexcept
{
    for (int k = 0; k < noteValueCount; ++k)
        if (name == noteValues[(std::size_t) k].name)
            return k + 1;
    return syncOff;
}

const char* noteValueName(int sync) noexcept
{
    return isNoteValue(sync) ? noteValues[(std::size_t) (sync - 1)].name : "off";
}

double noteValueSeconds(int sync, double bpm) noexcept
{
    if (!isNoteValue(sync) || !std::isfinite(bpm) || !(bpm > 0.0))
        return 0.0;
    return noteValues[(std::size_t) (sync - 1)].quarterNotes * 60.0 / bpm;
}

int nearestNoteValue(double seconds, double bpm) noexcept
{
    int nearest = quarterNote;
    double distance = HUGE_VAL;
    for (int sync = 1; sync <= noteValueCount; ++sync)
    {
        // The logarithm makes double and half equally far. At 120 bpm, 0.25 seconds matches "1/8"
        // with distance 0. An unusable tempo gives length 0 and an infinite distance, which never
        // beats HUGE_VAL, so the quarter note stays.
        const double d = std::abs(std::log(noteValueSeconds(sync, bpm) / seconds));
        if (d < distance)
        {
            distance = d;
            nearest = sync;
        }
    }
    return nearest;
}

} // namespace zendl
