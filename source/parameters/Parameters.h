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

// Row numbers by ID, for code that reads parameters by position (snapshots, motion masks).
namespace index
{
constexpr int wave1 = 0;
constexpr int octave1 = 1;
constexpr int shape1 = 2;
constexpr int level1 = 3;
constexpr int wave2 = 4;
constexpr int octave2 = 5;
constexpr int shape2 = 6;
constexpr int tune2 = 7;
constexpr int level2 = 8;
constexpr int noise = 9;
constexpr int cutoff = 10;
constexpr int resonance = 11;
constexpr int poles = 12;
constexpr int keyTrack = 13;
constexpr int egAmount = 14;
constexpr int attack = 15;
constexpr int decay = 16;
constexpr int sustain = 17;
constexpr int release = 18;
constexpr int egAttack = 19;
constexpr int egDecay = 20;
constexpr int egSustain = 21;
constexpr int egRelease = 22;
constexpr int lfoRate = 23;
constexpr int lfoDepth = 24;
constexpr int delayTime = 25;
constexpr int delayFeedback = 26;
constexpr int delayMix = 27;
constexpr int arp = 28;
constexpr int arpPattern = 29;
constexpr int bpm = 30;
constexpr int gate = 31;
constexpr int gain = 32;
constexpr int lfoWave = 33;
constexpr int keyboardOctave = 34;
constexpr int tune1 = 35;
constexpr int crossMod = 36;
constexpr int pitchEg = 37;
constexpr int sync = 38;
constexpr int ring = 39;
constexpr int filterVelocity = 40;
constexpr int lfoEgMod = 41;
constexpr int lfoTarget = 42;
constexpr int delayHighPass = 43;
constexpr int delayRouting = 44;
constexpr int voiceMode = 45;
constexpr int voiceDepth = 46;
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

// A parameter's value on the host's 0..1 scale and back, exactly as the plug-in's parameters convert
// them (a continuous row through its range and skew, a choice row by whole steps), so that code
// without the plug-in (motion tracks, controllers, the patch check) computes the same floats the
// host sees. Both clamp to the row's range.
float toNormalised(int parameter, float plain) noexcept;
float fromNormalised(int parameter, float normalised) noexcept;

} // namespace zendl
