#pragma once

// The phrase each sound of the factory library is heard on: its own sequence when it has one, otherwise
// a phrase for its category. zendrel-measure-library plays them through the built plug-in, the library's
// tests through the processor (PatchAudition.h), so the two measure the same thing.

#include "plugin/PatchCodec.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <initializer_list>
#include <utility>
#include <vector>

namespace zendl::library
{

struct Phrase
{
    juce::MidiMessageSequence midi;          // time stamps in seconds
    double seconds = 0.0;                    // the whole render
    double firstStart = 0.0, firstEnd = 0.0; // the first note (or chord), for the attack and the hold
    double lastEnd = 0.0;                    // where the last note ends, for the release
    bool sequenced = false;                  // the sound's own sequence on a rolling host transport
    double bpm = 120.0;                      // the host's tempo
};

inline void addNote(Phrase& phrase, int note, double start, double length, float velocity)
{
    phrase.midi.addEvent(juce::MidiMessage::noteOn(1, note, velocity).withTimeStamp(start));
    phrase.midi.addEvent(juce::MidiMessage::noteOff(1, note).withTimeStamp(start + length));
    phrase.lastEnd = std::max(phrase.lastEnd, start + length);
}

// Each phrase opens with a note (or chord) held a second or more, which shows the attack and whether a
// held note holds, and ends with a release into silence. Times at 120 bpm: a beat is half a second.
inline Phrase phraseFor(const juce::String& category, float velocity)
{
    Phrase phrase;
    const auto line = [&](std::initializer_list<std::pair<int, double>> notes, double firstLength)
    {
        double t = 0.0;
        bool first = true;
        for (const auto& [note, beats] : notes)
        {
            const double length = first ? firstLength : beats * 0.5;
            addNote(phrase, note, t, length * 0.95, velocity);
            if (first)
                phrase.firstEnd = length * 0.95;
            t += length;
            first = false;
        }
    };
    const auto chords = [&](const std::vector<std::vector<int>>& list, double each)
    {
        for (size_t c = 0; c < list.size(); ++c)
            for (const int note : list[c])
                addNote(phrase, note, (double) c * each, each * 0.98, velocity);
        phrase.firstEnd = each * 0.98;
    };
    const std::vector<std::vector<int>> progression{ { 57, 60, 64 }, { 53, 57, 60 }, { 52, 55, 60 }, { 55, 59, 62 } };

    double tail = 2.5;
    if (category == "Bass")
        // A minor line around A1: the held root, then eighths.
        line({ { 33, 2 },
               { 33, 1 },
               { 36, 1 },
               { 33, 1 },
               { 38, 1 },
               { 40, 1 },
               { 38, 1 },
               { 36, 1 },
               { 31, 1 },
               { 33, 4 } },
             1.0);
    else if (category == "Lead" || category == "Pluck" || category == "Sequence")
        line({ { 60, 2 }, { 64, 1 }, { 67, 1 }, { 69, 1 }, { 67, 1 }, { 64, 1 }, { 62, 1 }, { 64, 2 }, { 60, 4 } },
             1.0);
    else if (category == "Percussion")
        line({ { 48, 2 }, { 48, 1 }, { 48, 1 }, { 48, 1 }, { 48, 1 }, { 48, 1 }, { 48, 1 }, { 48, 1 }, { 48, 1 } },
             1.0);
    else if (category == "Chord")
        // One key plays the chord: the progression's roots.
        line({ { 57, 2 }, { 53, 2 }, { 48, 2 }, { 55, 2 } }, 1.0);
    else if (category == "Arp")
        chords({ { 57, 60, 64 }, { 53, 57, 60 } }, 3.0);
    else if (category == "Drone")
    {
        chords({ { 45, 52 } }, 6.0);
        tail = 4.0;
    }
    else if (category == "Pad" || category == "Strings" || category == "FX")
    {
        chords(progression, 1.5);
        tail = 3.0;
    }
    else // Keys, Brass, Other
        chords(progression, 1.0);
    phrase.midi.sort();
    phrase.seconds = phrase.lastEnd + tail;
    return phrase;
}

// A sequenced sound plays its own four bars on a rolling transport at its own tempo.
inline Phrase sequencePhrase(double bpm)
{
    Phrase phrase;
    phrase.sequenced = true;
    phrase.bpm = bpm;
    phrase.lastEnd = 16.0 * 60.0 / bpm;
    phrase.firstEnd = 60.0 / bpm; // the first beat
    phrase.seconds = phrase.lastEnd + 3.0;
    return phrase;
}

// The phrase for a stored sound: its sequence, at its own tempo, when it has one. A patch the codec
// refuses gets its category's phrase (the player refuses the patch itself).
inline Phrase phraseForPatch(const juce::MemoryBlock& patch, const juce::String& category, float velocity)
{
    const auto decoded = zendl::patch::read(patch.getData(), (int) patch.getSize());
    if (!decoded.has_value())
        return phraseFor(category, velocity);
    bool hasSteps = false;
    for (const auto word : decoded->sound.steps)
        for (const int note : zendl::SequenceStep::unpack(word).notes)
            hasSteps = hasSteps || note >= 0;
    double bpm = 120.0;
    for (const auto& param : decoded->sound.parameters)
        if (param.getProperty("id").toString() == "bpm")
            bpm = (double) param.getProperty("value");
    if (hasSteps)
        return sequencePhrase(bpm);
    // A host's tempo is the instrument's while the host gives one (the arpeggiator, delay-mode echoes
    // and synced rates run on it), so the host plays at the sound's own: as it was voiced, and as the
    // processor plays it where no host gives a tempo.
    auto phrase = phraseFor(category, velocity);
    phrase.bpm = bpm;
    return phrase;
}

} // namespace zendl::library
