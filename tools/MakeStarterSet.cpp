// zendrel-make-starter-set: builds the starter sounds on a real processor and writes them as one set
// file, the same kind of file EXPORT SET writes and IMPORT reads.
//
//   zendrel-make-starter-set OUTPUT.zendlbank [--patches FOLDER]
//
// With --patches every sound is also written as its own patch file (for zendrel-render --state).
// Each sound's integrated loudness and peak are printed as it is built: the set is balanced by its own
// settings against that table (StarterSetTests holds it there), never by scaling at load time.

#include "plugin/PluginProcessor.h"
#include "presets/PresetLibrary.h"
#include "presets/SafeXml.h"
#include "PatchAudition.h"
#include "analysis/Loudness.h"

#include <cstdio>
#include <functional>
#include <initializer_list>
#include <iostream>
#include <stdexcept>
#include <vector>

namespace
{
struct Setting
{
    const char* id;
    float value; // plain: the unit of the parameter, or the choice index
};

// Voice mode choices, in parameter order.
enum Mode
{
    legacy = 0,
    poly,
    duo,
    unison,
    mono,
    chord,
    delay,
    arp,
    sidechain
};

class Patch
{
public:
    explicit Patch(ZendlProcessor& p) : processor(p) {}

    void set(const char* id, float plain) const
    {
        auto* parameter = processor.parameters.getParameter(id);
        if (parameter == nullptr)
            throw std::runtime_error(std::string("no parameter ") + id);
        const auto& row = zendl::controls[(size_t) zendl::findControl(id)];
        if (plain < row.minimum || plain > row.maximum)
            throw std::runtime_error(std::string("out of range: ") + id);
        parameter->setValueNotifyingHost(parameter->convertTo0to1(plain));
    }

    // A step of up to four notes; an empty list is a rest.
    void step(int index, std::initializer_list<int> notes, float velocity, float gate, bool tie = false) const
    {
        zendl::SequenceStep s;
        int slot = 0;
        for (const int note : notes)
        {
            if (slot == 4)
                throw std::runtime_error("a step holds at most four notes");
            s.notes[(size_t) slot] = note;
            s.velocities[(size_t) slot] = velocity;
            ++slot;
        }
        s.gate = gate;
        s.tie = tie;
        processor.performance.sequencer.steps[(size_t) index].store(s.pack());
    }

