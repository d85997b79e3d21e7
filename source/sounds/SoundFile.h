#pragma once

// The factory sounds' source: one small text file per sound (presets/sounds/*.sound), the text a sound
// designer edits, read into the patch blob the library stores. One file per sound, because a sound is
// what a designer makes, renames, reviews and deletes: each change is one file's diff, two people
// voicing two sounds never meet in one file, and nothing else (a file name, a position in a list)
// decides what a sound is. The set's order comes from the sounds themselves (category, then name).
//
//   # A comment: a whole line, '#' first.
//   name        Acid Bass
//   category    Bass
//   description A minor line on a resonant mono saw; loud steps open the filter.
//   voiceMode   Mono          <- a choice row takes its choice's name (octaves as 16' 8' 4' 2';
//                                in a motion track without its spaces: PostFilter)
//   cutoff      260           <- any other row its plain value, in the unit the table names
//   lfoSync     1/8.          <- tempo sync of the LFO rate or the delay time, by note value
//   step 1  A2 velocity 1.0 gate 0.5       <- steps 1..16; up to four notes (C4 is MIDI note 60)
//   step 5  C3 velocity 0.7 gate 0.5 tie
//   step 8  rest
//   motion  cutoff 180 220 270 ...         <- sixteen plain values, one per step
//
// A row not named keeps a new instance's value, a step not named is a rest. The values are settled
// exactly as the plug-in's parameters and state settle a value set through the host's 0..1 scale, so the
// blob is the one a processor given these settings saves (SoundFileTests holds the two together).
//
// The bytes are refused unless they are well-formed UTF-8 (zendl::text::isUtf8): a file in another
// encoding is a mistake to correct at build time, not a text to guess at.

#include "parameters/Parameters.h"
#include "plugin/PatchCodec.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zendl::sounds
{

// The library's categories in the order the set lists them. "Other" is the library's own word for a
// sound without one; the starter set filed its drone there.
extern const std::array<const char*, 14> categories;

// The position of a category in `categories`, or -1.
int categoryIndex(std::string_view category) noexcept;

struct Setting
{
    int parameter = -1; // the row of zendl::controls
    float plain = 0.0f; // its unit, or the choice's index
};

struct MotionSource
{
    int parameter = -1;
    std::array<float, zendl::MotionSequencer::numSteps> plain{};
};

struct Source
{
    std::string name, category, description; // UTF-8
    std::vector<Setting> settings;           // in the file's order, each row at most once
    std::array<std::uint64_t, zendl::StepSequencer::numSteps> steps = zendl::patch::emptySequence();
    std::vector<MotionSource> motions; // in the file's order, which is the order of the motion slots
    int lfoSync = zendl::syncOff;
    int delaySync = zendl::syncOff;
};

// A sound file's bytes read whole, or nothing with `error` saying where and why ("line 12: ...").
std::optional<Source> read(std::string_view bytes, std::string& error);

// A note name (C-1 .. G9, sharps '#' and flats 'b') as a MIDI note number, or -1.
int noteNumber(std::string_view name) noexcept;

// `plain` through the host's 0..1 scale and back, as a parameter settles a value given to it.
float settled(int parameter, float plain) noexcept;

// The sound as the codec writes it: every parameter in the table's order (those not named at a new
// instance's value), the steps, the motion tracks (normalised, as the motion sequencer keeps them)
// and tempo sync. It carries no name: a library preset's name is the library's.
zendl::patch::Sound toPatchSound(const Source& source);

// The patch blob a library preset of this sound holds.
juce::MemoryBlock patchOf(const Source& source);

// Every *.sound file of a folder, read and checked as one library: names unique (as the library
// compares them, ignoring case), in the set's order (category, then name). Empty with `error` on
// the first fault.
std::vector<Source> readFolder(const juce::File& folder, std::string& error);

} // namespace zendl::sounds
