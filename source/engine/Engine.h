#pragma once

#include <array>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "BandLimitedStep.h"
#include "VoiceLanes.h"

namespace zendl
{
// A key a tuning leaves out: it plays nothing.
constexpr double unmappedKeyPitch = -1.0e9;

// Each MIDI key's pitch as a fractional 12-tone note number (69 is 440 Hz): key k is note k unless a
// tuning says otherwise.
constexpr std::array<double, 128> standardKeyPitches()
{
    std::array<double, 128> pitches{};
    for (std::size_t k = 0; k < pitches.size(); ++k)
        pitches[k] = (double) k;
    return pitches;
}

// The settings: written by the processor once per parameter application, read by the engine on every
// sample. One struct, compared as a whole with the copy the current frame was made from, so that any
// field added here takes part in change detection. Four-byte fields only, so the bytes compared are
// exactly the values (no padding).
struct EngineSettings
{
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
};
static_assert(alignof(EngineSettings) == 4 && sizeof(EngineSettings) % 4 == 0
                  && std::is_trivially_copyable_v<EngineSettings>,
              "settings are compared byte for byte: four-byte fields only");

// The sound generator: four voices, the held-key list, the arpeggiator clock, a shared LFO, noise and
// a delay line. Driven entirely from outside on the audio thread: the processor writes the settings
// fields and calls the note entry points between calls of render(), which renders a stretch of samples
// (sample() renders one).
//
// Everything below is touched by the audio thread only (and by prepare/prepareToPlay while no block
// runs). The state is public so that tests can inspect it; only the engine's own operations write it.
class Engine : public EngineSettings
{
public:
    static constexpr int voiceCount = 4;
    static constexpr int heldCapacity = 128;
    static constexpr int chordCount = 14;
    // The delay line holds this long (sized at prepare): a longer delay time plays at the longest it holds.
    static constexpr double delayLineSeconds = 2.0;
    static constexpr double lfoLowestHz = zendl::lfoLowestHz, lfoHighestHz = zendl::lfoHighestHz;

    // One of the four voices: what the note entry points and the voice modes work with. Default member
    // values are the idle values. The voice's per-sample sound state (phases, envelope levels, filter
    // states, mode level, velocity) is its lane in `lanes`, at the same index.
    struct Voice
    {
        int note = -1;           // note sounded this sample (base note plus the mode's offsets)
        int baseNote = -1;       // note the voice was started with; note-offs match on it
        int channel = 1;         // MIDI channel 1..16
        int index = 0;           // position within its group (duo 0..1, four-voice modes 0..3)
        std::uint64_t stamp = 0; // start order: larger = started later
        bool keyDown = false;
        double startDelay = 0.0;    // samples until the attack begins (delay mode), 0 = none pending
        double releaseDelay = -1.0; // samples until a scheduled release, negative = none
        // High quality: samples until the amplifier's release, negative = none. The oscillators it
        // shapes are heard stepLatency samples late, so their note ends that much later too.
        int ampReleaseDelay = -1;
        double echoDelay = 0.0;     // the voice's echo offset in delay mode, reused for its release
        float output = 0.0f;        // total output on the latest sample (tail plus new sound)
        float fadeFrom = 0.0f;      // output at the latest restart, faded out beside the new note
        int fadeLeft = 0, fadeLength = 0;
        int ampStage = 0; // 0 idle, 1 attack, 2 decay, 3 sustain, 4 release
        int egStage = 0;
        // Started by a key of its own channel under per-note expression: it takes that channel's
        // bend, pressure and slide. Arpeggiator and sequencer notes never are.
        bool expressive = false;
    };

    // A key in the held-key list.
    struct Held
    {
        int note = 0;
        int channel = 1;
        float velocity = 0.0f;
        bool expressive = false;
    };

    // A chord of the chord mode: the editor shows `name`; `intervals` are semitones per voice index.
    struct Chord
    {
        const char* name;
        std::array<int, 4> intervals;
    };
    static const std::array<Chord, chordCount> chords;

    Engine();


