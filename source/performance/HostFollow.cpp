#include "HostFollow.h"

#include <cmath>
#include <utility>

namespace zendl
{

void HostFollow::prepare(double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    hostReported = false;
    samplesSinceRead = 0;
}

// A tempo that is not a positive finite number is no tempo, a position that is not finite no
// position. A block without a report carries the last one on.
void HostFollow::read(const HostReport* report) noexcept
{
    const auto elapsed = std::exchange(samplesSinceRead, 0);
    if (report == nullptr)
    {
        carry(elapsed);
        return;
    }
    hostReported = true;
    hostTempo = 0.0;
    host = Transport{};
    if (const auto bpm = report->bpm; bpm && std::isfinite(*bpm) && *bpm > 0.0)
        hostTempo = *bpm;
    host.playing = report->playing;
    if (const auto ppq = report->quarterNotes; ppq && std::isfinite(*ppq * 4.0))
    {
        host.hasPosition = true;
        host.sixteenths = *ppq * 4.0;
    }
    if (const auto time = report->timeInSamples)
    {
        host.hasTime = true;
        host.timeInSamples = *time;
    }

    // At one tempo since the song's start the frame alone places the transport; where that lands in
    // another bar than the host's (a tempo map that changed), the host's bar wins. A host that gives
    // neither the musical position nor a way to derive it is followed nowhere.
    if (report->positionFromFrame && !host.hasPosition && host.hasTime && hostTempo > 0.0)
    {
        double quarters = (double) host.timeInSamples / sampleRate * hostTempo / 60.0;
        const auto bar = report->bar;
        if (bar && report->signatureNumerator > 0 && report->signatureDenominator > 0)
        {
            const double barQuarters = 4.0 * report->signatureNumerator / report->signatureDenominator;
            const double inBars = quarters / barQuarters - (double) *bar;
            if (!(inBars > -1e-6 && inBars < 1.0 + 1e-6))
                quarters = (double) *bar * barQuarters + (quarters - std::floor(quarters / barQuarters) * barQuarters);
        }
        if (std::isfinite(quarters * 4.0))
        {
            host.hasPosition = true;
            host.sixteenths = quarters * 4.0;
        }
    }
}

void HostFollow::carry(std::int64_t samples) noexcept
{
    if (!hostReported)
    {
        hostTempo = 0.0;
        host = Transport{};
        return;
    }
    if (!host.playing || samples <= 0)
        return;
    if (host.hasTime)
        host.timeInSamples += samples;
    // A position without a tempo cannot be moved on.
    if (host.hasPosition && hostTempo > 0.0)
        host.sixteenths += (double) samples * hostTempo / (sampleRate * 15.0);
    else
        host.hasPosition = false;
}

double HostFollow::sixteenthSamples(double clockBpm) const noexcept
{
    return sampleRate * 15.0 / clockBpm;
}

double HostFollow::samplesToNextSixteenth(int sample, double clockBpm) const noexcept
{
    const double length = sixteenthSamples(clockBpm);
    const double at = host.sixteenths + (double) sample / length;
    const double fraction = at - std::floor(at);
    if (fraction < 1e-9 || fraction > 1.0 - 1e-9)
        return 0.0;
    return (1.0 - fraction) * length;
}

} // namespace zendl
