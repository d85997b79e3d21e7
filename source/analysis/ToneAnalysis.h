#pragma once

// How clean one held, periodic tone is: how much of its energy lies off the harmonics of its
// fundamental (aliases, noise, sidebands) and how loud each harmonic is. Offline only (it allocates
// and may throw); the quality bounds in the engine tests and the tone quality tool read it.

#include <vector>

namespace zendl::analysis
{

// The Hann window's leakage falls 18 dB an octave away from a peak: summed over every bin further than
// this from a tone, it stays below -120 dB of the tone's power wherever the tone sits between two bins,
// so an ideal band-limited tone reads about -120 dB and no better. The price is that anything closer
// than this to a harmonic counts as that harmonic; a longer window makes that distance shorter in Hz
// (`ToneReport::harmonicHalfWidthHz`).
constexpr int harmonicHalfWidthBins = 128;

// Bins either side of a tone's peak summed as its power: the Hann window's main lobe is two bins each
// side of the tone's own frequency, so the peak bin ±2 holds all of it but a few thousandths of a dB.
constexpr int mainLobeHalfWidthBins = 2;

constexpr int minimumWindowSize = 1 << 15;

// Every level is 10 log10 of a power ratio, floored at `floorDb` where the power is exactly zero
// (and capped at -floorDb where only the reference is).
constexpr double floorDb = -200.0;

struct ToneReport
{
    int windowSize = 0;               // samples analysed: the first windowSize of those given
    double binHz = 0.0;               // the spacing of the analysis's bins
    double harmonicHalfWidthHz = 0.0; // how close to a harmonic a component counts as that harmonic

    // Power off the harmonics (DC counts as one) over all power.
    double inharmonicDb = floorDb;
    // The strongest component off the harmonics over the fundamental, each summed over its main lobe.
    double worstAliasDb = floorDb;
    double worstAliasHz = 0.0;
    // harmonicDb[k]: harmonic k over the fundamental, summed the same way; [0] is DC, [1] is 0 dB.
    // One entry per multiple of the fundamental below Nyquist. With a grid offset, line k is the
    // offset + k × fundamental, [1] still the reference.
    std::vector<double> harmonicDb;
    // The loudest bin of all, between bins: where a modulated carrier's lines are, for a grid offset.
    double loudestHz = 0.0;
};

// Analyses the first power-of-two run of `samples` (the longest that fits, at least minimumWindowSize)
// under a Hann window. `fundamentalHz` is the pitch the tone is meant to have; the harmonics are its
// exact multiples. A sine carrier frequency-modulated by a periodic tone is not periodic itself: its lines
// stand at the carrier ± multiples of the modulator, which `gridOffsetHz` (the carrier modulo the
// fundamental) describes, the lines then being offset ± k × fundamental. (A carrier with harmonics puts
// each harmonic's lines on an offset of its own, which one grid does not hold: retune such a carrier to
// a multiple of the fundamental instead, as the tone quality tool does.) Throws std::invalid_argument
// for too few samples, a rate or fundamental that is not positive, a fundamental at or above Nyquist, or
// an offset outside [0, fundamental) or one that puts line 1 (offset + fundamental) at or above Nyquist.
ToneReport analyseTone(const float* samples, int count, double sampleRate, double fundamentalHz,
                       double gridOffsetHz = 0.0);
ToneReport analyseTone(const double* samples, int count, double sampleRate, double fundamentalHz,
                       double gridOffsetHz = 0.0);

// The pitch of a MIDI note in twelve-tone equal temperament, A4 (69) = 440 Hz.
double noteHz(double midiNote);

// In-place radix-2 FFT of `size` complex values stored re, im, re, im… (size a power of two).
// Forward transform, no scaling.
void fft(double* interleaved, int size);

} // namespace zendl::analysis
