/*
 * Holds the parameter table and converts values between a row's own units and the 0..1 scale. Code
 * that has an ID gets its row number from findControl, and toNormalised and fromNormalised use
 * such a number to pick the row and its rule: whole steps for a choice, range and skew for the
 * rest. Row order is a contract, because the constants in namespace index repeat these positions
 * by hand; inserting or moving a row means updating them, and a change in the number of rows also
 * means updating numControls.
 */
#include "Parameters.h"

#include <cmath>

#include <cstring>

namespace zendl
{

namespace
{
// Labels are separated by '|' and stand in index order. Their number must be the row's maximum
// plus one: three labels here, a maximum of 2 in the rows that use them. The rows keep only the
// pointer, which is fine because string literals last for the whole program.
constexpr const char* waves = "Saw|Triangle|Square";
constexpr const char* octaves = "16\u2032|8\u2032|4\u2032|2\u2032";
constexpr const char* offOn = "Off|On";
} // namespace

// clang-format off
const std::array<ControlRow, numControls> controls = {{
    { "wave1",          "Wave",                       0.0f,     2.0f,     0.0f,    1.0f,  waves },
    { "octave1",        "Octave",                     0.0f,     3.0f,     1.0f,    1.0f,  octaves },
    { "shape1",         "Shape",                      0.0f,     1.0f,     0.0f,    1.0f,  "" },
    { "level1",         "Level",                      0.0f,     1.0f,     0.7f,    1.0f,  "" },
    { "wave2",          "Wave",                       0.0f,     2.0f,     0.0f,    1.0f,  waves },
    { "octave2",        "Octave",                     0.0f,     3.0f,     1.0f,    1.0f,  octaves },
    { "shape2",         "Shape",                      0.0f,     1.0f,     0.0f,    1.0f,  "" },
    { "tune2",          "Pitch",                      -12.0f,   12.0f,    0.07f,   1.0f,  "" },
    { "level2",         "Level",                      0.0f,     1.0f,     0.5f,    1.0f,  "" },
    { "noise",          "Noise",                      0.0f,     1.0f,     0.0f,    1.0f,  "" },
    { "cutoff",         "Cutoff / Hz",                20.0f,    20000.0f, 4000.0f, 0.25f, "" },
    { "resonance",      "Resonance",                  0.0f,     1.0f,     0.15f,   1.0f,  "" },
    { "poles",          "Slope",                      0.0f,     1.0f,     1.0f,    1.0f,  "2-pole|4-pole" },
    { "keyTrack",       "Key track",                  0.0f,     1.0f,     0.5f,    1.0f,  "" },
    { "egAmount",       "EG intensity",               -8.0f,    8.0f,     2.0f,    1.0f,  "" },
    { "attack",         "Attack / s",                 0.001f,   8.0f,     0.01f,   0.3f,  "" },
    { "decay",          "Decay / s",                  0.005f,   8.0f,     0.3f,    0.3f,  "" },
    { "sustain",        "Sustain",                    0.0f,     1.0f,     0.7f,    1.0f,  "" },
    { "release",        "Release / s",                0.005f,   8.0f,     0.25f,   0.3f,  "" },
    { "egAttack",       "Attack / s",                 0.001f,   8.0f,     0.01f,   0.3f,  "" },
    { "egDecay",        "Decay / s",                  0.005f,   8.0f,     0.4f,    0.3f,  "" },
    { "egSustain",      "Sustain",                    0.0f,     1.0f,     0.0f,    1.0f,  "" },
    { "egRelease",      "Release / s",                0.005f,   8.0f,     0.2f,    0.3f,  "" },
    { "lfoRate",        "Rate / Hz",                  0.05f,    20.0f,    1.0f,    0.35f, "" },
    { "lfoDepth",       "LFO Intensity",              0.0f,     4.0f,     0.0f,    1.0f,  "" },
    { "delayTime",      "Time / s",                   0.01f,    1.5f,     0.25f,   0.5f,  "" },
    { "delayFeedback",  "Feedback",                   0.0f,     0.9f,     0.2f,    1.0f,  "" },
    { "delayMix",       "Mix",                        0.0f,     0.7f,     0.0f,    1.0f,  "" },
    { "arp",            "Voice mode",                 0.0f,     1.0f,     0.0f,    1.0f,  "Poly|Arp" },
    { "arpPattern",     "Pattern",                    0.0f,     3.0f,     0.0f,    1.0f,  "Up|Down|Up / Down|Random" },
    { "bpm",            "Tempo",                      20.0f,    300.0f,   120.0f,  1.0f,  "" },
    { "gate",           "Gate",                       0.1f,     0.95f,    0.55f,   1.0f,  "" },
    { "gain",           "Master",                     0.0f,     1.0f,     0.65f,   1.0f,  "" },
    { "lfoWave",        "LFO Wave",                   0.0f,     2.0f,     1.0f,    1.0f,  waves },
    { "keyboardOctave", "Keyboard Octave",            0.0f,     4.0f,     2.0f,    1.0f,  "-2|-1|0|+1|+2" },
    { "tune1",          "VCO 1 Pitch / semitones",    -12.0f,   12.0f,    0.0f,    1.0f,  "" },
    { "crossMod",       "Cross Mod Depth",            0.0f,     1.0f,     0.0f,    1.0f,  "" },
    { "pitchEg",        "VCO 2 Pitch EG / semitones", -48.0f,   48.0f,    0.0f,    1.0f,  "" },
    { "sync",           "Sync",                       0.0f,     1.0f,     0.0f,    1.0f,  offOn },
    { "ring",           "Ring",                       0.0f,     1.0f,     0.0f,    1.0f,  offOn },
    { "filterVelocity", "Filter Velocity",            0.0f,     2.0f,     0.0f,    1.0f,  "0%|50%|100%" },
    { "lfoEgMod",       "LFO EG Mod",                 0.0f,     2.0f,     0.0f,    1.0f,  "Off|Rate|Int" },
    { "lfoTarget",      "LFO Target",                 0.0f,     2.0f,     0.0f,    1.0f,  "Cutoff|Shape|Pitch" },
    { "delayHighPass",  "Delay Hi Pass / Hz",         0.0f,     20000.0f, 0.0f,    0.25f, "" },
    { "delayRouting",   "Delay Output Routing",       0.0f,     2.0f,     1.0f,    1.0f,  "Bypass|Pre Filter|Post Filter" },
    { "voiceMode",      "Voice Mode",                 0.0f,     8.0f,     0.0f,    1.0f,  "Legacy Poly/Arp|Poly|Duo|Unison|Mono|Chord|Delay|Arp|Sidechain" },
    { "voiceDepth",     "Voice Mode Depth",           0.0f,     1.0f,     0.0f,    1.0f,  "" },
    { "motionEnabled",  "Motion Playback",            0.0f,     1.0f,     1.0f,    1.0f,  offOn },
    { "motionSmooth",   "Motion Smooth",              0.0f,     1.0f,     1.0f,    1.0f,  offOn },
}};
// clang-format on

int findControl(const char* id) noexcept
{
    // IDs are compared exactly, including case, and must be null-terminated. The search goes by ID
    // because display names repeat, "Level" and "Attack / s" among them. An unknown ID gives -1,
    // which callers must turn away before using the result as a row number.
    for (int i = 0; i < numControls; ++i)
        if (std::strcmp(controls[(size_t) i].id, id) == 0)
            return i;
    return -1;
}

namespace
{
// Values already within 0..1 pass through unchanged, so applying it twice gives the same result as
// once.
float clampUnit(float x) noexcept { return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x); }

// A choice is a whole index, rounded half to even as the host's parameter rounds it.
float nearestChoice(float value, float last) noexcept
{
    // Clamping comes before rounding, so the result is a valid index even for a value far outside
    // the row.
    const float clamped = value < 0.0f ? 0.0f : (value > last ? last : value);
    // nearbyint follows the current rounding mode, and the half-to-even rule holds in the default
    // one: 0.5 gives 0, 1.5 gives 2 and 2.5 gives 2. A plain cast would drop the fraction instead.
    return (float) (int) std::nearbyint((double) clamped);
}

// A row whose maximum is not above its minimum gives the minimum for any value.
float clampToRow(const ControlRow& row, float value) noexcept
{
    return (value <= row.minimum || row.maximum <= row.minimum) ? row.minimum
                                                                 : (value >= row.maximum ? row.maximum : value);
}
} // namespace

