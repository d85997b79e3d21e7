#pragma once

// What a rendered phrase says about a sound, for the factory library's measuring tool: its true peak,
// where its spectrum's weight sits and how far that moves, how fast it starts and dies away, how much of
// its energy lies in the bass, and whether a held note holds. Offline only (allocates); plain C++.

#include <vector>

namespace zendl::analysis
{

// The highest level between the samples as well as on them, from the take four times oversampled
// (ITU-R BS.1770's true peak: a windowed-sinc interpolator, 64 taps a phase), in dB against full scale;
// -200 for silence.
double truePeakDbtp(const std::vector<float>& samples);

struct Spectrum
{
    double centroidHz = 0.0;       // the spectrum's centre of mass, the frames weighted by their energy
    double centroidMovement = 0.0; // how far the frames' centroids spread around it, in octaves
    double lowShare = 0.0;         // the energy below 250 Hz over all energy
    // How noise-like: the geometric over the arithmetic mean of the power two octaves either side of
    // each frame's centroid, frames weighted by their energy; near 0 for clean partials, about 0.56 for
    // white noise.
    double flatness = 0.0;
};

// Over frames of 4096 samples (Hann, half overlapping); frames more than 50 dB below the loudest
// count for nothing, so a tail of echoes or silence does not pull the figures about.
Spectrum spectrumOf(const std::vector<float>& samples, double sampleRate);

// The take's level in 5 ms steps (RMS), and times read from it. `fromSeconds` and `toSeconds` bound
// where a time is looked for.
struct Envelope
{
    double stepSeconds = 0.005;
    std::vector<double> rms;

    double at(double seconds) const;
    double peakBetween(double fromSeconds, double toSeconds) const;
    // From the first step above -60 dB of the peak (within the range) to the first reaching -6 dB of
    // it: how long the sound takes to speak.
    double attackSeconds(double fromSeconds, double toSeconds) const;
    // From `releaseSeconds` (the last note's end) until the level falls 40 dB under what it was just
    // then; the rest of the take when it never does, none when the sound was already 60 dB under its
    // loudest.
    double releaseSeconds(double releaseAtSeconds) const;
};

Envelope envelopeOf(const std::vector<float>& samples, double sampleRate);

} // namespace zendl::analysis
