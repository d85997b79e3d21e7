#include "SoundFeatures.h"

#include "ToneAnalysis.h"

#include <algorithm>
#include <cmath>

namespace zendl::analysis
{

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double silenceDb = -200.0;

// The interpolating filter's half length: 32 samples either side keep the passband flat to a few
// thousandths of a dB up to 20 kHz at 48 kHz, where the meter's figure matters.
constexpr int halfTaps = 32;
constexpr int oversampling = 4;

double windowedSinc(double t)
{
    if (std::abs(t) >= halfTaps)
        return 0.0;
    const double sinc = t == 0.0 ? 1.0 : std::sin(pi * t) / (pi * t);
    const double window = 0.5 + 0.5 * std::cos(pi * t / halfTaps); // Hann over the filter's length
    return sinc * window;
}
} // namespace

double truePeakDbtp(const std::vector<float>& samples)
{
    // taps[p][k]: the weight of sample n + k - halfTaps + 1 for the point p/4 of the way to sample n + 1.
    double taps[oversampling][2 * halfTaps];
    for (int p = 0; p < oversampling; ++p)
        for (int k = 0; k < 2 * halfTaps; ++k)
            taps[p][k] = windowedSinc((double) (k - halfTaps + 1) - (double) p / oversampling);

    const auto count = (long) samples.size();
    const auto sampleAt = [&](long i) { return i >= 0 && i < count ? (double) samples[(size_t) i] : 0.0; };
    double peak = 0.0;
    for (long n = 0; n < count; ++n)
    {
        peak = std::max(peak, std::abs((double) samples[(size_t) n]));
        for (int p = 1; p < oversampling; ++p)
        {
            double y = 0.0;
            for (int k = 0; k < 2 * halfTaps; ++k)
                y += taps[p][k] * sampleAt(n + k - halfTaps + 1);
            peak = std::max(peak, std::abs(y));
        }
    }
    return peak > 0.0 ? 20.0 * std::log10(peak) : silenceDb;
}

Spectrum spectrumOf(const std::vector<float>& samples, double sampleRate)
{
    constexpr int size = 4096;
    constexpr int hop = size / 2;
    struct Frame
    {
        double energy, centroidHz, lowEnergy, flatness;
    };
    std::vector<Frame> frames;
    std::vector<double> data(2 * size);
    for (size_t start = 0; start + size <= samples.size(); start += hop)
    {
        for (int n = 0; n < size; ++n)
        {
            const double window = 0.5 - 0.5 * std::cos(2.0 * pi * n / size);
            data[(size_t) n * 2] = window * (double) samples[start + (size_t) n];
            data[(size_t) n * 2 + 1] = 0.0;
        }
        fft(data.data(), size);
        Frame frame{ 0.0, 0.0, 0.0, 0.0 };
        std::vector<double> power((size_t) size / 2 + 1, 0.0);
        double weighted = 0.0;
        for (int k = 1; k <= size / 2; ++k) // DC says nothing about the sound's colour
        {
            const double hz = k * sampleRate / size;
            power[(size_t) k] =
                data[(size_t) k * 2] * data[(size_t) k * 2] + data[(size_t) k * 2 + 1] * data[(size_t) k * 2 + 1];
            frame.energy += power[(size_t) k];
            weighted += hz * power[(size_t) k];
            if (hz < 250.0)
                frame.lowEnergy += power[(size_t) k];
        }
        frame.centroidHz = frame.energy > 0.0 ? weighted / frame.energy : 0.0;
        // Flatness where the sound is, two octaves either side of its centroid: over the whole band a
        // filter's slope would read as tone, and noise through a low cutoff would count as a sine.
        double logSum = 0.0, bandSum = 0.0;
        int bandBins = 0;
        const auto first = std::max(1, (int) (frame.centroidHz / 4.0 * size / sampleRate));
        const auto last = std::min(size / 2, (int) (frame.centroidHz * 4.0 * size / sampleRate));
        for (int k = first; k <= last; ++k)
        {
            // Floored far below anything audible, so an empty bin does not zero the whole mean.
            logSum += std::log(power[(size_t) k] + 1.0e-20);
            bandSum += power[(size_t) k];
            ++bandBins;
        }
        frame.flatness = bandSum > 0.0 ? std::exp(logSum / bandBins) / (bandSum / bandBins) : 0.0;
        frames.push_back(frame);
    }

    Spectrum spectrum;
    double loudest = 0.0;
    for (const auto& frame : frames)
        loudest = std::max(loudest, frame.energy);
    if (loudest <= 0.0)
        return spectrum;
    const double floor = loudest * 1.0e-5;
    double energy = 0.0, weighted = 0.0, low = 0.0, octaves = 0.0, flatness = 0.0;
    for (const auto& frame : frames)
        if (frame.energy >= floor && frame.centroidHz > 0.0)
        {
            energy += frame.energy;
            weighted += frame.energy * frame.centroidHz;
            low += frame.lowEnergy;
            octaves += frame.energy * std::log2(frame.centroidHz);
            flatness += frame.energy * frame.flatness;
        }
    spectrum.centroidHz = weighted / energy;
    spectrum.lowShare = low / energy;
    spectrum.flatness = flatness / energy;
    const double meanOctave = octaves / energy;
    double spread = 0.0;
    for (const auto& frame : frames)
        if (frame.energy >= floor && frame.centroidHz > 0.0)
            spread += frame.energy * std::pow(std::log2(frame.centroidHz) - meanOctave, 2.0);
    spectrum.centroidMovement = std::sqrt(spread / energy);
    return spectrum;
}

