#pragma once

#include <array>
#include <string_view>

namespace zendl
{

// A knob synced to the tempo plays a note value instead of its own Hz or seconds. A sync setting is
// a number: `syncOff` (the knob's own value) or 1..noteValueCount, the entry of `noteValues` one
// below it. The table runs from the shortest value to the longest, the order the knob steps through.
struct NoteValue
{
    const char* name;    // as the state writes it and the display shows it: "1/8", "1/8." dotted, "1/4t" triplet
    double quarterNotes; // its length in beats (a whole note, 1/1, is four)
};

constexpr int syncOff = 0;
constexpr int noteValueCount = 24;
namespace notes
{
constexpr double dotted = 1.5;
constexpr double triplet = 2.0 / 3.0;
} // namespace notes

inline constexpr std::array<NoteValue, noteValueCount> noteValues{ {
    { "1/32t", 0.125 * notes::triplet },
    { "1/32", 0.125 },
    { "1/16t", 0.25 * notes::triplet },
    { "1/32.", 0.125 * notes::dotted },
    { "1/16", 0.25 },
    { "1/8t", 0.5 * notes::triplet },
    { "1/16.", 0.25 * notes::dotted },
    { "1/8", 0.5 },
    { "1/4t", 1.0 * notes::triplet },
    { "1/8.", 0.5 * notes::dotted },
    { "1/4", 1.0 },
    { "1/2t", 2.0 * notes::triplet },
    { "1/4.", 1.0 * notes::dotted },
    { "1/2", 2.0 },
    { "1/1t", 4.0 * notes::triplet },
    { "1/2.", 2.0 * notes::dotted },
    { "1/1", 4.0 },
    { "2/1t", 8.0 * notes::triplet },
    { "1/1.", 4.0 * notes::dotted },
    { "2/1", 8.0 },
    { "4/1t", 16.0 * notes::triplet },
    { "2/1.", 8.0 * notes::dotted },
    { "4/1", 16.0 },
    { "4/1.", 16.0 * notes::dotted },
} };

// A quarter note: where a knob switched to sync starts when nothing nearer can be told.
constexpr int quarterNote = 11;
static_assert(noteValues[quarterNote - 1].quarterNotes == 1.0);

// Whether `sync` names an entry of the table.
constexpr bool isNoteValue(int sync) noexcept { return sync >= 1 && sync <= noteValueCount; }

// The setting a name stands for. Anything else (a typo, another writer's word, "off") is off: a
// sound with a value this build cannot read still plays, on its knob's own value.
int parseNoteValue(std::string_view name) noexcept;

// The name of a setting: "off" for off and for any number that is not a setting.
const char* noteValueName(int sync) noexcept;

// The setting's length in seconds at `bpm`; 0 for off or a tempo that is not a positive finite number.
double noteValueSeconds(int sync, double bpm) noexcept;

// The setting whose length at `bpm` is nearest to `seconds` (as a ratio, so "twice as long" and "half
// as long" are as far), for a knob just switched to sync: it starts near what it played.
int nearestNoteValue(double seconds, double bpm) noexcept;

} // namespace zendl
