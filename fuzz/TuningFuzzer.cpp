// Fuzzes the Scala scale and keyboard-mapping readers with arbitrary text: the input up to its first 0
// byte is a scale, the rest a mapping. Whatever they accept must tune every key to a finite pitch or
// leave it unmapped, and the tonic's pitches must make sense.
#include "performance/Tuning.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
[[noreturn]] void fault(const char* what)
{
    std::fprintf(stderr, "tuning fuzzer: %s\n", what);
    std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const auto split = input.find('\0');
    const auto scale = zendl::parseScale(input.substr(0, split));
    const auto mapping = split == std::string::npos ? zendl::Parsed<zendl::KeyboardMapping>{}
                                                    : zendl::parseKeyboardMapping(input.substr(split + 1));
    if (!scale.ok)
    {
        if (scale.error.empty())
            fault("a refused scale without a message");
        return 0;
    }
    if (scale.value.cents.empty() || !(scale.value.cents.back() > 0.0))
        fault("an accepted scale without a rising octave");
    for (const double cents : scale.value.cents)
        if (!std::isfinite(cents))
            fault("an accepted scale with a degree that is not a number");
    if (split != std::string::npos && !mapping.ok && mapping.error.empty())
        fault("a refused mapping without a message");

    const auto pitches = zendl::tune(scale.value, mapping.ok ? mapping.value : zendl::KeyboardMapping{});
    if (!pitches.ok)
    {
        if (pitches.error.empty())
            fault("a refused tuning without a message");
        return 0;
    }
    for (const double note : pitches.value.notes)
        if (note != zendl::KeyPitches::unmapped && !std::isfinite(note))
            fault("a key tuned to a pitch that is not a number");
    return 0;
}
