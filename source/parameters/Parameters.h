#pragma once

#include <array>
#include <cstdint>

namespace zendl
{

// One row of the parameter table. Choice rows have a non-empty `choices` text ("A|B|C"), a minimum
// of 0, a maximum of (choices - 1) and a default that is a choice index.
struct ControlRow
{
    const char* id;
    const char* name;
    float minimum;
    float maximum;
    float defaultValue;
    float skew;
    const char* choices;

    bool isChoice() const noexcept { return choices != nullptr && choices[0] != '\0'; }
};

constexpr int numControls = 49;

// The single source of every parameter's ID, name, range, default and choices. A parameter's index
// is its row number: motion tracks, erase masks and value snapshots use the index, the stored state
// and the editor use the ID.
extern const std::array<ControlRow, numControls> controls;

// Indices of the rows other code refers to by position.
namespace index
{
constexpr int gain = 32;
constexpr int lfoWave = 33;
constexpr int keyboardOctave = 34;
constexpr int tune1 = 35;
constexpr int motionEnabled = 47;
constexpr int motionSmooth = 48;
} // namespace index

// Parameters that never carry motion: the keyboard octave and the two motion switches themselves.
constexpr std::uint64_t motionExclusionMask = (std::uint64_t{1} << index::keyboardOctave)
                                              | (std::uint64_t{1} << index::motionEnabled)
                                              | (std::uint64_t{1} << index::motionSmooth);

constexpr bool isMotionRecordable(int parameter) noexcept
{
    return parameter >= 0 && parameter < numControls && ((motionExclusionMask >> parameter) & 1u) == 0;
}

// Row number of an ID, or -1.
int findControl(const char* id) noexcept;

} // namespace zendl
