#include "Engine.h"
#include "Tempo.h"

#include <algorithm>
#include <cmath>

namespace zendl
{

const std::array<Engine::Chord, Engine::chordCount> Engine::chords{{
    {"5th", {0, 7, 12, 19}},
    {"sus2", {0, 2, 7, 12}},
    {"m", {0, 3, 7, 12}},
    {"Maj", {0, 4, 7, 12}},
    {"sus4", {0, 5, 7, 12}},
    {"m7", {0, 3, 7, 10}},
    {"7", {0, 4, 7, 10}},
    {"7sus4", {0, 5, 7, 10}},
    {"Maj7", {0, 4, 7, 11}},
    {"aug", {0, 4, 8, 12}},
    {"dim", {0, 3, 6, 12}},
    {"m7b5", {0, 3, 6, 10}},
    {"mMaj7", {0, 3, 7, 11}},
    {"Maj7b5", {0, 4, 6, 11}},
}};

namespace
{

inline double clampedDepth(float depth)
{
    return std::clamp((double) depth, 0.0, 1.0);
}

} // namespace

int Engine::chordRow(float depth)
{
    // Each row covers 1/14 of the depth range; full depth selects the last row.
    return std::min((int) (14.0 * clampedDepth(depth)), chordCount - 1);
}

void Engine::play(int note, float velocity, int channel, bool expressive)
{
    switch (activeMode)
    {
    case 1:
        arrangeDuo(note, velocity, channel, expressive);
        break;
    case 2:
    case 3:
    case 4:
    case 5:
        arrangeFour(note, velocity, channel, expressive);
        break;
    case 6:
        break; // the arpeggiator starts its own notes
    default:
        start(note, velocity, channel, expressive);
        break;
    }
}

void Engine::arrangeDuo(int note, float velocity, int channel, bool expressive)
{
    auto idle = [this](int i) { return voices[(std::size_t) i].ampStage == 0; };
    int first;
    if (idle(0) && idle(1))
        first = 0;
    else if (idle(2) && idle(3))
        first = 2;
    else
        first = voices[0].stamp > voices[2].stamp ? 2 : 0; // the pair started longer ago
    startVoice(first, note, velocity, channel, 0, expressive);
    startVoice(first + 1, note, velocity, channel, 1, expressive);
}

void Engine::arrangeFour(int note, float velocity, int channel, bool expressive)
{
    for (int k = 0; k < voiceCount; ++k)
        startVoice(k, note, velocity, channel, k, expressive);

    if (activeMode == 3)
    {
        // Sub-octaves fade in over the level smoothing instead of clicking in.
        for (int k = 1; k < voiceCount; ++k)
            lanes.modeLevel[k] = 0.0f;
    }
    else if (activeMode == 5)
    {
        // Echo spacing from 1/192 of a bar (d = 0) to a quarter bar (d = 1).
        const double q = voiceDepth < 0.0f ? 1.0 / 192.0 : 1.0 / 192.0 + clampedDepth(voiceDepth) * 47.0 / 192.0;
        // The echoes keep to the instrument's own tempo range, followed host or not.
        const double barSamples = sampleRate * 240.0 / clockTempo(bpm, false, sampleRate);
        for (int k = 1; k < voiceCount; ++k)
        {
            auto& v = voices[(std::size_t) k];
            const double wait = std::max(std::round(k * q * barSamples), 1.0);
            v.echoDelay = v.startDelay = wait;
            v.ampStage = v.egStage = 0;
            lanes.ampLevel[k] = lanes.egLevel[k] = 0.0f;
            lanes.ampStep[k] = lanes.egStep[k] = 0.0f;
        }
    }
}

// The shaping depends only on each voice's index, base note, stamp and key state and on the held
// chord, none of which changes while the voices render, so it is worked out once per sample.
void Engine::shapeVoices(Shaping& out) const
{
    out.level.fill(1.0f);
    out.detune.fill(0.0);
    out.noteOffset.fill(0);
    const double d = clampedDepth(voiceDepth);
    switch (activeMode)
    {
    case 0:
    {
        if (!(d > 0.0))
            break;
        const int inversions = (int) (8.0 * d + 0.5); // d >= 0: rounds halves away from zero
        if (inversions == 0)
            break;
        // Invert the held chord: each inversion lifts its lowest note an octave.
        int count = 0;
        for (const auto& other : voices)
            count += (other.keyDown && other.ampStage != 0) ? 1 : 0;
        if (count == 0)
            break;
        const int q = inversions / count, r = inversions % count;
        for (int i = 0; i < voiceCount; ++i)
        {
            int below = 0;
            for (const auto& other : voices)
                below += (other.keyDown && other.ampStage != 0 && other.baseNote < voices[(std::size_t) i].baseNote) ? 1 : 0;
            out.noteOffset[(std::size_t) i] = 12 * (below < r ? q + 1 : q);
        }
        break;
    }
    case 1:
        for (int i = 0; i < voiceCount; ++i)
        {
            out.level[(std::size_t) i] = 0.7f;
            out.detune[(std::size_t) i] = (voices[(std::size_t) i].index == 0 ? -0.25 : 0.25) * d;
        }
        break;
    case 2:
        for (int i = 0; i < voiceCount; ++i)
        {
            out.level[(std::size_t) i] = 0.5f;
            out.detune[(std::size_t) i] = (2.0 * voices[(std::size_t) i].index / 3.0 - 1.0) * 0.25 * d;
        }
        break;
    case 3:
    {
        const auto octaveDown = (float) (0.5 * std::min(2.0 * d, 1.0));
        const auto twoOctavesDown = (float) (0.5 * std::max(2.0 * d - 1.0, 0.0));
        for (int i = 0; i < voiceCount; ++i)
        {
            const int index = voices[(std::size_t) i].index;
            if (index == 1 || index == 2)
            {
                out.noteOffset[(std::size_t) i] = -12;
                out.level[(std::size_t) i] = octaveDown;
            }
            else if (index == 3)
            {
                out.noteOffset[(std::size_t) i] = -24;
                out.level[(std::size_t) i] = twoOctavesDown;
            }
        }
        break;
    }
    case 4:
    {
        const auto& intervals = chords[(std::size_t) chordRow(voiceDepth)].intervals;
        for (int i = 0; i < voiceCount; ++i)
        {
            out.level[(std::size_t) i] = 0.5f;
            out.noteOffset[(std::size_t) i] = intervals[(std::size_t) std::clamp(voices[(std::size_t) i].index, 0, 3)];
        }
        break;
    }
    case 7:
    {
        // Duck everything older than the newest held note.
        std::uint64_t newest = 0;
        for (const auto& other : voices)
            if (other.keyDown)
                newest = std::max(newest, other.stamp);
        for (int i = 0; i < voiceCount; ++i)
            if (voices[(std::size_t) i].stamp < newest)
                out.level[(std::size_t) i] = (float) (1.0 - d);
        break;
    }
    default:
        break;
    }
}

double Engine::arpStepSamples() const
{
    return sampleRate * 60.0 / clockTempo(bpm, followsHostTempo, sampleRate) * 0.25;
}

// tickArp's own tests, on a copy of its clock.
int Engine::quietArpSamples(int n) const
{
    const double gateEnd = arpStepSamples() * (1.0 - gate);
    double clock = arpClock;
    for (int k = 0; k < n; ++k)
    {
        if (clock <= 0.0)
            return k; // the next step starts on this sample
        clock -= 1.0;
        if (arpNote >= 0 && clock <= gateEnd)
            return k; // the playing note stops on this sample
    }
    return n;
}

void Engine::tickArp()
{
    if (heldCount <= 0)
        return; // the clock stands still while no key is held
    const double step = arpStepSamples();
    if (arpClock <= 0.0)
    {
        if (arpNote >= 0)
            stop(arpNote, arpChannel);

        // Insertion sort: stable, so one note held on two channels plays in the order the keys went
        // down on every standard library, and it never asks for a buffer as std::stable_sort may.
        std::array<Held, heldCapacity> sorted;
        const int n = heldCount;
        for (int k = 0; k < n; ++k)
        {
            int j = k;
            for (; j > 0 && sorted[(std::size_t) (j - 1)].note > held[(std::size_t) k].note; --j)
                sorted[(std::size_t) j] = sorted[(std::size_t) (j - 1)];
            sorted[(std::size_t) j] = held[(std::size_t) k];
        }

        int pattern;
        if (voiceMode == 6)
            pattern = voiceDepth < 0.0f ? 0 : (int) std::min(4.0 * (double) voiceDepth, 3.0);
        else
            pattern = std::clamp(arpPattern, 0, 3);

        const int s = arpStep;
        int i;
        switch (pattern)
        {
        case 0:
            i = s % n;
            break;
        case 1:
            i = n - 1 - s % n;
            break;
        case 2:
            if (n < 2)
                i = s % n;
            else
            {
                // Up then down without repeating the top and bottom notes.
                const int period = 2 * n - 2;
                const int m = s % period;
                i = m < n ? m : period - m;
            }
            break;
        default:
            i = (int) ((noiseState >> 8) % (std::uint32_t) n); // reads the noise without advancing it
            break;
        }

        const Held& chosen = sorted[(std::size_t) i];
        arpNote = chosen.note;
        arpChannel = chosen.channel;
        start(chosen.note, chosen.velocity, chosen.channel);
        arpStep = (arpStep + 1) % 16384;
        arpClock = step;
    }
    arpClock -= 1.0;
    if (arpNote >= 0 && arpClock <= step * (1.0 - gate))
    {
        stop(arpNote, arpChannel);
        arpNote = -1;
    }
}

} // namespace zendl
