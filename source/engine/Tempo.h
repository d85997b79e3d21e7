#pragma once

#include <algorithm>

namespace zendl
{
// The tempo a step clock (the sequencer's, the arpeggiator's) runs at. A clock of its own, set by the
// TEMPO knob or by a host's tempo while the host is not followed, keeps to 20..300 bpm. A host being
// followed puts its sixteenths where it says at any tempo it reports, so only the shortest step a
// sample clock can play, one sample, bounds it; the caller passes a positive, finite tempo.
inline double clockTempo(double bpm, bool followingHost, double sampleRate) noexcept
{
    if (!followingHost || !(bpm > 0.0))
        return std::clamp(bpm, 20.0, 300.0);
    return std::min(bpm, sampleRate * 15.0);
}
} // namespace zendl