    // ---- written by the processor outside the settings ----
    double sampleRate = 48000.0;
    std::vector<float> delayBuffer;      // sized in prepareToPlay, never resized while rendering
    std::array<float, 16> channelBend{}; // pitch wheel per MIDI channel 1..16, semitones
    // The tuning: what every note source's key sounds at. A key of `unmappedKeyPitch` starts no voice.
    std::array<double, 128> keyPitch = standardKeyPitches();
    // Per-note expression. While `expressionMaster` is a channel (1..16), its bend moves every voice,
    // and each expressive voice adds its own channel's bend, its pressure as vibrato and its slide on
    // its cutoff; voices that are not expressive take the master's bend alone. 0: off, and the voices
    // take their channel's bend as they always have.
    int expressionMaster = 0;
    std::array<float, 16> channelPressure{}; // 0..1 per MIDI channel 1..16
    std::array<float, 16> channelSlide{};    // -1..1 per channel, 0 = centred
    // The vibrato at full pressure, in semitones either way, and its rate; the cutoff's move at full
    // slide, in octaves either way.
    static constexpr double pressureVibratoSemitones = 0.5;
    static constexpr double pressureVibratoHz = 5.5;
    static constexpr double slideOctaves = 3.0;

    // ---- operations (audio thread only) ----
    // Sets the rate, sizes the delay line to floor(2 * rate) + 1 zeros and resets. Allocates: call it
    // while no block is being processed.
    void prepare(double newSampleRate);
    void reset();
    void syncMode();
    // `expressive`: the key carries its channel's expression (see expressionMaster).
    void noteOn(int note, float velocity, int channel, bool expressive = false);
    void noteOff(int note, int channel);
    void allNotesOff(int channel);
    void sustain(int channel, bool down);
    // Renders n samples into out. The settings hold still for the whole stretch: write them, and
    // call the note entry points, between calls. Any split of a stretch gives the same samples.
    void render(float* out, int n);
    float sample()
    {
        float out;
        render(&out, 1);
        return out;
    }

    // Voice arrangement and allocation, used by the note entry points and the arpeggiator.
    void play(int note, float velocity, int channel, bool expressive = false);
    void start(int note, float velocity, int channel, bool expressive = false);
    void stop(int note, int channel);
    void tickArp();

    // One band-limited oscillator sample: phase in [0, 1), increment in cycles per evaluation
    // (1e-9..0.45), wave 0 saw, 1 triangle, else square, shape 0..1. A pure function.
    static float osc(double phase, double increment, int wave, float shape);

    // The arrangement the current voiceMode/arp settings ask for: 0..7, legacy counting as 0 or 6.
    int targetMode() const
    {
        if (voiceMode >= 0)
            return voiceMode < 7 ? voiceMode : 7;
        return arp != 0 ? 6 : 0;
    }
    // Whether the arpeggiator drives the voices (voiceMode 6, or legacy with arp on).
    bool arpActive() const { return voiceMode == 6 || (voiceMode == -1 && arp != 0); }
    // The pitch a sounding voice plays, through the tuning (a fractional 12-tone note number).
    double soundingPitchOf(int voice) const noexcept
    {
        const auto& v = voices[(std::size_t) voice];
        return soundingPitch(v.baseNote, v.note - v.baseNote);
    }
    // Chord row chosen by the depth d (clamped to 0..1).
    static int chordRow(float depth);

    // ---- set by the processor at each block, beside the settings (audio thread) ----
    // While a host's transport drives the arpeggiator's grid, its steps follow the host's tempo beyond
    // the knob's range.
    bool followsHostTempo = false;
    // The instance's oscillator quality: false plays the oscillators as they always have (every stored
    // sound renders as it did), true renders them without audible aliasing, their output then running
    // highQualityLatency samples late (a host is told, and makes up for it).
    bool highQualityOscillators = false;
    // The output's soft clip then runs oversampled, a few samples late too.
    static constexpr int clipLatency = VoiceLanes::clipLatency;
    static constexpr int highQualityLatency = dsp::tables::stepLatency + clipLatency;

    // ---- performance state (audio thread only; public for inspection) ----
    std::array<Voice, voiceCount> voices{};
    VoiceLanes lanes;
    // Which implementation renders the lanes; tests switch it to compare them.
    LanePath lanePath = LanePath::widest;
    std::array<Held, heldCapacity> held{};
    int heldCount = 0;
    std::array<bool, 16> sustainPedal{};
    int arpStep = 0;
    int arpNote = -1, arpChannel = 1;
    int activeMode = 0;
    int lastLfoEgMod = 0;
    double lfoPhase = 0.0;
    double arpClock = 0.0;
    double cutoffSmooth = 4000.0;
    double bendSmooth = 0.0, tune1Smooth = 0.0, tune2Smooth = 0.07, crossModSmooth = 0.0, pitchEgSmooth = 0.0;
    double highPassSmooth = 0.0;
    std::uint64_t stampCounter = 0;
    std::uint32_t noiseState = 0x12345678u;
    float voiceSum = 0.0f; // the four voices summed on the latest sample, before the delay stage

