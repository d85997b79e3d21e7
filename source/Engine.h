#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace zendl
{

// The sound generator: four voices, the held-key list, the arpeggiator clock, a shared LFO, noise and
// a delay line. Driven entirely from outside on the audio thread: the processor writes the settings
// fields, calls the note entry points and pulls one sample at a time with sample().
class Engine
{
public:
    Engine();

    // ---- settings: written by the processor once per parameter application, read every sample ----
    int wave1 = 0, wave2 = 0;
    int octave1 = 0, octave2 = 0;
    int poles = 1;
    int arp = 0;
    int arpPattern = 0;
    int lfoWave = 1;
    int sync = 0;
    int ring = 0;
    int lfoEgMod = 0;
    int lfoTarget = 0;
    int delayRouting = 1;
    float shape1 = 0.0f, shape2 = 0.0f;
    float tune1 = 0.0f, tune2 = 0.07f;
    float crossMod = 0.0f;
    float pitchEg = 0.0f;
    float level1 = 0.7f, level2 = 0.5f;
    float noise = 0.0f;
    float cutoff = 4000.0f;
    float resonance = 0.15f;
    float egAmount = 2.0f;
    float keyTrack = 0.5f;
    float filterVelocity = 0.0f;
    float attack = 0.01f, decay = 0.3f, sustainLevel = 0.7f, release = 0.25f;
    float egAttack = 0.01f, egDecay = 0.4f, egSustain = 0.0f, egRelease = 0.2f;
    float lfoRate = 1.0f;
    float lfoDepth = 0.0f;
    float delayTime = 0.25f;
    float delayFeedback = 0.2f;
    float delayMix = 0.0f;
    float delayHighPass = 0.0f;
    float gain = 0.65f;
    float bpm = 120.0f;
    float gate = 0.55f;
    float bend = 0.0f;
    float voiceDepth = 0.0f;
    int voiceMode = -1;

    // ---- written by the processor outside the settings ----
    double sampleRate = 48000.0;
    std::vector<float> delayBuffer;      // sized in prepareToPlay, never resized while rendering
    std::array<float, 16> channelBend{}; // pitch wheel per MIDI channel 1..16, semitones

    // ---- operations (audio thread only) ----
    void reset();
    void syncMode();
    void noteOn(int note, float velocity, int channel);
    void noteOff(int note, int channel);
    void allNotesOff(int channel);
    void sustain(int channel, bool down);
    float sample();
