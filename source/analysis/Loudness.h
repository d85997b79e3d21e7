#pragma once

// Integrated loudness as ITU-R BS.1770 measures it (LUFS), for one channel: the starter set's sounds
// are balanced by it (StarterSetTests holds the set to it).
// The instrument writes the same signal to both outputs, so one channel stands for the pair. It takes
// samples; what plays a patch to it is the tools' business (tools/PatchAudition.h).

#include <algorithm>
#include <cmath>
#include <vector>

namespace zendl::loudness
{

constexpr double pi = 3.14159265358979323846;

struct Biquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double z1 = 0.0, z2 = 0.0;

    double process(double x)
    {
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

// The K-weighting pre-filter, designed from its analogue prototype for the actual sample rate, so that at
// 48 kHz it gives the coefficients the recommendation tabulates and at other rates the same response.
inline Biquad kWeightingShelf(double sampleRate)
{
    // The head's effect: about +4 dB above 2 kHz.
    constexpr double f0 = 1681.974450955533, gainDb = 3.999843853973347, q = 0.7071752369554196;
    const double k = std::tan(pi * f0 / sampleRate);
    const double vh = std::pow(10.0, gainDb / 20.0);
    const double vb = std::pow(vh, 0.4996667741545416);
    const double a0 = 1.0 + k / q + k * k;
    Biquad f;
    f.b0 = (vh + vb * k / q + k * k) / a0;
    f.b1 = 2.0 * (k * k - vh) / a0;
    f.b2 = (vh - vb * k / q + k * k) / a0;
    f.a1 = 2.0 * (k * k - 1.0) / a0;
    f.a2 = (1.0 - k / q + k * k) / a0;
    return f;
}

inline Biquad kWeightingHighPass(double sampleRate)
{
    // Below about 40 Hz a sound counts for less however strong it is.
    constexpr double f0 = 38.13547087602444, q = 0.5003270373238773;
    const double k = std::tan(pi * f0 / sampleRate);
    const double a0 = 1.0 + k / q + k * k;
    Biquad f;
    f.b0 = 1.0;
    f.b1 = -2.0;
    f.b2 = 1.0;
    f.a1 = 2.0 * (k * k - 1.0) / a0;
    f.a2 = (1.0 - k / q + k * k) / a0;
    return f;
}

constexpr double silence = -200.0; // what the meter reports when no block passes the gates

// Feed samples in any pieces, then ask for the integrated loudness and the peak of everything fed.
class Meter
{
public:
    explicit Meter(double sampleRate) :
        shelf(kWeightingShelf(sampleRate)), highPass(kWeightingHighPass(sampleRate)),
        stepSamples((int) std::lround(sampleRate * 0.1))
    {
    }

    void add(const float* samples, int count)
    {
        for (int i = 0; i < count; ++i)
        {
            peakValue = std::max(peakValue, std::abs(samples[i]));
            const double y = highPass.process(shelf.process(samples[i]));
            stepEnergy += y * y;
            if (++stepFilled == stepSamples)
            {
                steps.push_back(stepEnergy / stepSamples);
                stepEnergy = 0.0;
                stepFilled = 0;
            }
        }
    }

    // Gated blocks of 400 ms every 100 ms (75 % overlap); a part shorter than one block is not measured.
    double integratedLufs() const
    {
        std::vector<double> blocks;
        for (size_t s = 3; s < steps.size(); ++s)
            blocks.push_back((steps[s - 3] + steps[s - 2] + steps[s - 1] + steps[s]) / 4.0);

        const auto gatedMean = [&blocks](double thresholdLufs)
        {
            double sum = 0.0;
            int count = 0;
            for (const double z : blocks)
                if (lufs(z) > thresholdLufs)
                {
                    sum += z;
                    ++count;
                }
            return count == 0 ? 0.0 : sum / count;
        };
        const double absoluteGated = gatedMean(-70.0);
        if (absoluteGated <= 0.0)
            return silence;
        const double relativeGated = gatedMean(lufs(absoluteGated) - 10.0);
        return relativeGated <= 0.0 ? silence : lufs(relativeGated);
    }

    double peakDbfs() const { return peakValue > 0.0f ? 20.0 * std::log10((double) peakValue) : silence; }
    float peak() const { return peakValue; }

private:
    static double lufs(double meanSquare)
    {
        return meanSquare > 0.0 ? -0.691 + 10.0 * std::log10(meanSquare) : silence;
    }

    Biquad shelf, highPass;
    int stepSamples;
    std::vector<double> steps; // mean square of each 100 ms quarter-block
    double stepEnergy = 0.0;
    int stepFilled = 0;
    float peakValue = 0.0f;
};

struct Level
{
    double lufs = silence;
    double peakDbfs = silence;
    float peak = 0.0f;
};

// The level of a whole take; silence for none.
inline Level levelOf(const std::vector<float>& samples, double sampleRate)
{
    Meter meter(sampleRate);
    meter.add(samples.data(), (int) samples.size());
    return { meter.integratedLufs(), meter.peakDbfs(), meter.peak() };
}

} // namespace zendl::loudness
