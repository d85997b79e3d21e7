#pragma once

#include <array>
#include <cstdint>

namespace zendl
{

// Per-note expression as an MPE controller sets it up: one zone of MIDI channels, a master channel
// whose messages speak for the whole zone and member channels that each carry one note with its own
// bend, pressure and slide. It reads the registered parameters that set the zone up (the configuration
// message, RPN 6, and the bend ranges, RPN 0) and says what a channel's wheel bends by.
//
// A zone is a signed count of member channels: n > 0 the lower zone (master 1, members 2..n + 1),
// n < 0 the upper zone (master 16, members 15 down to 16 + n), 0 off. One zone at a time: a
// configuration message for the other replaces it.
//
// Audio thread only.
class NoteExpression
{
public:
    static constexpr int maxMembers = 15;
    // The bend ranges a zone starts with, in semitones.
    static constexpr float memberBendRange = 48.0f;
    static constexpr float masterBendRange = 2.0f;
    // The range of a channel outside any zone: the wheel as every keyboard has it.
    static constexpr float plainBendRange = 2.0f;

    NoteExpression() noexcept;

    // A new zone (clamped to 15 members either way), with its bend ranges as they start.
    void setZone(int zone) noexcept;
    int zone() const noexcept { return zoneMembers; }
    bool on() const noexcept { return zoneMembers != 0; }
    // The zone's master channel, 0 while off.
    int master() const noexcept;
    bool isMember(int channel) const noexcept;

    enum class Heard
    {
        other,       // not part of a registered parameter: the controller is the player's
        parameter,   // part of one (selection or data entry)
        zoneChanged, // a configuration message: zone() is the new zone
    };
    // A controller message on a channel (1..16), as part of a registered parameter's selection (101,
    // 100) or data (6, 38). Selecting a non-registered parameter (99, 98) turns the data away from the
    // registered one until one is selected again. The bend ranges take effect only while a zone is on;
    // a channel outside it keeps the plain range.
    Heard controller(int channel, int number, int value) noexcept;

    // The bend in semitones of a wheel position 0..16383 (8192 centred) on a channel.
    float bendSemitones(int channel, int wheel) const noexcept;

private:
    void applyRange(int channel) noexcept;

    int zoneMembers = 0;
    float memberRange = memberBendRange;
    float masterRange = masterBendRange;
    // Per channel: the registered parameter selected (127 = none, as the null RPN), and the bend
    // range's data as it arrives (semitones, then cents).
    std::array<std::uint8_t, 16> selectedMsb{}, selectedLsb{};
    std::array<std::uint8_t, 16> rangeSemitones{}, rangeCents{};
    // Per channel: a non-registered parameter was selected after the registered one, so data entry
    // is not ours; the registered parameter's numbers stay for its next selection.
    std::array<bool, 16> nonRegistered{};
};

} // namespace zendl