Envelope envelopeOf(const std::vector<float>& samples, double sampleRate)
{
    Envelope envelope;
    const auto step = std::max<size_t>(1, (size_t) std::lround(envelope.stepSeconds * sampleRate));
    envelope.stepSeconds = (double) step / sampleRate;
    for (size_t start = 0; start < samples.size(); start += step)
    {
        const auto end = std::min(samples.size(), start + step);
        double sum = 0.0;
        for (size_t i = start; i < end; ++i)
            sum += (double) samples[i] * samples[i];
        envelope.rms.push_back(std::sqrt(sum / (double) (end - start)));
    }
    return envelope;
}

double Envelope::at(double seconds) const
{
    const auto index = (long) (seconds / stepSeconds);
    return index >= 0 && index < (long) rms.size() ? rms[(size_t) index] : 0.0;
}

double Envelope::peakBetween(double fromSeconds, double toSeconds) const
{
    double peak = 0.0;
    for (auto i = (long) std::max(0.0, fromSeconds / stepSeconds); i < (long) rms.size() && i * stepSeconds < toSeconds;
         ++i)
        peak = std::max(peak, rms[(size_t) i]);
    return peak;
}

double Envelope::attackSeconds(double fromSeconds, double toSeconds) const
{
    const double peak = peakBetween(fromSeconds, toSeconds);
    if (peak <= 0.0)
        return 0.0;
    long onset = -1;
    for (auto i = (long) std::max(0.0, fromSeconds / stepSeconds); i < (long) rms.size() && i * stepSeconds < toSeconds;
         ++i)
    {
        if (onset < 0 && rms[(size_t) i] > peak * 0.001)
            onset = i;
        if (rms[(size_t) i] >= peak * 0.5)
            return (double) (i - onset) * stepSeconds;
    }
    return 0.0;
}

double Envelope::releaseSeconds(double releaseAtSeconds) const
{
    const auto first = (long) (releaseAtSeconds / stepSeconds);
    if (first < 0 || first >= (long) rms.size())
        return 0.0;
    // The level the release starts from: the loudest of the 50 ms before the note's end. A sound
    // already 60 dB under its loudest by then (a drum, a pluck) has nothing left to release.
    const double from = peakBetween(releaseAtSeconds - 0.05, releaseAtSeconds);
    if (from <= peakBetween(0.0, (double) rms.size() * stepSeconds) * 0.001)
        return 0.0;
    for (auto i = first; i < (long) rms.size(); ++i)
        if (rms[(size_t) i] < from * 0.01)
            return (double) (i - first) * stepSeconds;
    return (double) ((long) rms.size() - first) * stepSeconds;
}

} // namespace zendl::analysis