    // A motion track holding one plain value per step.
    void motion(const char* id, const std::array<float, 16>& plain) const
    {
        auto* parameter = processor.parameters.getParameter(id);
        const int index = zendl::findControl(id);
        if (parameter == nullptr || index < 0)
            throw std::runtime_error(std::string("no parameter ") + id);
        const float first = parameter->convertTo0to1(plain[0]);
        for (int s = 0; s < 16; ++s)
            if (!processor.performance.motion.record(index, s, parameter->convertTo0to1(plain[(size_t) s]), first))
                throw std::runtime_error(std::string("motion refused: ") + id);
    }

private:
    ZendlProcessor& processor;
};

struct Sound
{
    const char* name;
    const char* category;
    std::vector<Setting> settings;
    std::function<void(const Patch&)> extra = {};
};

// Dotted eighth and eighth at 120 bpm: echoes that sit with the default tempo.
constexpr float dottedEighth120 = 0.375f;
constexpr float eighth120 = 0.25f;

// Every sound is voiced to about -26 LUFS as analysis/Loudness.h measures it (four chords, or its own sequence where
// it has one), so that stepping through the set never jumps in level. Master gain stops at 1.0, so the short
// and quiet sounds (the stab, the pluck, the dub chords, the noise sweep, the drone) reach that level
// through their sources, envelopes and echoes; the loud ones give up master gain.
std::vector<Sound> sounds()
{
    std::vector<Sound> list;

    // ---- Bass ----
    list.push_back({ "Acid Bass", "Bass",
                     { { "voiceMode", mono }, { "voiceDepth", 0.0f }, { "wave1", 0 }, { "level1", 0.8f },
                       { "level2", 0.0f }, { "cutoff", 260.0f }, { "resonance", 0.8f }, { "poles", 1 },
                       { "keyTrack", 0.3f }, { "egAmount", 3.2f }, { "egAttack", 0.001f }, { "egDecay", 0.22f },
                       { "egSustain", 0.0f }, { "egRelease", 0.1f }, { "filterVelocity", 2 },
                       { "attack", 0.002f }, { "decay", 0.3f }, { "sustain", 0.9f }, { "release", 0.06f },
                       { "bpm", 126.0f }, { "gain", 0.7f } },
                     [](const Patch& p)
                     {
                         // A minor line; loud steps open the filter further through velocity.
                         p.step(0, { 45 }, 1.0f, 0.5f);
                         p.step(1, { 45 }, 0.6f, 0.5f);
                         p.step(2, { 57 }, 0.9f, 0.45f);
                         p.step(3, { 45 }, 0.6f, 0.5f);
                         p.step(4, { 48 }, 0.7f, 0.5f, true);
                         p.step(5, { 48 }, 0.7f, 0.5f);
                         p.step(6, { 55 }, 1.0f, 0.4f);
                         p.step(7, {}, 0.0f, 0.55f);
                         p.step(8, { 45 }, 0.9f, 0.5f);
                         p.step(9, { 60 }, 0.6f, 0.4f);
                         p.step(10, { 45 }, 0.6f, 0.5f);
                         p.step(11, { 43 }, 1.0f, 0.5f, true);
                         p.step(12, { 43 }, 0.7f, 0.5f);
                         p.step(13, { 52 }, 0.6f, 0.45f);
                         p.step(14, { 57 }, 1.0f, 0.4f);
                         p.step(15, { 48 }, 0.6f, 0.5f);
                         // The filter opens over the bar and closes again at the end.
                         p.motion("cutoff", { 180, 220, 270, 340, 430, 540, 680, 850, 1050, 1300, 1600, 1800, 1400, 900, 500,
                                              260 });
                     } });

    list.push_back({ "Deep Sub Bass", "Bass",
                     { { "voiceMode", mono }, { "voiceDepth", 0.5f }, { "wave1", 1 }, { "octave1", 1 }, { "level1", 0.9f },
                       { "level2", 0.0f }, { "cutoff", 450.0f }, { "resonance", 0.0f }, { "poles", 1 },
                       { "keyTrack", 0.5f }, { "egAmount", 0.8f }, { "egDecay", 0.2f }, { "egSustain", 0.0f },
                       { "attack", 0.004f }, { "decay", 0.3f }, { "sustain", 1.0f }, { "release", 0.12f },
                       { "gain", 0.65f } } });

    list.push_back({ "Unison Bass", "Bass",
                     { { "voiceMode", unison }, { "voiceDepth", 0.4f }, { "wave1", 0 }, { "octave1", 1 },
                       { "level1", 0.6f }, { "wave2", 2 }, { "octave2", 0 }, { "tune2", 0.0f }, { "level2", 0.5f },
                       { "cutoff", 320.0f }, { "resonance", 0.25f }, { "poles", 1 }, { "keyTrack", 0.3f },
                       { "egAmount", 3.0f }, { "egAttack", 0.001f }, { "egDecay", 0.3f }, { "egSustain", 0.2f },
                       { "attack", 0.002f }, { "decay", 0.4f }, { "sustain", 0.8f }, { "release", 0.12f },
                       { "gain", 0.7f } } });

    list.push_back({ "Growl Bass", "Bass",
                     { { "voiceMode", mono }, { "voiceDepth", 0.3f }, { "wave1", 2 }, { "level1", 0.3f }, { "wave2", 0 },
                       { "octave2", 1 }, { "tune2", 0.0f }, { "level2", 0.7f }, { "crossMod", 0.35f },
                       { "cutoff", 600.0f }, { "resonance", 0.4f }, { "poles", 1 }, { "keyTrack", 0.4f },
                       { "egAmount", 2.5f }, { "egDecay", 0.3f }, { "egSustain", 0.3f }, { "lfoWave", 1 },
                       { "lfoRate", 3.0f }, { "lfoDepth", 0.6f }, { "lfoTarget", 0 }, { "attack", 0.003f },
                       { "sustain", 0.9f }, { "release", 0.1f }, { "gain", 0.6f } } });

    // ---- Lead ----
    list.push_back({ "Unison Lead", "Lead",
                     { { "voiceMode", unison }, { "voiceDepth", 0.8f }, { "wave1", 0 }, { "level1", 0.9f }, { "wave2", 0 },
                       { "octave2", 1 }, { "tune2", 0.05f }, { "level2", 0.6f }, { "cutoff", 2800.0f },
                       { "resonance", 0.2f }, { "poles", 1 }, { "keyTrack", 0.5f }, { "egAmount", 1.5f },
                       { "egDecay", 0.5f }, { "egSustain", 0.4f }, { "attack", 0.005f }, { "decay", 0.3f },
                       { "sustain", 0.9f }, { "release", 0.25f }, { "delayMix", 0.22f }, { "delayTime", 0.32f },
                       { "delayFeedback", 0.35f }, { "delayHighPass", 300.0f }, { "delayRouting", 2 },
                       { "gain", 0.95f } } });

    list.push_back({ "Sync Lead", "Lead",
                     { { "voiceMode", mono }, { "voiceDepth", 0.25f }, { "wave1", 0 }, { "level1", 0.3f }, { "wave2", 0 },
                       { "tune2", 5.0f }, { "level2", 0.8f }, { "sync", 1 }, { "pitchEg", 19.0f },
                       { "egAttack", 0.001f }, { "egDecay", 0.35f }, { "egSustain", 0.2f }, { "egAmount", 1.0f },
                       { "cutoff", 3000.0f }, { "resonance", 0.15f }, { "poles", 1 }, { "attack", 0.003f },
                       { "sustain", 0.9f }, { "release", 0.2f }, { "lfoTarget", 2 }, { "lfoWave", 1 },
                       { "lfoRate", 5.5f }, { "lfoDepth", 0.03f }, { "delayMix", 0.2f }, { "delayTime", 0.28f },
                       { "delayFeedback", 0.3f }, { "delayRouting", 2 }, { "gain", 0.75f } } });

    list.push_back({ "Duo Square Lead", "Lead",
                     { { "voiceMode", duo }, { "voiceDepth", 0.45f }, { "wave1", 2 }, { "shape1", 0.15f },
                       { "level1", 0.7f }, { "wave2", 0 }, { "tune2", 0.0f }, { "level2", 0.4f }, { "cutoff", 1600.0f },
                       { "resonance", 0.3f }, { "poles", 1 }, { "egAmount", 1.5f }, { "egDecay", 0.4f },
                       { "egSustain", 0.3f }, { "attack", 0.005f }, { "sustain", 0.9f }, { "release", 0.2f },
                       { "lfoTarget", 2 }, { "lfoWave", 1 }, { "lfoRate", 5.5f }, { "lfoDepth", 0.04f },
                       { "delayMix", 0.2f }, { "delayTime", 0.33f }, { "delayFeedback", 0.3f }, { "gain", 0.52f } } });

    list.push_back({ "Power Fifth Lead", "Lead",
                     { { "voiceMode", chord }, { "voiceDepth", 0.0f }, { "wave1", 2 }, { "shape1", 0.1f },
                       { "level1", 0.6f }, { "wave2", 0 }, { "tune2", 0.08f }, { "level2", 0.5f }, { "cutoff", 1800.0f },
                       { "resonance", 0.2f }, { "poles", 1 }, { "keyTrack", 0.4f }, { "egAmount", 2.0f },
                       { "egDecay", 0.5f }, { "egSustain", 0.3f }, { "attack", 0.004f }, { "sustain", 0.85f },
                       { "release", 0.25f }, { "delayMix", 0.15f }, { "delayTime", 0.3f }, { "gain", 0.6f } } });

    list.push_back({ "Last Note Lead", "Lead",
                     { { "voiceMode", sidechain }, { "voiceDepth", 1.0f }, { "wave1", 0 }, { "level1", 0.7f },
                       { "wave2", 2 }, { "shape2", 0.3f }, { "tune2", 0.1f }, { "level2", 0.5f }, { "cutoff", 2200.0f },
                       { "resonance", 0.25f }, { "poles", 1 }, { "egAmount", 1.2f }, { "egDecay", 0.4f },
                       { "egSustain", 0.5f }, { "attack", 0.005f }, { "sustain", 0.9f }, { "release", 0.6f },
                       { "lfoTarget", 2 }, { "lfoWave", 1 }, { "lfoRate", 5.0f }, { "lfoDepth", 0.03f },
                       { "delayMix", 0.18f }, { "delayTime", eighth120 }, { "delayFeedback", 0.3f }, { "gain", 0.68f } } });

    // ---- Pad ----
    list.push_back({ "Warm Pad", "Pad",
                     { { "voiceMode", poly }, { "wave1", 0 }, { "shape1", 0.2f }, { "level1", 0.7f }, { "wave2", 0 },
                       { "tune2", 0.1f }, { "level2", 0.6f }, { "cutoff", 1400.0f }, { "resonance", 0.1f }, { "poles", 1 },
                       { "keyTrack", 0.4f }, { "egAmount", 1.2f }, { "egAttack", 1.5f }, { "egDecay", 2.0f },
                       { "egSustain", 0.6f }, { "egRelease", 2.0f }, { "attack", 1.2f }, { "decay", 1.0f },
                       { "sustain", 0.9f }, { "release", 2.2f }, { "lfoWave", 1 }, { "lfoRate", 0.3f },
                       { "lfoDepth", 0.35f }, { "lfoTarget", 0 }, { "delayMix", 0.22f }, { "delayTime", 0.45f },
                       { "delayFeedback", 0.45f }, { "delayHighPass", 250.0f }, { "delayRouting", 1 }, { "gain", 0.95f } } });

    list.push_back({ "Open Voiced Strings", "Pad",
                     { { "voiceMode", poly }, { "voiceDepth", 0.125f }, { "wave1", 0 }, { "level1", 0.7f }, { "wave2", 0 },
                       { "octave2", 2 }, { "tune2", -0.08f }, { "level2", 0.35f }, { "cutoff", 1800.0f },
                       { "resonance", 0.05f }, { "poles", 0 }, { "egAmount", 0.5f }, { "egAttack", 0.5f },
                       { "egSustain", 1.0f }, { "attack", 0.6f }, { "decay", 1.0f }, { "sustain", 1.0f },
                       { "release", 1.2f }, { "lfoTarget", 2 }, { "lfoWave", 1 }, { "lfoRate", 5.5f },
                       { "lfoDepth", 0.03f }, { "delayMix", 0.18f }, { "delayTime", 0.5f }, { "delayFeedback", 0.35f },
                       { "delayHighPass", 400.0f }, { "gain", 0.58f } } });

    list.push_back({ "Duo Strings", "Pad",
                     { { "voiceMode", duo }, { "voiceDepth", 0.7f }, { "wave1", 0 }, { "level1", 0.7f }, { "wave2", 0 },
                       { "octave2", 2 }, { "level2", 0.3f }, { "cutoff", 2200.0f }, { "resonance", 0.1f }, { "poles", 0 },
                       { "egAmount", 0.5f }, { "egAttack", 0.8f }, { "egSustain", 1.0f }, { "attack", 0.4f },
                       { "sustain", 0.9f }, { "release", 1.0f }, { "lfoTarget", 2 }, { "lfoWave", 1 },
                       { "lfoRate", 5.0f }, { "lfoDepth", 0.025f }, { "delayMix", 0.15f }, { "delayTime", 0.4f },
                       { "gain", 0.72f } } });

    list.push_back({ "Major Seventh Pad", "Pad",
                     { { "voiceMode", chord }, { "voiceDepth", 0.6f }, { "wave1", 0 }, { "level1", 0.8f }, { "wave2", 1 },
                       { "tune2", 0.06f }, { "level2", 0.8f }, { "cutoff", 1600.0f }, { "resonance", 0.1f },
                       { "poles", 1 }, { "keyTrack", 0.3f }, { "egAmount", 1.0f }, { "egAttack", 1.2f },
                       { "egSustain", 0.5f }, { "egRelease", 2.0f }, { "attack", 0.8f }, { "sustain", 0.9f },
                       { "release", 2.0f }, { "lfoWave", 1 }, { "lfoRate", 0.2f }, { "lfoDepth", 0.4f },
                       { "delayMix", 0.25f }, { "delayTime", 0.5f }, { "delayFeedback", 0.5f },
                       { "delayHighPass", 300.0f }, { "gain", 1.0f } } });

    list.push_back({ "Ducking Pad", "Pad",
                     { { "voiceMode", sidechain }, { "voiceDepth", 0.7f }, { "wave1", 0 }, { "level1", 0.7f },
                       { "wave2", 0 }, { "tune2", 0.12f }, { "level2", 0.6f }, { "cutoff", 1200.0f },
                       { "resonance", 0.15f }, { "poles", 1 }, { "egAmount", 1.0f }, { "egAttack", 0.6f },
                       { "egSustain", 0.6f }, { "attack", 0.3f }, { "sustain", 0.9f }, { "release", 3.0f },
                       { "delayMix", 0.2f }, { "delayTime", dottedEighth120 }, { "delayFeedback", 0.4f },
                       { "gain", 0.78f } } });

    // ---- Keys ----
    list.push_back({ "Poly Brass", "Keys",
                     { { "voiceMode", legacy }, { "arp", 0 }, { "wave1", 0 }, { "level1", 0.7f }, { "wave2", 0 },
                       { "tune2", 0.12f }, { "level2", 0.6f }, { "cutoff", 500.0f }, { "resonance", 0.1f },
                       { "poles", 1 }, { "keyTrack", 0.6f }, { "egAmount", 3.0f }, { "egAttack", 0.06f },
                       { "egDecay", 0.7f }, { "egSustain", 0.45f }, { "egRelease", 0.3f }, { "filterVelocity", 1 },
                       { "attack", 0.03f }, { "decay", 0.5f }, { "sustain", 0.85f }, { "release", 0.3f },
                       { "lfoTarget", 2 }, { "lfoWave", 1 }, { "lfoRate", 5.0f }, { "lfoDepth", 0.02f },
                       { "gain", 0.42f } } });

    list.push_back({ "Soft Keys", "Keys",
                     { { "voiceMode", poly }, { "wave1", 1 }, { "level1", 0.8f }, { "wave2", 2 }, { "shape2", 0.3f },
                       { "octave2", 2 }, { "tune2", 0.0f }, { "level2", 0.25f }, { "cutoff", 1200.0f },
                       { "resonance", 0.05f }, { "poles", 1 }, { "keyTrack", 0.7f }, { "egAmount", 2.0f },
                       { "egDecay", 0.8f }, { "egSustain", 0.2f }, { "filterVelocity", 2 }, { "attack", 0.003f },
                       { "decay", 1.4f }, { "sustain", 0.35f }, { "release", 0.5f }, { "delayMix", 0.12f },
                       { "delayTime", 0.3f }, { "delayFeedback", 0.25f }, { "gain", 0.5f } } });

    list.push_back({ "Glass Bells", "Keys",
                     { { "voiceMode", poly }, { "wave1", 1 }, { "level1", 0.8f }, { "wave2", 1 }, { "octave2", 2 },
                       { "tune2", 7.0f }, { "level2", 0.9f }, { "ring", 1 }, { "cutoff", 6000.0f }, { "resonance", 0.0f },
                       { "poles", 0 }, { "keyTrack", 1.0f }, { "egAmount", 0.0f }, { "attack", 0.001f },
                       { "decay", 2.5f }, { "sustain", 0.0f }, { "release", 2.0f }, { "delayMix", 0.3f },
                       { "delayTime", dottedEighth120 }, { "delayFeedback", 0.45f }, { "delayHighPass", 400.0f },
                       { "delayRouting", 2 }, { "gain", 1.0f } } });

    list.push_back({ "Minor Chord Stab", "Keys",
                     // A stab is mostly attack: a fuller decay and echoes high-passed only at 200 Hz carry its level.
                     { { "voiceMode", chord }, { "voiceDepth", 0.18f }, { "wave1", 0 }, { "level1", 1.0f }, { "wave2", 0 },
                       { "tune2", 0.08f }, { "level2", 0.8f }, { "cutoff", 1100.0f }, { "resonance", 0.4f },
                       { "poles", 1 }, { "keyTrack", 0.5f }, { "egAmount", 3.0f }, { "egDecay", 0.35f },
                       { "egSustain", 0.2f }, { "attack", 0.002f }, { "decay", 0.5f }, { "sustain", 0.35f },
                       { "release", 0.25f }, { "delayMix", 0.3f }, { "delayTime", dottedEighth120 },
                       { "delayFeedback", 0.55f }, { "delayHighPass", 200.0f }, { "delayRouting", 2 },
                       { "gain", 1.0f } } });

    list.push_back({ "Echo Keys", "Keys",
                     // Voices 2 to 4 repeat the note an eighth apart at 120 bpm.
                     { { "voiceMode", delay }, { "voiceDepth", 0.489f }, { "bpm", 120.0f }, { "wave1", 1 },
                       { "level1", 0.8f }, { "wave2", 0 }, { "shape2", 0.7f }, { "octave2", 2 }, { "level2", 0.2f },
                       { "cutoff", 1500.0f }, { "resonance", 0.05f }, { "poles", 1 }, { "keyTrack", 0.6f },
                       { "egAmount", 1.5f }, { "egDecay", 0.5f }, { "egSustain", 0.1f }, { "filterVelocity", 1 },
                       { "attack", 0.003f }, { "decay", 0.9f }, { "sustain", 0.3f }, { "release", 0.4f },
                       { "gain", 0.95f } } });

    // ---- Pluck ----
    list.push_back({ "Bright Pluck", "Pluck",
                     // The echoes keep the body below 400 Hz, where most of a closing filter's sound is.
                     { { "voiceMode", poly }, { "wave1", 0 }, { "level1", 1.0f }, { "wave2", 2 }, { "tune2", 0.05f },
                       { "level2", 0.6f }, { "cutoff", 800.0f }, { "resonance", 0.3f }, { "poles", 1 },
                       { "keyTrack", 0.7f }, { "egAmount", 4.5f }, { "egAttack", 0.001f }, { "egDecay", 0.25f },
                       { "egSustain", 0.0f }, { "egRelease", 0.2f }, { "filterVelocity", 1 }, { "attack", 0.001f },
                       { "decay", 0.8f }, { "sustain", 0.0f }, { "release", 0.35f }, { "delayMix", 0.3f },
                       { "delayTime", dottedEighth120 }, { "delayFeedback", 0.5f }, { "delayHighPass", 200.0f },
                       { "delayRouting", 2 }, { "gain", 1.0f } } });

    list.push_back({ "Flam Pluck", "Pluck",
                     // Four strikes of the same note about 25 ms apart at 120 bpm.
                     { { "voiceMode", delay }, { "voiceDepth", 0.03f }, { "bpm", 120.0f }, { "wave1", 0 },
                       { "level1", 0.8f }, { "wave2", 2 }, { "shape2", 0.4f }, { "octave2", 2 }, { "level2", 0.4f },
                       { "cutoff", 500.0f }, { "resonance", 0.35f }, { "poles", 1 }, { "keyTrack", 0.7f },
                       { "egAmount", 4.0f }, { "egDecay", 0.15f }, { "egSustain", 0.0f }, { "attack", 0.001f },
                       { "decay", 0.4f }, { "sustain", 0.0f }, { "release", 0.3f }, { "delayMix", 0.15f },
                       { "delayTime", eighth120 }, { "delayFeedback", 0.3f }, { "gain", 0.95f } } });

    // ---- Arp ----
    list.push_back({ "Up Down Arp", "Arp",
                     // The older arpeggiator switch: pattern from its own selector, tempo from the tempo knob.
                     { { "voiceMode", legacy }, { "arp", 1 }, { "arpPattern", 2 }, { "bpm", 128.0f }, { "gate", 0.45f },
                       { "wave1", 2 }, { "shape1", 0.2f }, { "level1", 0.7f }, { "wave2", 0 }, { "octave2", 2 },
                       { "level2", 0.3f }, { "cutoff", 900.0f }, { "resonance", 0.35f }, { "poles", 1 },
                       { "egAmount", 3.0f }, { "egDecay", 0.15f }, { "egSustain", 0.0f }, { "attack", 0.002f },
                       { "decay", 0.25f }, { "sustain", 0.3f }, { "release", 0.15f }, { "delayMix", 0.25f },
                       { "delayTime", 0.3516f }, { "delayFeedback", 0.4f }, { "delayHighPass", 300.0f },
                       { "delayRouting", 2 }, { "gain", 0.95f } } });

    list.push_back({ "Sixteenth Up Arp", "Arp",
                     { { "voiceMode", arp }, { "voiceDepth", 0.1f }, { "bpm", 124.0f }, { "gate", 0.5f }, { "wave1", 0 },
                       { "level1", 0.7f }, { "wave2", 0 }, { "tune2", 0.1f }, { "level2", 0.5f }, { "cutoff", 700.0f },
                       { "resonance", 0.3f }, { "poles", 1 }, { "keyTrack", 0.5f }, { "egAmount", 3.5f },
                       { "egDecay", 0.12f }, { "egSustain", 0.0f }, { "attack", 0.001f }, { "decay", 0.3f },
                       { "sustain", 0.2f }, { "release", 0.12f }, { "delayMix", 0.28f }, { "delayTime", 0.363f },
                       { "delayFeedback", 0.45f }, { "delayHighPass", 350.0f }, { "delayRouting", 2 },
                       { "gain", 1.0f } } });

    list.push_back({ "Falling Arp", "Arp",
                     { { "voiceMode", arp }, { "voiceDepth", 0.3f }, { "bpm", 110.0f }, { "gate", 0.6f }, { "wave1", 1 },
                       { "level1", 0.8f }, { "wave2", 1 }, { "octave2", 2 }, { "level2", 0.3f }, { "cutoff", 2500.0f },
                       { "resonance", 0.1f }, { "poles", 1 }, { "egAmount", 1.0f }, { "egDecay", 0.2f },
                       { "attack", 0.002f }, { "decay", 0.4f }, { "sustain", 0.2f }, { "release", 0.3f },
                       { "delayMix", 0.3f }, { "delayTime", 0.409f }, { "delayFeedback", 0.5f },
                       { "delayHighPass", 400.0f }, { "gain", 0.78f } } });

    list.push_back({ "Random Arp Bleeps", "Arp",
                     { { "voiceMode", arp }, { "voiceDepth", 0.9f }, { "bpm", 132.0f }, { "gate", 0.3f }, { "wave1", 2 },
                       { "shape1", 0.5f }, { "octave1", 2 }, { "level1", 0.7f }, { "level2", 0.0f }, { "cutoff", 1500.0f },
                       { "resonance", 0.5f }, { "poles", 1 }, { "egAmount", 2.0f }, { "egDecay", 0.1f },
                       { "attack", 0.001f }, { "decay", 0.15f }, { "sustain", 0.3f }, { "release", 0.1f },
                       { "delayMix", 0.35f }, { "delayTime", 0.341f }, { "delayFeedback", 0.5f },
                       { "delayHighPass", 500.0f }, { "delayRouting", 2 }, { "gain", 0.92f } } });

    // ---- Sequence ----
    list.push_back({ "Pulse Width Sequence", "Sequence",
                     { { "voiceMode", poly }, { "bpm", 118.0f }, { "wave1", 2 }, { "shape1", 0.2f }, { "level1", 0.7f },
                       { "wave2", 2 }, { "octave2", 0 }, { "level2", 0.4f }, { "cutoff", 800.0f }, { "resonance", 0.3f },
                       { "poles", 1 }, { "egAmount", 2.5f }, { "egDecay", 0.2f }, { "egSustain", 0.1f },
                       { "attack", 0.002f }, { "decay", 0.25f }, { "sustain", 0.5f }, { "release", 0.1f },
                       { "delayMix", 0.2f }, { "delayTime", 0.381f }, { "delayFeedback", 0.35f }, { "gain", 0.9f } },
                     [](const Patch& p)
                     {
                         const int notes[16] = { 36, 48, 36, 51, 36, 48, 55, 36, 34, 46, 34, 50, 34, 46, 53, 41 };
                         for (int s = 0; s < 16; ++s)
                             p.step(s, { notes[s] }, s % 4 == 0 ? 1.0f : 0.7f, 0.4f);
                         // The pulse narrows and widens again over the bar.
                         p.motion("shape1", { 0.0f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f,
                                              0.3f, 0.2f, 0.1f });
                     } });

    list.push_back({ "Dub Chord Sequence", "Sequence",
                     // Minor seventh chords on the off-beats, thrown into a long echo; a sixteenth's chord is
                     // short, so its release carries it into the echo.
                     { { "voiceMode", chord }, { "voiceDepth", 0.39f }, { "bpm", 120.0f }, { "wave1", 0 },
                       { "level1", 1.0f }, { "wave2", 0 }, { "tune2", 0.07f }, { "level2", 0.8f }, { "cutoff", 1400.0f },
                       { "resonance", 0.3f }, { "poles", 1 }, { "egAmount", 3.0f }, { "egDecay", 0.3f },
                       { "egSustain", 0.2f }, { "attack", 0.002f }, { "decay", 0.6f }, { "sustain", 0.4f },
                       { "release", 0.45f }, { "delayMix", 0.3f }, { "delayTime", dottedEighth120 },
                       { "delayFeedback", 0.6f }, { "delayHighPass", 250.0f }, { "delayRouting", 2 },
                       { "gain", 1.0f } },
                     [](const Patch& p)
                     {
                         p.step(2, { 57 }, 0.9f, 0.6f);
                         p.step(6, { 57 }, 0.8f, 0.6f);
                         p.step(10, { 55 }, 0.9f, 0.6f);
                         p.step(14, { 55 }, 0.8f, 0.6f);
                         p.motion("cutoff", { 900, 1000, 1100, 1250, 1400, 1600, 1800, 2000, 2200, 2400, 2600, 2400, 2000, 1600,
                                              1200, 1000 });
                         p.motion("delayFeedback", { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.55f,
                                                     0.6f, 0.65f, 0.7f, 0.7f, 0.6f });
                     } });

    list.push_back({ "Rolling Bass Sequence", "Sequence",
                     { { "voiceMode", legacy }, { "arp", 0 }, { "bpm", 124.0f }, { "wave1", 0 }, { "level1", 0.7f },
                       { "wave2", 0 }, { "octave2", 0 }, { "tune2", 0.05f }, { "level2", 0.5f }, { "cutoff", 300.0f },
                       { "resonance", 0.3f }, { "poles", 1 }, { "keyTrack", 0.3f }, { "egAmount", 3.0f },
                       { "egDecay", 0.12f }, { "egSustain", 0.0f }, { "attack", 0.002f }, { "decay", 0.2f },
                       { "sustain", 0.6f }, { "release", 0.06f }, { "gain", 0.9f } },
                     [](const Patch& p)
                     {
                         // Off-beat rolling eighths: root on the off-beats, octave and fifth on the last of each beat.
                         const int notes[16] = { -1, 40, 40, 52, -1, 40, 40, 47, -1, 40, 40, 52, -1, 43, 43, 50 };
                         for (int s = 0; s < 16; ++s)
                             if (notes[s] >= 0)
                                 p.step(s, { notes[s] }, s % 4 == 1 ? 1.0f : 0.75f, 0.6f);
                     } });

    // ---- FX ----
    list.push_back({ "Rising Noise Sweep", "FX",
                     // Noise through a low cutoff loses most of itself: a strong resonance peak and a higher start
                     // carry the sweep at the set's level.
                     { { "voiceMode", poly }, { "level1", 0.0f }, { "level2", 0.0f }, { "noise", 1.0f }, { "cutoff", 500.0f },
                       { "resonance", 0.8f }, { "poles", 1 }, { "keyTrack", 1.0f }, { "egAmount", 3.3f },
                       { "egAttack", 4.0f }, { "egDecay", 4.0f }, { "egSustain", 0.0f }, { "egRelease", 3.0f },
                       { "attack", 1.0f }, { "sustain", 1.0f }, { "release", 3.0f }, { "delayMix", 0.5f },
                       { "delayTime", 0.5f }, { "delayFeedback", 0.6f }, { "delayRouting", 2 }, { "gain", 1.0f } } });

    list.push_back({ "Laser Zap", "FX",
                     { { "voiceMode", poly }, { "level1", 0.0f }, { "wave2", 2 }, { "octave2", 2 }, { "level2", 0.8f },
                       { "pitchEg", 36.0f }, { "egAttack", 0.001f }, { "egDecay", 0.15f }, { "egSustain", 0.0f },
                       { "egAmount", 0.0f }, { "cutoff", 8000.0f }, { "resonance", 0.2f }, { "poles", 0 },
                       { "keyTrack", 0.0f }, { "attack", 0.001f }, { "decay", 0.25f }, { "sustain", 0.0f },
                       { "release", 0.2f }, { "delayMix", 0.35f }, { "delayTime", 0.18f }, { "delayFeedback", 0.5f },
                       { "delayRouting", 2 }, { "delayHighPass", 800.0f }, { "gain", 0.85f } } });

    // ---- Other ----
    list.push_back({ "Detuned Drone", "Other",
                     // A one-second swell: slower, and chords shorter than the swell never reach their level.
                     { { "voiceMode", unison }, { "voiceDepth", 1.0f }, { "wave1", 0 }, { "octave1", 0 }, { "level1", 0.9f },
                       { "wave2", 0 }, { "octave2", 1 }, { "tune2", 0.15f }, { "level2", 0.8f }, { "cutoff", 1200.0f },
                       { "resonance", 0.5f }, { "poles", 1 }, { "keyTrack", 0.3f }, { "egAmount", 0.0f },
                       { "attack", 1.0f }, { "sustain", 1.0f }, { "release", 4.0f }, { "lfoWave", 1 },
                       { "lfoRate", 0.08f }, { "lfoDepth", 1.2f }, { "lfoTarget", 0 }, { "delayMix", 0.25f },
                       { "delayTime", 1.2f }, { "delayFeedback", 0.7f }, { "delayHighPass", 200.0f }, { "gain", 1.0f } } });

    return list;
}

int fail(const juce::String& message)
{
    std::cerr << "zendrel-make-starter-set: " << message << std::endl;
    return 1;
}
} // namespace

