#include "Engine.h"

#include <algorithm>
#include <cmath>

#include "Oscillators.h"

namespace zendl
{

inline double Engine::delayTarget() const
{
    const double wanted = sampleRate * delayTime;
    if (wanted < 1.0)
        return 1.0;
    const double longest = std::max((double) delayBuffer.size() - 2.0, 1.0);
    return std::min(wanted, longest);
}

// Used only in this file, where the run loop needs them inlined.
inline double Engine::tapAt(const float* line, std::uint64_t size, const Tap& tap, std::uint64_t write, std::uint64_t fill)
{
    // Nothing is heard from the part of the line not yet written since the last reset or bypass.
    if (fill < tap.needed)
        return 0.0;
    const std::uint64_t i = write >= tap.offset ? write - tap.offset : write + size - tap.offset;
    const double a = line[i];
    if (tap.weight == 0.0)
        return a;
    const double b = line[i + 1 == size ? 0 : i + 1];
    return a + tap.weight * (b - a);
}

inline double Engine::highPass(double dry, double g, double scale, double& state)
{
    const double v = (g * dry + state) * scale;
    state = 2.0 * v - state;
    return dry - v;
}

inline double Engine::delayOutput(double direct, double wet, float mix, float gain)
{
    return (direct * (1.0 - mix) + wet * mix) * gain;
}

// As renderDelay passes the voices' sum on: all of it, times the level, without the delay; its direct
// share of the mix with it, which the high-pass routing takes from the high-passed sum, whose offset its
// own high-pass already removes.
double Engine::directShare() const
{
    if (delayRouting == 0 || delayBuffer.empty())
        return gain;
    if (delayRouting == 2 && highPassSmooth > 0.0)
        return 0.0;
    return (1.0 - delayMix) * gain;
}

Engine::Tap Engine::tapFor(double length)
{
    // length >= 1, so the integer conversion is floor. With L = whole + f, the read position
    // write - L is (write - whole - 1) + (1 - f) for f > 0: the tap starts one sample further back
    // with weight 1 - f on the newer sample (exactly the interpolation weight of write - L, up to one
    // rounding of that difference).
    Tap tap;
    tap.length = length;
    const auto whole = (std::uint64_t) length;
    const double f = length - (double) whole;
    tap.needed = whole + (f > 0.0 ? 1 : 0);
    tap.offset = tap.needed;
    tap.weight = f > 0.0 ? 1.0 - f : 0.0;
    return tap;
}

double Engine::readTap(Tap& tap, double length) const
{
    if (length != tap.length)
        tap = tapFor(length);
    return tapAt(delayBuffer.data(), delayBuffer.size(), tap, delayWrite, delayFill);
}

void Engine::resetDelay()
{
    std::fill(delayBuffer.begin(), delayBuffer.end(), 0.0f);
    delayWrite = 0;
    delayFill = 0;
    highPassState = 0.0;
    highPassSmooth = delayHighPass;
    delayCurrent = delayPrevious = delayTarget();
    crossfadeLeft = 0;
    crossfadeLength = std::max((int) (sampleRate * 0.03), 1);
    highPassHz = -1.0; // the sample rate may have changed
}

double Engine::renderDelay(float voiceSum)
{
    const double dry = voiceSum;
    const std::size_t size = delayBuffer.size();
    if (delayRouting == 0)
    {
        // Bypass forgets the line logically: it must fill anew before it is heard again.
        delayFill = 0;
        highPassState = 0.0;
        delayCurrent = delayPrevious = delayTarget();
        crossfadeLeft = 0;
    }
    else if (size > 0)
    {
        // A new length fades between two taps (no pitch glide); changes wait for a running fade.
        const double target = delayTarget();
        if (crossfadeLeft == 0 && std::fabs(target - delayCurrent) > 0.5)
        {
            delayPrevious = delayCurrent;
            delayCurrent = target;
            crossfadeLeft = crossfadeLength;
        }
        double wet = readTap(currentTap, delayCurrent);
        if (crossfadeLeft >= 1)
        {
            const double w = 1.0 - (double) crossfadeLeft / crossfadeLength;
            const double old = readTap(previousTap, delayPrevious);
            wet = old + w * (wet - old);
            --crossfadeLeft;
        }

        double highPassed = dry;
        if (highPassSmooth > 0.0)
        {
            refreshHighPass();
            highPassed = highPass(dry, highPassG, highPassScale, highPassState);
        }
        else
        {
            highPassState = 0.0;
        }

        // Every pass through the feedback loop saturates softly, so repeats stay bounded.
        delayBuffer[(std::size_t) delayWrite] = (float) dsp::tanhFast(highPassed + wet * delayFeedback);
        delayWrite = delayWrite + 1 == size ? 0 : delayWrite + 1;
        delayFill = std::min<std::uint64_t>(delayFill + 1, size);

        return delayOutput(delayRouting == 2 ? highPassed : dry, wet, delayMix, gain);
    }
    return dry * gain;
}

void Engine::refreshHighPass()
{
    if (highPassSmooth == highPassHz)
        return;
    highPassHz = highPassSmooth;
    highPassG = dsp::tanPi(std::min(highPassSmooth, 0.42 * sampleRate) / sampleRate);
    highPassScale = 1.0 / (1.0 + highPassG);
}

int Engine::renderDelayRun(const float* voiceSums, double* out, int n)
{
    const std::size_t size = delayBuffer.size();
    if (delayRouting == 0 || size == 0 || crossfadeLeft != 0)
        return 0;
    const double target = delayTarget();
    if (std::fabs(target - delayCurrent) > 0.5)
        return 0; // a fade starts on the next sample
    if (delayCurrent != currentTap.length)
        currentTap = tapFor(delayCurrent);
    const Tap tap = currentTap;
    // A sample reads the line up to offset - 1 samples back from where it writes; a chunk shorter than
    // that reads nothing the same chunk writes, so its writes can wait for its end and be saturated
    // several at once.
    if (tap.offset < 2)
        return 0;
    const int chunk = (int) std::min<std::uint64_t>(tap.offset - 1, (std::uint64_t) stretch);
    const bool highPassing = highPassSmooth > 0.0;
    if (highPassing)
        refreshHighPass();
    // Held in locals for the run: nothing the loop writes can change them.
    const double g = highPassG, scale = highPassScale, feedback = delayFeedback;
    double state = highPassState;
    const float mix = delayMix, level = gain;
    const bool postFilter = delayRouting == 2;
    const float* line = delayBuffer.data();

    for (int from = 0; from < n; from += chunk)
    {
        const int count = std::min(chunk, n - from);
        // What the tap reads on each sample of the chunk: as tapAt reads it, silence while the line has
        // not yet been written that far back, then neighbouring points, wrapping round the line's end.
        double* wet = runWet;
        int s = 0;
        if (delayFill < tap.needed)
            for (; s < count && delayFill + (std::uint64_t) s < tap.needed; ++s)
                wet[s] = 0.0;
        std::uint64_t i = delayWrite + (std::uint64_t) s;
        i = i >= size ? i - size : i;
        i = i >= tap.offset ? i - tap.offset : i + size - tap.offset;
        if (tap.weight == 0.0)
            for (; s < count; ++s)
            {
                wet[s] = line[i];
                i = i + 1 == size ? 0 : i + 1;
            }
        else
            for (; s < count; ++s)
            {
                const std::uint64_t next = i + 1 == size ? 0 : i + 1;
                const double a = line[i];
                const double b = line[next];
                wet[s] = a + tap.weight * (b - a);
                i = next;
            }
        const float* dry = voiceSums + from;
        double* mixed = out + from;
        if (highPassing)
            for (int k = 0; k < count; ++k)
            {
                const double highPassed = highPass(dry[k], g, scale, state);
                runFeedback[k] = highPassed + wet[k] * feedback;
                mixed[k] = delayOutput(postFilter ? highPassed : (double) dry[k], wet[k], mix, level);
            }
        else
            // No dependency from one sample to the next: the compiler runs several at once.
            for (int k = 0; k < count; ++k)
            {
                const double direct = dry[k];
                runFeedback[k] = direct + wet[k] * feedback;
                mixed[k] = delayOutput(direct, wet[k], mix, level);
            }
        highPassState = highPassing ? state : 0.0;
        // The line's writes, saturated as renderDelay saturates them, in at most two pieces around its end.
        const int first = (int) std::min<std::uint64_t>((std::uint64_t) count, size - delayWrite);
        lanes.saturate(runFeedback, delayBuffer.data() + delayWrite, first, lanePath);
        lanes.saturate(runFeedback + first, delayBuffer.data(), count - first, lanePath);
        delayWrite = delayWrite + (std::uint64_t) count < size ? delayWrite + count : delayWrite + count - size;
        delayFill = std::min<std::uint64_t>(delayFill + (std::uint64_t) count, size);
    }
    return n;
}

} // namespace zendl