    // ---- delay line ----
    std::uint64_t delayWrite = 0;
    std::uint64_t delayFill = 0; // samples written since the last reset or bypass, capped at the size
    double highPassState = 0.0;
    double delayCurrent = 12000.0;  // length in samples being faded to
    double delayPrevious = 12000.0; // length in samples being faded from
    int crossfadeLeft = 0;
    int crossfadeLength = 1440;

private:
    // Values that depend only on the sample rate, refreshed whenever it changes.
    struct RateCache
    {
        double rate = 0.0;        // the sampleRate these were made for (0 = none yet)
        double cutoffCoef = 0.0;  // 1 - exp(-1 / (rate * 0.01))
        double smoothCoef = 0.0;  // 1 - exp(-1 / (rate * 0.005))
        float modeLevelCoef = 0.0f;
        int fadeLength = 1;       // round(rate * 0.004), at least 1
        double maxFilterHz = 0.0; // 0.42 * rate
        double inverseRate = 0.0; // 1 / rate
        double dcCoef = 0.0;      // 2 pi dcBlockHz / rate
    };

    void refreshRateCache();
    void startVoice(int i, int note, float velocity, int channel, int index, bool expressive);
    void releaseVoice(int i);
    void releaseAmplifier(int i);
    void holdAttackForTheOscillators(int i);
    void idleAllVoices();
    void arrangeDuo(int note, float velocity, int channel, bool expressive);
    void arrangeFour(int note, float velocity, int channel, bool expressive);
    // Each sounding voice's bend and cutoff shift under per-note expression, into the frame; the
    // smoothing of pressure and slide steps once. Returns whether anything moves on the next sample.
    bool expressVoices();
    // The smoothed pressure and slide of each voice, and the vibrato's phase.
    std::array<double, voiceCount> pressureSmooth{}, slideSmooth{};
    // An expressive voice's channel bend, pressure and slide as its key was let go: a controller gives
    // the channel to another note while this one's release still sounds, and the tail must stay where
    // it was. Read only while the key is up.
    std::array<float, voiceCount> releasedBend{}, releasedPressure{}, releasedSlide{};
    // The key of voice i is up (note-off, All Notes Off): it keeps its channel's expression from here.
    void letGo(int i);
    double vibratoPhase = 0.0;
    bool expressionMoving = false; // the last expressVoices saw something move
    // What the voice mode does to each voice on one sample: target level, detune and note offset.
    struct Shaping
    {
        std::array<float, voiceCount> level;
        std::array<double, voiceCount> detune;
        std::array<int, voiceCount> noteOffset;
    };
    void shapeVoices(Shaping& out) const;
    bool settingsChanged();
    void prepareFrame(bool settingsMoved, bool smoothedMoved);
    double soundingPitch(int baseNote, int offset) const noexcept;
    // One sample of the voices and the delay: the output before its final saturation.
    double renderSample(bool settingsMoved);
    // The same for up to n samples on which nothing but the LFO, the noise and the lanes' own state can
    // move (see canRenderSteadily), the lanes rendering them as one run. Returns how many (at least one:
    // the run ends after a voice falls silent, and then clears `steady`).
    int renderSteadyRun(double* out, double* outOffsets, int n, bool& steady);
    // The voices' offsets on one sample (one per lane) summed, in voice order as their outputs are.
    static float offsetSum(const float* perLane)
    {
        float sum = 0.0f;
        for (int i = 0; i < voiceCount; ++i)
            sum += perLane[i];
        return sum;
    }
    bool canRenderSteadily() const;
    // How many of the next samples, up to n, the arpeggiator's tick only counts its clock down on.
    int quietArpSamples(int n) const;
    double arpStepSamples() const; // a sixteenth note at the tempo
    void settleSteadyVoices();
    double renderDelay(float voiceSum);
    // The share of the voices' sum that reaches the output directly, not through the delay line.
    double directShare() const;
    // renderDelay on up to n samples at once while neither its length nor its high-pass can move:
    // the same samples into out. Returns how many it did (0 when the delay is fading or its line is
    // shorter than two samples); the rest are for renderDelay.
    int renderDelayRun(const float* voiceSums, double* out, int n);
    double delayTarget() const;
    // A read position of the delay line worked out for one length, kept while the length holds.
    struct Tap
    {
        double length = -1.0;
        std::uint64_t needed = 0; // samples the line must hold: the length rounded up
        std::uint64_t offset = 0; // samples back from the write index to the older neighbour
        double weight = 0.0;      // interpolation weight of the newer neighbour
    };
    static Tap tapFor(double length);
    double readTap(Tap& tap, double length) const;
    // The line read at a tap, with the write index at `write` and `fill` samples written.
    static double tapAt(const float* line, std::uint64_t size, const Tap& tap, std::uint64_t write, std::uint64_t fill);
    // The delay's high-pass: its coefficient for the smoothed frequency, and one step on the dry signal
    // with that coefficient (g, 1 / (1 + g)) and its state.
    void refreshHighPass();
    static double highPass(double dry, double g, double scale, double& state);
    // The delay stage's output before the final soft clip: the direct signal (dry, or high-passed when
    // the routing says so) mixed with the wet one, times the gain.
    static double delayOutput(double direct, double wet, float mix, float gain);
    void resetDelay();

