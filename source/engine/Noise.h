#pragma once

#include <array>
#include <cstdint>

// The voices' white noise: a 32-bit xorshift generator, one step per sounding voice and sample.
namespace zendl::dsp
{

constexpr std::uint32_t noiseStep(std::uint32_t x)
{
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

// Advances the state one step and returns the new sample in [-1, 1).
inline double nextNoise(std::uint32_t& state)
{
    state = noiseStep(state);
    return state / 2147483648.0 - 1.0;
}

namespace detail
{

// The step is linear over GF(2): a 32 x 32 bit matrix, kept here as its 32 columns.
using BitMatrix = std::array<std::uint32_t, 32>;

constexpr std::uint32_t apply(const BitMatrix& m, std::uint32_t x)
{
    std::uint32_t y = 0;
    for (int b = 0; b < 32; ++b)
        y ^= m[(std::size_t) b] & (0u - ((x >> b) & 1u));
    return y;
}

// The step's matrix raised to 1, 2, 4, ... 2^15.
constexpr std::array<BitMatrix, 16> makeNoisePowers()
{
    std::array<BitMatrix, 16> powers{};
    for (int b = 0; b < 32; ++b)
        powers[0][(std::size_t) b] = noiseStep(1u << b);
    for (std::size_t p = 1; p < powers.size(); ++p)
        for (std::size_t b = 0; b < 32; ++b)
            powers[p][b] = apply(powers[p - 1], powers[p - 1][b]);
    return powers;
}

inline constexpr std::array<BitMatrix, 16> noisePowers = makeNoisePowers();

} // namespace detail

// The state after `steps` steps, without taking them one by one: what a stretch of unheard noise
// costs is a few matrix products instead of a step per voice and sample.
constexpr std::uint32_t skipNoise(std::uint32_t state, std::uint64_t steps)
{
    constexpr std::uint64_t span = std::uint64_t{1} << detail::noisePowers.size();
    for (; steps >= span; steps -= span - 1) // 2^16 - 1 steps at a time: every power once
        for (const auto& power : detail::noisePowers)
            state = detail::apply(power, state);
    for (std::size_t p = 0; steps != 0; ++p, steps >>= 1)
        if ((steps & 1) != 0)
            state = detail::apply(detail::noisePowers[p], state);
    return state;
}

} // namespace zendl::dsp
