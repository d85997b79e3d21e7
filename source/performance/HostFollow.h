#pragma once

#include <cstdint>
#include <optional>

namespace zendl
{

// What a host's play head said at a block's start, field by field as the formats report it: each
// field absent where the host said nothing of it. Hosts can report anything; the follower decides
// what to believe.
struct HostReport
{
    std::optional<double> bpm;
    bool playing = false;
    std::optional<double> quarterNotes; // the musical position
    std::optional<std::int64_t> timeInSamples;
    std::optional<std::int64_t> bar;
    int signatureNumerator = 0; // 0: no time signature
    int signatureDenominator = 0;
    // Where the host gives no musical position, one may be derived from the frame (an LV2 host that
    // sends neither an absolute beat nor the bar and the beat within it).
    bool positionFromFrame = false;
};

// The host's transport as the instrument follows it: believed where it makes sense, carried on
// between reports, and turned into the sixteenths the sequence and the arpeggiator step on.
// Audio thread only.
class HostFollow
{
public:
    // What the transport is taken to be at this block's start.
    struct Transport
    {
        bool playing = false;
        bool hasPosition = false;
        double sixteenths = 0.0; // quarter notes times four, finite
        bool hasTime = false;
        std::int64_t timeInSamples = 0;
    };

    // Forgets every report (a new sample rate, a new start).
    void prepare(double sampleRate) noexcept;
    // At a block's start: the host's report, or null where it gave none in this block. LV2 hosts
    // report the transport only in blocks where it changes (a start, a stop, a locate, a new tempo);
    // between reports the last one holds, its position moved on by the samples rendered since while
    // it rolls.
    void read(const HostReport* report) noexcept;
    // At a block's end.
    void advance(int samples) noexcept { samplesSinceRead += samples; }

    const Transport& transport() const noexcept { return host; }
    // The host's tempo, 0 without one.
    double tempo() const noexcept { return hostTempo; }
    bool playingWithPosition() const noexcept { return host.playing && host.hasPosition; }

    // A sixteenth in samples at `clockBpm`, the tempo the sequencer's clock runs at (the host's as it
    // reports it while followed), so the grid seen inside a block is the one the sequence steps on.
    double sixteenthSamples(double clockBpm) const noexcept;
    // From the block's `sample` to the host's next sixteenth, 0 when one begins on it.
    double samplesToNextSixteenth(int sample, double clockBpm) const noexcept;

private:
    void carry(std::int64_t samples) noexcept;

    double sampleRate = 48000.0;
    Transport host;
    double hostTempo = 0.0;
    bool hostReported = false;
    std::int64_t samplesSinceRead = 0;
};

} // namespace zendl