int main(int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;

    juce::File output, patchFolder;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg = zendl::stringFromOutside(argv[i]);
        if (arg == "--patches" && i + 1 < argc)
            patchFolder = juce::File::getCurrentWorkingDirectory().getChildFile(zendl::stringFromOutside(argv[++i]));
        else if (output == juce::File() && !arg.startsWith("-"))
            output = juce::File::getCurrentWorkingDirectory().getChildFile(arg);
        else
            return fail("usage: zendrel-make-starter-set OUTPUT.zendlbank [--patches FOLDER]");
    }
    if (output == juce::File())
        return fail("usage: zendrel-make-starter-set OUTPUT.zendlbank [--patches FOLDER]");
    if (patchFolder != juce::File() && !patchFolder.createDirectory())
        return fail("cannot create " + patchFolder.getFullPathName());

    // The set is assembled in a throw-away library so that it passes the same checks as any save.
    struct Folder
    {
        juce::File path = juce::File::createTempFile("starter");
        ~Folder() { path.deleteRecursively(); }
    } folder;
    const auto libraryFile = folder.path.getChildFile("Presets.xml");
    if (!folder.path.createDirectory())
        return fail("cannot create a temporary folder");
    ZendlProcessor checker;
    PresetLibrary library(libraryFile, [&](const juce::MemoryBlock& blob)
                          { return checker.loadPatchData(blob.getData(), (int) blob.getSize(), false); });
    const auto setId = library.addBank("Starter");
    if (setId.isEmpty())
        return fail(library.lastError);

    int count = 0;
    std::printf("%-24s %9s %9s\n", "sound", "LUFS", "peak dBFS");
    try
    {
        for (const auto& sound : sounds())
        {
            ZendlProcessor processor;
            const Patch patch(processor);
            for (const auto& [id, value] : sound.settings)
                patch.set(id, value);
            if (sound.extra)
                sound.extra(patch);

            // The sound alone: a preset never carries the options of the instance that made it.
            juce::MemoryBlock blob;
            processor.getPatchData(blob);
            if (library.save({}, setId, sound.name, sound.category, blob).isEmpty())
                return fail(juce::String(sound.name) + ": " + library.lastError);
            ++count;
            const auto level = zendl::loudness::levelOf(zendl::audition::play(blob), 48000.0);
            std::printf("%-24s %9.1f %9.1f\n", sound.name, level.lufs, level.peakDbfs);

            if (patchFolder != juce::File())
            {
                const auto file = patchFolder.getChildFile(juce::String(count).paddedLeft('0', 2) + " "
                                                           + juce::String(sound.name) + ".zendl");
                if (!file.replaceWithData(blob.getData(), blob.getSize()))
                    return fail("cannot write " + file.getFullPathName());
            }
        }
    }
    catch (const std::exception& e)
    {
        return fail(e.what());
    }

    const auto set = library.exportBank(setId);
    if (set.isEmpty() || !output.replaceWithData(set.getData(), set.getSize()))
        return fail("cannot write " + output.getFullPathName());
    std::cout << count << " sounds -> " << output.getFullPathName() << "\n";
    return 0;
}
