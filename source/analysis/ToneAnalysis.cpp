#include "ToneAnalysis.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace zendl::analysis
{

namespace
{

constexpr double pi = 3.14159265358979323846;

double ratioDb(double power, double reference)
{
    if (power <= 0.0)
        return floorDb;
    if (reference <= 0.0)
        return -floorDb;
    return std::clamp(10.0 * std::log10(power / reference), floorDb, -floorDb);
}

int largestPowerOfTwoUpTo(int count)
{
    int size = 1;
    while (size <= count / 2)
        size *= 2;
    return size;
}

// |X[k]|² for k = 0 … size/2 of the Hann-windowed run. The window is the periodic one (zero at the
// first sample, not the last), whose transform is exactly three neighbouring Dirichlet kernels: that is
// what makes a tone's main lobe two bins wide either side and its leakage fall as the constants in the
// header say.
template <typename Sample> std::vector<double> hannPowerSpectrum(const Sample* samples, int size)
{
    std::vector<double> data((std::size_t) size * 2);
    for (int n = 0; n < size; ++n)
    {
        const double window = 0.5 - 0.5 * std::cos(2.0 * pi * n / size);
        data[(std::size_t) n * 2] = window * (double) samples[n];
        data[(std::size_t) n * 2 + 1] = 0.0;
    }
    fft(data.data(), size);

    std::vector<double> power((std::size_t) size / 2 + 1);
    for (std::size_t k = 0; k < power.size(); ++k)
        power[k] = data[k * 2] * data[k * 2] + data[k * 2 + 1] * data[k * 2 + 1];
    return power;
}

double lobePower(const std::vector<double>& power, int centre)
{
    const int last = (int) power.size() - 1;
    double sum = 0.0;
    for (int k = std::max(0, centre - mainLobeHalfWidthBins); k <= std::min(last, centre + mainLobeHalfWidthBins); ++k)
        sum += power[(std::size_t) k];
    return sum;
}

// The peak's frequency between bins, from a parabola through the log powers of it and its neighbours.
double peakHz(const std::vector<double>& power, int peak, double binHz)
{
    if (peak <= 0 || peak >= (int) power.size() - 1)
        return peak * binHz;
    const double tiny = 1e-300;
    const double left = std::log(power[(std::size_t) peak - 1] + tiny);
    const double middle = std::log(power[(std::size_t) peak] + tiny);
    const double right = std::log(power[(std::size_t) peak + 1] + tiny);
    const double curvature = left - 2.0 * middle + right;
    const double offset = curvature < 0.0 ? 0.5 * (left - right) / curvature : 0.0;
    return (peak + std::clamp(offset, -0.5, 0.5)) * binHz;
}

template <typename Sample>
ToneReport analyse(const Sample* samples, int count, double sampleRate, double fundamentalHz, double gridOffsetHz)
{
    if (samples == nullptr || count < minimumWindowSize)
        throw std::invalid_argument("analyseTone needs at least 32768 samples");
    if (!(sampleRate > 0.0) || !std::isfinite(sampleRate))
        throw std::invalid_argument("analyseTone needs a positive sample rate");
    if (!(fundamentalHz > 0.0) || !(fundamentalHz < sampleRate / 2.0))
        throw std::invalid_argument("analyseTone needs a fundamental between 0 Hz and Nyquist");
    if (!(gridOffsetHz >= 0.0) || !(gridOffsetHz < fundamentalHz) || !(gridOffsetHz + fundamentalHz < sampleRate / 2.0))
        throw std::invalid_argument("analyseTone needs a grid offset from 0 Hz to below the fundamental, "
                                    "with the first line above it below Nyquist");

    ToneReport report;
    report.windowSize = largestPowerOfTwoUpTo(count);
    report.binHz = sampleRate / report.windowSize;
    report.harmonicHalfWidthHz = harmonicHalfWidthBins * report.binHz;

    const auto power = hannPowerSpectrum(samples, report.windowSize);
    const int lastBin = (int) power.size() - 1;
    const double nyquist = sampleRate / 2.0;

    // A line's bins: within harmonicHalfWidthBins of it. Line k is offset + k × fundamental; k = 0 is DC
    // when there is no offset, so a DC offset does not read as inharmonic energy. With an offset, the
    // lines below zero fold back to k × fundamental - offset, as a modulated carrier's lower sidebands do.
    std::vector<bool> harmonic(power.size(), false);
    auto markLine = [&](double hz)
    {
        const int centre = (int) std::lround(hz / report.binHz);
        for (int bin = std::max(0, centre - harmonicHalfWidthBins);
             bin <= std::min(lastBin, centre + harmonicHalfWidthBins); ++bin)
            harmonic[(std::size_t) bin] = true;
        return centre;
    };
    std::vector<int> harmonicCentres;
    for (int k = 0; gridOffsetHz + k * fundamentalHz < nyquist; ++k)
        harmonicCentres.push_back(markLine(gridOffsetHz + k * fundamentalHz));
    if (gridOffsetHz > 0.0)
        for (int k = 1; k * fundamentalHz - gridOffsetHz < nyquist; ++k)
            markLine(k * fundamentalHz - gridOffsetHz);

    double total = 0.0;
    double inharmonic = 0.0;
    int loudestInharmonic = -1;
    int loudest = 0;
    for (int bin = 0; bin <= lastBin; ++bin)
    {
        total += power[(std::size_t) bin];
        if (power[(std::size_t) bin] > power[(std::size_t) loudest])
            loudest = bin;
        if (harmonic[(std::size_t) bin])
            continue;
        inharmonic += power[(std::size_t) bin];
        if (loudestInharmonic < 0 || power[(std::size_t) bin] > power[(std::size_t) loudestInharmonic])
            loudestInharmonic = bin;
    }
    report.inharmonicDb = ratioDb(inharmonic, total);
    report.loudestHz = peakHz(power, loudest, report.binHz);

    const double fundamental = lobePower(power, harmonicCentres[1]);
    for (const int centre : harmonicCentres)
        report.harmonicDb.push_back(ratioDb(lobePower(power, centre), fundamental));

    if (loudestInharmonic >= 0)
    {
        report.worstAliasDb = ratioDb(lobePower(power, loudestInharmonic), fundamental);
        report.worstAliasHz = peakHz(power, loudestInharmonic, report.binHz);
    }
    return report;
}

} // namespace

ToneReport analyseTone(const float* samples, int count, double sampleRate, double fundamentalHz, double gridOffsetHz)
{
    return analyse(samples, count, sampleRate, fundamentalHz, gridOffsetHz);
}

ToneReport analyseTone(const double* samples, int count, double sampleRate, double fundamentalHz, double gridOffsetHz)
{
    return analyse(samples, count, sampleRate, fundamentalHz, gridOffsetHz);
}

double noteHz(double midiNote)
{
    return 440.0 * std::exp2((midiNote - 69.0) / 12.0);
}

void fft(double* interleaved, int size)
{
    auto* x = interleaved;
    for (int i = 1, j = 0; i < size; ++i)
    {
        int bit = size >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
        {
            std::swap(x[2 * i], x[2 * j]);
            std::swap(x[2 * i + 1], x[2 * j + 1]);
        }
    }

    for (int length = 2; length <= size; length <<= 1)
    {
        // Each stage's twiddles from cos/sin directly rather than by repeated rotation, which would
        // gather rounding error along the stage and lift the floor the -120 dB measurements stand on.
        const int half = length / 2;
        for (int m = 0; m < half; ++m)
        {
            const double angle = -2.0 * pi * m / length;
            const double wr = std::cos(angle);
            const double wi = std::sin(angle);
            for (int start = 0; start < size; start += length)
            {
                const int a = 2 * (start + m);
                const int b = 2 * (start + m + half);
                const double tr = wr * x[b] - wi * x[b + 1];
                const double ti = wr * x[b + 1] + wi * x[b];
                x[b] = x[a] - tr;
                x[b + 1] = x[a + 1] - ti;
                x[a] += tr;
                x[a + 1] += ti;
            }
        }
    }
}

} // namespace zendl::analysis
