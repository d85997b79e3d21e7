// MIDI as the performance plays it: keys (with HOLD and step recording), the pitch wheel, the
// controllers, and the releases of a flood that did not fit a block.

#include "Performance.h"

#include <algorithm>

namespace zendl
{

namespace
{
// A channel message's bytes as read: a byte the message does not have reads as 0.
struct Message
{
    std::array<std::uint8_t, 3> b{};

    Message(const std::uint8_t* data, int size) noexcept
    {
        for (int k = 0; k < std::min(size, 3); ++k)
            b[(size_t) k] = data[k];
    }
    int kind() const noexcept { return b[0] & 0xf0; }
    // 1..16, or 0 for a system message.
    int channel() const noexcept { return kind() != 0xf0 ? (b[0] & 0x0f) + 1 : 0; }
    bool isNoteOn() const noexcept { return kind() == 0x90 && b[2] != 0; }
    // A note-on of velocity 0 is a note-off, as every keyboard sends it.
    bool isNoteOff() const noexcept { return kind() == 0x80 || (kind() == 0x90 && b[2] == 0); }
    bool isController() const noexcept { return kind() == 0xb0; }
    bool isController(int number) const noexcept { return isController() && b[1] == number; }
};

constexpr int sustainPedal = 64;
constexpr int slide = 74;
constexpr int allSoundOff = 120;
constexpr int resetAllControllers = 121;
constexpr int allNotesOff = 123;

// What a cut part of a flood leaves to do, as the messages it would have sent.
void send(Performance& performance, int status, int first, int second)
{
    const std::uint8_t bytes[3] = { (std::uint8_t) status, (std::uint8_t) first, (std::uint8_t) second };
    performance.handleMidi(bytes, 3);
}
} // namespace

void Performance::handleMidi(const std::uint8_t* data, int size)
{
    const Message message(data, size);
    const int ch = message.channel();
    if (ch < 1 || ch > 16)
        return;
    if (handleExpression(ch, message.kind(), message.b[1], message.b[2]))
        return;
    auto& down = noteDown[(size_t) (ch - 1)];
    auto& latch = latched[(size_t) (ch - 1)];

    if (message.isNoteOn() || message.isNoteOff())
    {
        const int n = message.b[1];
        if (n > 127)
            return;
        const auto note = (size_t) n;
        const float v = (float) message.b[2] * (1.0f / 127.0f);

        if (message.isNoteOn())
        {
            if (holdActive && latch[note])
            {
                // Pressing a latched key is how a player lets go of it while HOLD is on.
                latch[note] = false;
                down[note] = false;
                if (!(ch == 1 && sequenceNoteOn[note]))
                    engine.noteOff(n, ch);
                return;
            }
            down[note] = true;
            latch[note] = false;
            if (!eraseModeSeen)
                sequencer.input(n, v, ch, true, engine.gate);
            engine.noteOn(n, v, ch, expression.isMember(ch));
            return;
        }

        if (!eraseModeSeen)
            sequencer.input(n, v, ch, false, engine.gate);
        if (holdActive && down[note])
        {
            latch[note] = true;
            return;
        }
        down[note] = false;
        if (ch == 1 && sequenceNoteOn[note])
            return;
        engine.noteOff(n, ch);
        return;
    }

    if (message.kind() == 0xe0)
    {
        const int wheel = message.b[1] | (message.b[2] << 7);
        engine.channelBend[(size_t) (ch - 1)] = expression.bendSemitones(ch, wheel);
        return;
    }

    if (!message.isController())
        return;

    // A controller message is three bytes; a shorter one has no value to read. The fixed controllers
    // below are never bound, but learning hears them too, to say they cannot be learned.
    if (size == 3)
        applyController(message.b[1], message.b[2]);

    switch (message.b[1])
    {
        case allSoundOff:
            engine.reset();
            resetPerformance();
            break;
        case allNotesOff:
            for (int c = 1; c <= 16; ++c)
                if (speaksFor(ch, c))
                {
                    engine.allNotesOff(c);
                    noteDown[(size_t) (c - 1)].fill(false);
                    latched[(size_t) (c - 1)].fill(false);
                }
            sequencer.clearRecordKeys();
            if (ch == 1)
            {
                sequenceNoteOn.fill(false);
                sequencer.reset();
                baselineValid = false;
                motionRecordingActive = false;
                trackTouched.fill(false);
            }
            break;
        case sustainPedal:
            for (int c = 1; c <= 16; ++c)
                if (speaksFor(ch, c))
                    engine.sustain(c, message.b[2] > 63);
            break;
        default:
            break;
    }
}

// The zone's master pedal and its All Notes Off hold or release every note of the zone, as a player on
// one keyboard expects; any other channel's speak for that channel alone.
bool Performance::speaksFor(int channel, int other) const noexcept
{
    if (other == channel)
        return true;
    return expression.on() && channel == expression.master() && expression.isMember(other);
}

bool Performance::handleExpression(int channel, int kind, int first, int second)
{
    if (kind == 0xb0 && expression.controller(channel, first, second) == NoteExpression::Heard::zoneChanged)
    {
        expressionZone.store(expression.zone(), std::memory_order_relaxed);
        applyExpressionZone();
        return false; // a controller still, for learning and the map as before
    }
    if (!expression.isMember(channel))
        return false;
    const auto c = (size_t) (channel - 1);
    if (kind == 0xd0)
    {
        engine.channelPressure[c] = (float) first * (1.0f / 127.0f);
        return true;
    }
    if (kind == 0xb0 && first == slide)
    {
        engine.channelSlide[c] = (float) std::max(second - 64, -64) / 64.0f;
        return true;
    }
    if (kind == 0xb0 && first == resetAllControllers)
    {
        // The member's expression back at rest, where a controller's new note starts it; its sounding
        // note returns there, pressure and slide by their usual glide.
        engine.channelBend[c] = 0.0f;
        engine.channelPressure[c] = 0.0f;
        engine.channelSlide[c] = 0.0f;
        return false; // a controller still, for learning as before
    }
    return false;
}

// A bound controller moves its parameter from this sample on, as a knob turned here would.
void Performance::applyController(int controller, int value) noexcept
{
    int parameter = -1;
    float plain = 0.0f;
    if (!controllers.apply(controller, value, parameter, plain))
        return;
    currentValues[(size_t) parameter] = plain;
    applyValues();
}

void Performance::dropRelease(const std::uint8_t* data, int size, int sample, int numSamples) noexcept
{
    const Message message(data, size);
    const int ch = message.channel();
    if (ch < 1 || ch > 16 || sample >= numSamples) // beyond the block it would not be handled
        return;
    const auto c = (size_t) (ch - 1);
    bool release = true;
    if (message.isNoteOff())
    {
        const int n = message.b[1];
        if (n > 127)
            return;
        dropped.noteOff[c][(size_t) n] = true;
    }
    else if (message.isController(sustainPedal) && message.b[2] < 64)
    {
        dropped.sustainOff[c] = true;
        dropped.sustainOnAfter[c] = false;
    }
    else if (message.isController(sustainPedal))
    {
        dropped.sustainOnAfter[c] = dropped.sustainOff[c];
        release = false;
    }
    else if (message.isController(allNotesOff))
        dropped.allNotesOff[c] = true;
    else if (message.isController(allSoundOff))
        dropped.allSoundOff = true;
    else
        release = false;

    if (release && !dropped.any)
    {
        dropped.any = true;
        dropped.sample = std::max(sample, 0);
    }
}

void Performance::applyDroppedReleases()
{
    if (dropped.allSoundOff)
        send(*this, 0xb0, allSoundOff, 0);
    for (int ch = 1; ch <= 16; ++ch)
    {
        const auto c = (size_t) (ch - 1);
        const int controller = 0xb0 | (ch - 1);
        if (dropped.sustainOff[c])
            send(*this, controller, sustainPedal, 0);
        if (dropped.allNotesOff[c])
            send(*this, controller, allNotesOff, 0);
        for (int n = 0; n < 128; ++n)
            if (dropped.noteOff[c][(size_t) n])
                send(*this, 0x80 | (ch - 1), n, 0);
        if (dropped.sustainOnAfter[c])
            send(*this, controller, sustainPedal, 127);
    }
    dropped = DroppedReleases{};
}

} // namespace zendl
