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

// Named apart from std::apply, which argument-dependent lookup on std::array would also find.
constexpr std::uint32_t applyMatrix(const BitMatrix& m, std::uint32_t x)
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
            powers[p][b] = applyMatrix(powers[p - 1], powers[p - 1][b]);
    return powers;
}

inline constexpr std::array<BitMatrix, 16> noisePowers = makeNoisePowers();

// Each power applied to every value of each four bits of the state: the product of the matrix with a
// state is the sum (exclusive or) of its products with the state's eight nibbles, so a skip takes eight
// look-ups per power instead of a pass over 32 columns.
using NibbleProducts = std::array<std::array<std::uint32_t, 16>, 8>;

constexpr std::array<NibbleProducts, 16> makeNoiseNibbles()
{
    std::array<NibbleProducts, 16> nibbles{};
    for (std::size_t p = 0; p < nibbles.size(); ++p)
        for (std::size_t n = 0; n < 8; ++n)
            for (std::uint32_t v = 0; v < 16; ++v)
                nibbles[p][n][v] = applyMatrix(noisePowers[p], v << (4 * n));
    return nibbles;
}

inline constexpr std::array<NibbleProducts, 16> noiseNibbles = makeNoiseNibbles();

constexpr std::uint32_t applyPower(std::size_t power, std::uint32_t x)
{
    const NibbleProducts& products = noiseNibbles[power];
    std::uint32_t y = 0;
    for (std::size_t n = 0; n < 8; ++n)
        y ^= products[n][(x >> (4 * n)) & 15u];
    return y;
}

} // namespace detail

// The state after `steps` steps, without taking them one by one: what a stretch of unheard noise
// costs is a few matrix products instead of a step per voice and sample.
constexpr std::uint32_t skipNoise(std::uint32_t state, std::uint64_t steps)
{
    constexpr std::uint64_t span = std::uint64_t{1} << detail::noisePowers.size();
    for (; steps >= span; steps -= span - 1) // 2^16 - 1 steps at a time: every power once
        for (std::size_t p = 0; p < detail::noisePowers.size(); ++p)
            state = detail::applyPower(p, state);
    for (std::size_t p = 0; steps != 0; ++p, steps >>= 1)
        if ((steps & 1) != 0)
            state = detail::applyPower(p, state);
    return state;
}

} // namespace zendl::dsp
