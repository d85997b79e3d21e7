#include "Engine.h"

#include <algorithm>
#include <cmath>

#include "Oscillators.h"

namespace zendl
{

double Engine::delayTarget() const
{
    const double wanted = sampleRate * delayTime;
    if (wanted < 1.0)
        return 1.0;
    const double longest = std::max((double) delayBuffer.size() - 2.0, 1.0);
    return std::min(wanted, longest);
}

double Engine::readTap(double length) const
{
    // Nothing is heard from the part of the line not yet written since the last reset or bypass.
    // length >= 1, so the integer conversions below are floor and (with the test) ceiling.
    const auto whole = (std::uint64_t) length;
    if (delayFill < whole + (length > (double) whole ? 1 : 0))
        return 0.0;
    const std::size_t size = delayBuffer.size();
    double pos = (double) delayWrite - length;
    if (pos < 0.0)
        pos += (double) size;
    std::size_t i = (std::size_t) pos;
    const double frac = pos - (double) i;
    if (i >= size)
        i -= size;
    const double a = delayBuffer[i];
    const double b = delayBuffer[i + 1 == size ? 0 : i + 1];
    return a + frac * (b - a);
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

float Engine::renderDelay(float voiceSum)
{
    const double dry = voiceSum;
    double mix = dry;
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
        double wet = readTap(delayCurrent);
        if (crossfadeLeft >= 1)
        {
            const double w = 1.0 - (double) crossfadeLeft / crossfadeLength;
            const double old = readTap(delayPrevious);
            wet = old + w * (wet - old);
            --crossfadeLeft;
        }

        double highPassed = dry;
        if (highPassSmooth > 0.0)
        {
            if (highPassSmooth != highPassHz)
            {
                highPassHz = highPassSmooth;
                highPassG = dsp::tanPi(std::min(highPassSmooth, 0.42 * sampleRate) / sampleRate);
            }
            const double g = highPassG;
            const double v = (g * dry + highPassState) / (1.0 + g);
            highPassState = 2.0 * v - highPassState;
            highPassed = dry - v;
        }
        else
        {
            highPassState = 0.0;
        }

        // Every pass through the feedback loop saturates softly, so repeats stay bounded.
        delayBuffer[(std::size_t) delayWrite] = (float) dsp::tanhFast(highPassed + wet * delayFeedback);
        delayWrite = delayWrite + 1 == size ? 0 : delayWrite + 1;
        delayFill = std::min<std::uint64_t>(delayFill + 1, size);

        const double direct = delayRouting == 2 ? highPassed : dry;
        mix = direct * (1.0 - delayMix) + wet * delayMix;
    }
    return (float) dsp::tanhFast(mix * gain);
}

} // namespace zendl
