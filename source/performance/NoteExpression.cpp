#include "NoteExpression.h"

#include <algorithm>

namespace zendl
{

namespace
{
constexpr int dataEntryMsb = 6;
constexpr int dataEntryLsb = 38;
constexpr int nonRegisteredLsb = 98;
constexpr int nonRegisteredMsb = 99;
constexpr int parameterLsb = 100;
constexpr int parameterMsb = 101;
constexpr std::uint8_t none = 127;
constexpr int bendRangeParameter = 0;
constexpr int zoneParameter = 6;
} // namespace

NoteExpression::NoteExpression() noexcept
{
    selectedMsb.fill(none);
    selectedLsb.fill(none);
}

void NoteExpression::setZone(int zone) noexcept
{
    zoneMembers = std::clamp(zone, -maxMembers, maxMembers);
    memberRange = memberBendRange;
    masterRange = masterBendRange;
}

int NoteExpression::master() const noexcept
{
    return zoneMembers > 0 ? 1 : (zoneMembers < 0 ? 16 : 0);
}

bool NoteExpression::isMember(int channel) const noexcept
{
    if (zoneMembers > 0)
        return channel >= 2 && channel <= 1 + zoneMembers;
    if (zoneMembers < 0)
        return channel <= 15 && channel >= 16 + zoneMembers;
    return false;
}

NoteExpression::Heard NoteExpression::controller(int channel, int number, int value) noexcept
{
    if (channel < 1 || channel > 16)
        return Heard::other;
    const auto c = (std::size_t) (channel - 1);
    const auto v = (std::uint8_t) std::clamp(value, 0, 127);
    switch (number)
    {
        case parameterMsb:
            selectedMsb[c] = v;
            nonRegistered[c] = false;
            return Heard::parameter;
        case parameterLsb:
            selectedLsb[c] = v;
            nonRegistered[c] = false;
            return Heard::parameter;
        // Data entry is shared by both kinds of parameter; what follows belongs to the last kind
        // selected. A controller that sends its configuration message without a closing null RPN
        // leaves RPN 6 selected, and its NRPNs must not reach it.
        case nonRegisteredMsb:
        case nonRegisteredLsb:
            nonRegistered[c] = true;
            return Heard::parameter;
        case dataEntryMsb:
        case dataEntryLsb:
            break;
        default:
            return Heard::other;
    }
    if (nonRegistered[c] || selectedMsb[c] != 0)
        return Heard::parameter; // not a parameter read here (or none selected)
    if (selectedLsb[c] == zoneParameter && number == dataEntryMsb && (channel == 1 || channel == 16))
    {
        const int members = std::min((int) v, maxMembers);
        const int asked = channel == 1 ? members : -members;
        // A zone of no members switches off the zone it names; the other one stays.
        if (members == 0 && (zoneMembers > 0) != (channel == 1))
            return Heard::parameter;
        setZone(asked);
        return Heard::zoneChanged;
    }
    if (selectedLsb[c] == bendRangeParameter)
    {
        if (number == dataEntryMsb)
        {
            rangeSemitones[c] = v;
            rangeCents[c] = 0;
        }
        else
            rangeCents[c] = std::min(v, (std::uint8_t) 99);
        applyRange(channel);
    }
    return Heard::parameter;
}

void NoteExpression::applyRange(int channel) noexcept
{
    const auto c = (std::size_t) (channel - 1);
    // A controller may ask for more than a member's usual 48; 96 is the most any sends.
    const float range = std::min((float) rangeSemitones[c] + (float) rangeCents[c] / 100.0f, 96.0f);
    if (channel == master())
        masterRange = range;
    else if (isMember(channel))
        memberRange = range; // one member's range is the whole zone's
}

float NoteExpression::bendSemitones(int channel, int wheel) const noexcept
{
    float range = plainBendRange;
    if (channel == master())
        range = masterRange;
    else if (isMember(channel))
        range = memberRange;
    return (float) (wheel - 8192) / 8192.0f * range;
}

} // namespace zendl