    RateCache rates;

    // Per-sample envelope increments, kept while their times, level and the rate are unchanged.
    struct Segments
    {
        double rate = 0.0;
        float attack = -1.0f, decay = -1.0f, sustain = -1.0f;
        double attackInc = 0.0, decayInc = 0.0;
        void update(double rate, float attackSeconds, float decaySeconds, float sustain);
    };
    Segments ampSegments, egSegments;
    double tune1Exponent = 0.0, tune1Factor = 1.0; // 2^tune1Exponent for VCO 1, kept while unchanged
    double tune2Exponent = 0.0, tune2Factor = 1.0; // the same for VCO 2 while no pitch EG is applied
    LaneFrame frame; // the lanes' inputs and results on the current sample
    // Outputs of a stretch before saturation, which is then done for several samples at once.
    static constexpr int stretch = 64;
    // They are written behind the clipLatency samples before the stretch (oldest first), which the
    // high-quality clip reads as its input's history.
    alignas(64) double unsaturatedRun[VoiceLanes::clipLatency + stretch] = {};
    double* unsaturated() { return unsaturatedRun + VoiceLanes::clipLatency; }
    // In high quality, the voices' offsets in each of those outputs, laid out the same way: taken away
    // after the clip (see dcBlockHz).
    alignas(64) double offsetRun[VoiceLanes::clipLatency + stretch] = {};
    double* offsets() { return offsetRun + VoiceLanes::clipLatency; }
    double sampleOffset = 0.0; // renderSample's offset, for offsets()
    // A steady run's inputs and results: the LFO value, the noise state and each lane's noise sample on
    // every sample of it, and each lane's output.
    alignas(64) double runLfo[stretch] = {};
    double runLfoPhase[stretch] = {};
    std::uint32_t runNoiseState[stretch] = {};
    alignas(64) double runNoise[stretch * LaneFrame::lanes] = {};
    alignas(64) float runOut[stretch * LaneFrame::lanes] = {};
    alignas(64) float runOffsets[stretch * LaneFrame::lanes] = {}; // each lane's offset (high quality)
    float runSum[stretch] = {};
    alignas(64) double runFeedback[stretch] = {}; // what enters the delay line, before its saturation
    alignas(64) double runWet[stretch] = {};      // what the delay's tap reads on each sample of a chunk
    // The settings as the frame was last made from them, and the rate then.
    EngineSettings settingsSeen{};
    bool highQualitySeen = false;

    // The high-quality output clip: x - tanh(x), what the soft clip takes away, worked out twice per
    // sample (the second point halfway between samples, from a half-band interpolation) and brought
    // back to one by the same half-band filter, so that the little it adds above half the rate is
    // filtered out rather than folded back; x itself passes clipLatency samples late to stay in step
    // (see VoiceLanes::clip). Its input is the stretch's unsaturated outputs behind their history;
    // what it takes away halfway before each sample and at it, each behind the clipLatency values of
    // the samples before the stretch (oldest first).
    double clipHistoryBetween[clipLatency + stretch] = {};
    double clipHistoryAt[clipLatency + stretch] = {};
    void clipHighQuality(float* out, int n); // the stretch's unsaturated outputs
    void resetClip();
    double settingsRate = 0.0;
    std::array<int, voiceCount> bendIndex{}; // each voice's channel as an index into channelBend
    double highPassHz = -1.0, highPassG = 0.0;      // delay high-pass coefficient for highPassHz
    double highPassScale = 1.0;                     // 1 / (1 + highPassG)
    Tap currentTap, previousTap;
};

} // namespace zendl
