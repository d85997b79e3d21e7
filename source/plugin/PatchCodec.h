#pragma once

// The patch blob: parameters, the 16 sequencer steps, the motion tracks, the patch's name and tempo
// sync as binary-wrapped XML, read and written without a processor. The same bytes are the host's plug-in
// state and a preset's data; the processor gathers what it plays into a Sound to save it, and loads
// a Sound only once read has accepted the whole blob.

#include "performance/NoteValues.h"
#include "sequencer/MotionSequencer.h"
#include "sequencer/StepSequencer.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace zendl::patch
{

// The name of a sound that was never named. A sound under it writes no name, so its state is the
// same bytes as one saved before names were kept.
inline constexpr const char* defaultName = "Init Patch";

// A name as a sound keeps it: trimmed and cut to a library name's length (80 characters); an empty
// one is the default.
juce::String tidyName(const juce::String& name);

// The instance's options as a host's state carries them. They describe the instance, not the sound:
// a preset never carries them.
struct Options
{
    bool followTransport = false;
    bool highQualityOscillators = false;
    // The tuning as the Scala files' whole texts: the scale (empty for the standard tuning) and the
    // keyboard mapping (empty without one).
    std::string tuningScale;
    std::string tuningMapping;
    // Per-note expression (MPE), on with the lower zone of fifteen channels unless a controller
    // configures another.
    bool mpe = false;
};

// The longest tuning file a state carries, for each of the two.
constexpr std::size_t maximumTuningTextBytes = 65536;

struct MotionTrack
{
    int parameter = -1; // a motion-recordable parameter's index
    std::array<float, zendl::MotionSequencer::numSteps> values{};
};

// Sixteen empty steps: the sequence of a sound without one.
constexpr std::array<std::uint64_t, zendl::StepSequencer::numSteps> emptySequence()
{
    std::array<std::uint64_t, zendl::StepSequencer::numSteps> empty{};
    for (auto& step : empty)
        step = zendl::emptyStepWord;
    return empty;
}

struct Sound
{
    // The parameter state as the processor's parameter tree keeps it: a PARAM child per parameter
    // (id, value) and the unknown root children carried along. A tree that read returns also holds
    // the blob's SEQUENCE and MOTIONS elements; write replaces them with `steps` and `tracks`.
    juce::ValueTree parameters;
    std::array<std::uint64_t, zendl::StepSequencer::numSteps> steps = emptySequence();
    std::array<MotionTrack, zendl::MotionSequencer::numSlots> tracks{};
    int numTracks = 0; // tracks[0, numTracks) are in use, in slot order
    juce::String name{ defaultName };
    // Tempo sync of the LFO rate and of the delay time (`zendl::syncOff` or a note value), written as
    // TEMPO only while either is synced.
    int lfoSync = zendl::syncOff;
    int delaySync = zendl::syncOff;
};

struct Decoded
{
    Sound sound;
    // Empty for a host's preset (the blob carries the preset mark): the instance keeps its own.
    // Otherwise the blob's options, each off unless the blob switches it on.
    std::optional<Options> options;
};

// The whole blob checked before anything is taken from it: the framing, the XML within safe limits,
// the exact root name, every parameter present (those added later may be missing and read as their
// defaults) and finite inside its range, the step words and the motion tracks. Anything else gives
// nothing. Values are settled on the ones the host's parameters keep, so that save, load and save
// again give the same bytes.
std::optional<Decoded> read(const void* data, int sizeInBytes);

// The blob of a sound. `options` null writes none (a preset); otherwise each option is written only
// while it is on, so a state with none on is the same bytes as before there were any. `presetMark`
// marks the blob as a preset in a host's own menu, which then leaves the instance's options alone.
juce::MemoryBlock write(const Sound& sound, const Options* options, bool presetMark);

} // namespace zendl::patch
