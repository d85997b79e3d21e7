#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace zendl
{

// A scale as a Scala file (.scl) describes it: its description and its degrees above the tonic, in
// cents, the last one the formal octave (the interval after which the scale repeats).
struct Scale
{
    std::string description;
    std::vector<double> cents; // degree 1..n; degree 0, the tonic, is 0 cents and not listed
};

// Which key plays which degree, as a Scala keyboard mapping (.kbm) says: a pattern of `degrees`
// repeated every `degrees.size()` keys from `middleKey` (the key of degree 0), `referenceKey` sounding
// at `referenceHz`, the pattern moving up by scale degree `octaveDegree` each time it repeats. An empty
// pattern maps every key to the next degree. Keys outside first..last, and entries of -1, are not
// mapped: they play nothing.
struct KeyboardMapping
{
    std::vector<int> degrees;
    int firstKey = 0;
    int lastKey = 127;
    int middleKey = 60;
    int referenceKey = 60;
    double referenceHz = 261.6255653005986; // middle C in 12-tone equal temperament at A = 440 Hz
    int octaveDegree = 0; // 0: the scale's own formal octave
};

// What a file's reading gives: the value, or a message for the person who chose the file.
template <typename Value>
struct Parsed
{
    bool ok = false;
    Value value{};
    std::string error; // names the line and what is wrong with it
};

// The largest file read: a scale of thousands of degrees is still far smaller.
constexpr std::size_t maxTuningFileBytes = 1u << 20;

Parsed<Scale> parseScale(const std::string& text);
Parsed<KeyboardMapping> parseKeyboardMapping(const std::string& text);

// Each MIDI key's pitch as a fractional 12-tone note number (69 is 440 Hz), or `unmapped`. Built on
// the message thread from a scale and a mapping, and handed to the audio thread whole.
struct KeyPitches
{
    static constexpr double unmapped = -1.0e9;
    std::array<double, 128> notes{};

    // 12-tone equal temperament at A = 440 Hz: key k is note k.
    static KeyPitches standard() noexcept;
};

// The key pitches of `scale` played through `mapping`, or the reason they cannot be: a mapping that
// names degrees the scale lacks, a reference key the mapping leaves unmapped, a reference frequency
// that is not a positive finite number.
Parsed<KeyPitches> tune(const Scale& scale, const KeyboardMapping& mapping);

} // namespace zendl