// The operations and their order are the parameters' own, float for float: a motion value or a
// controller position must land on the very value the host's parameter would give.
float toNormalised(int parameter, float plain) noexcept
{
    // The index is not checked, so it must be from 0 to numControls - 1.
    const auto& row = controls[(size_t) parameter];
    // Choice rows start at 0, so dividing by the maximum is enough: voiceMode 3 of 8 gives 0.375.
    // This needs a maximum above 0, so at least two choices.
    if (row.isChoice())
        return clampUnit(clampUnit(nearestChoice(plain, row.maximum) / row.maximum));
    // The value is clamped in its own units first, so one beyond the range lands on 0 or 1.
    const float proportion = clampUnit((clampToRow(row, plain) - row.minimum) / (row.maximum - row.minimum));
    // Linear rows return here without going through pow. The exact comparison works because the
    // table writes the skew as the literal 1.0f.
    if (row.skew == 1.0f)
        return proportion;
    // A skew below 1 gives the low end more of the scale. Cutoff at 4000 Hz is about 0.199 of its
    // range, and raised to 0.25 that becomes about 0.668.
    return std::pow(proportion, row.skew);
}

// Undoes toNormalised, except that a choice row snaps positions between its steps to the nearest
// index. The same precondition on the row number applies.
float fromNormalised(int parameter, float normalised) noexcept
{
    const auto& row = controls[(size_t) parameter];
    float proportion = clampUnit(clampUnit(normalised));
    if (row.isChoice())
    {
        const float last = row.maximum;
        const float scaled = proportion * last;
        // Position 0.3 on arpPattern, whose maximum is 3, scales to 0.9 and gives 1. On a two-way
        // row 0.5 is a tie and goes to 0, the even index.
        return nearestChoice(scaled < 0.0f ? 0.0f : (scaled > last ? last : scaled), last);
    }
    // exp(log(p) / skew) is p to the power 1 / skew, the inverse of the pow above. Zero is left
    // out because its logarithm is not finite, and it maps to the minimum anyway. For cutoff, 0.5
    // becomes 0.5 to the fourth power, 0.0625, which is 1268.75 Hz.
    if (row.skew != 1.0f && proportion > 0.0f)
        proportion = std::exp(std::log(proportion) / row.skew);
    // The last clamp catches float rounding that could carry the result just past an end of the
    // range.
    return clampToRow(row, row.minimum + (row.maximum - row.minimum) * proportion);
}

} // namespace zendl
