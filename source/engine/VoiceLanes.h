#pragma once


namespace zendl
{

// Which implementation renders the voice lanes. The vectorised ones pick their instruction set at run
// time (the widest the processor has) or use the build's baseline; the scalar one is the plain
// reference the vectorised forms are checked against, lane by lane.
enum class LanePath
{
    widest,
    baseline,
    scalar
};

// The high-quality output carries no offset. A narrow pulse, ring or cross modulation put one into a
// voice before its amplifier, which the filter passes: a thump at each note's start and end that takes
// headroom. Each voice follows its offset there with a one-pole low-pass of dcBlockHz, and the part of
// the output it makes, riding the voice's amplifier, is taken away after the output clip: the clip sees
// what it always saw (a voice without its offset clips less cleanly), and a voice that stops leaves
// nothing to take away, so silence stays exact. A few hertz leaves the lowest notes alone (their
// fundamentals lose under a tenth of a dB) and settles in a few tens of milliseconds.
constexpr double dcBlockHz = 5.0;

// The LFO rates the lanes keep a voice's LFO in, whatever modulates it.
constexpr double lfoLowestHz = 0.05, lfoHighestHz = 320.0;

// Values shared by the four lanes on one sample.
struct LaneShared
{
    int oversample = 1; // oscillator evaluations per sample: 4 for sync, ring or cross modulation
    // The high-quality oscillators: one evaluation per sample of the waveforms without corrections, and
    // a band-limited step added after the mixer at each of their discontinuities (see correctSteps).
    bool highQuality = false;
    int wave1 = 0, wave2 = 0;
    int lfoEgMod = 0, lfoWave = 1, lfoTarget = 0, octave2 = 0;
    bool ring = false, sync = false, fourPole = true;
    bool sharedTune2 = true; // no pitch EG: VCO 2's tuning is the same for every lane
    double inverseRate = 0.0, inverseEvalRate = 0.0;
    double inc1Scale = 0.0;  // 2^(tune1 / 12 + octave1) / (rate * oversample)
    double base2Scale = 0.0; // 2^(tune2 / 12 + octave2) / (rate * oversample), when shared
    double sharedLfo = 0.0;
    double shape1 = 0.0, shape2 = 0.0;          // clamped shapes, when the LFO does not move them
    float rawShape1 = 0.0f, rawShape2 = 0.0f;   // the settings, for the LFO's shape target
    float lfoRate = 1.0f, lfoDepth = 0.0f;
    double crossOctaves = 0.0, level1 = 0.0, level2 = 0.0;
    double bendSmooth = 0.0, tune2Smooth = 0.0, pitchEgSmooth = 0.0;
    float noise = 0.0f, egAmount = 0.0f;
    double keyTrackOctaves = 0.0, velocityOctaves = 0.0, damping = 2.0;
    double cutoffSmooth = 0.0, maxFilterHz = 0.0;
    float modeLevelCoef = 0.0f;
    double dcCoef = 0.0; // the offset follower's coefficient, 2 pi dcBlockHz / rate (high quality)
    double ampAttackInc = 0.0, ampDecayInc = 0.0, egAttackInc = 0.0, egDecayInc = 0.0;
    float ampSustain = 0.0f, egSustain = 0.0f;
};

// The shared values and each lane's inputs and results on one sample. The engine fills the inputs
// before rendering and reads the results after.
struct LaneFrame : LaneShared
{
    static constexpr int lanes = 4;

    // ---- per lane: inputs (envelope stages are also results) ----
    alignas(64) double sounding[lanes]{}; // 1 when the lane's voice renders this sample, else 0
    alignas(64) double note[lanes]{};
    alignas(64) double detune[lanes]{};
    alignas(64) double channelBend[lanes]{};
    alignas(64) double cutoffShift[lanes]{}; // octaves the note's own expression moves its cutoff
    alignas(64) double noiseSample[lanes]{};
    alignas(64) double ampStage[lanes]{};
    alignas(64) double egStage[lanes]{};
    alignas(16) float levelTarget[lanes]{};
    // ---- per lane: results, 0 for lanes that do not sound ----
    alignas(16) float out[lanes]{};
    alignas(16) float offset[lanes]{}; // the voice's offset in out (written in high quality only)
};

// The per-sample state of the four voices, one lane each (structure of arrays), and the work of one
// sample on all of them: envelopes, LFO, pitch, oscillators, mixer, filter stages and level smoothing.
//
// Audio thread only (and the engine's own set-up while no block runs).
struct VoiceLanes
{
    static constexpr int lanes = LaneFrame::lanes;

    alignas(64) double phase1[lanes]{};
    alignas(64) double phase2[lanes]{};
    // The voice's own LFO phase, which runs only while the EG drives the LFO's rate; the engine sets
    // it to the shared phase whenever that setting changes.
    alignas(64) double lfoPhase[lanes]{};
    alignas(64) double svf1a[lanes]{}; // first filter stage
    alignas(64) double svf1b[lanes]{};
    alignas(64) double svf2a[lanes]{}; // second filter stage (4-pole)
    alignas(64) double svf2b[lanes]{};
    alignas(64) double dcLevel[lanes]{}; // the voice's offset before its amplifier, as followed (high quality)
    alignas(16) float ampLevel[lanes]{};
    alignas(16) float ampStep[lanes]{}; // release decrement per sample
    alignas(16) float egLevel[lanes]{};
    alignas(16) float egStep[lanes]{};
    alignas(16) float modeLevel[lanes]{1.0f, 1.0f, 1.0f, 1.0f}; // smoothed level the voice mode gives
    alignas(16) float velocity[lanes]{};
    // The high-quality oscillators' mixer output still to come, sample by sample, as a ring that every
    // lane steps through together: stepCorrection[(stepAt + j) % stepRing] is heard j samples from
    // now. Each sample's uncorrected output enters it a fixed latency ahead, and each discontinuity's
    // band-limited step around that place, so the corrections may begin before the jump is heard.
    static constexpr int stepRing = 32;
    alignas(64) double stepCorrection[stepRing][lanes]{};
    int stepAt = 0;

    // Derived values kept between samples so that unchanged inputs are not recomputed. Each key is the
    // exact input its value was computed from (NaN = nothing cached); they carry no state of the sound.
    alignas(64) double semis[lanes], pitchHz[lanes];          // 440 * 2^(semis / 12)
    alignas(64) double tune2Exp[lanes], tune2[lanes];         // 2^tune2Exp, VCO 2 with the pitch EG
    alignas(64) double cutoffOct[lanes], cutoffFactor[lanes]; // 2^cutoffOct
    alignas(64) double filterHz[lanes], filterK[lanes], filterG[lanes], filterH[lanes];

    using Renderer = void (*)(VoiceLanes&, LaneFrame&);
    using RunRenderer = int (*)(VoiceLanes&, LaneFrame&, int n, const double* lfo, const double* noise, float* out,
                                float* offsets);
    using Saturator = void (*)(const double* in, float* out, int n);
    using Clipper = void (*)(const double* x, const double* removed, double* between, double* at, float* out, int n);
    // The vectorised forms, chosen when the lanes are made (not on the audio thread).
    Renderer widest, baseline;
    RunRenderer widestRun, baselineRun;
    Saturator widestSaturate, baselineSaturate;
    Clipper widestClip, baselineClip;

    VoiceLanes();
    void forgetDerived();
    // A lane's state as an idle voice has it (derived values are kept: they stay valid).
    void idle(int lane);

    // Forgets every correction to come and every followed offset (the quality changed: what is queued
    // belongs to the other way, and the offsets were not followed while it was off).
    void clearStepCorrections();

    // Where a lane's oscillators stand on this sample, for correctSteps.
    struct StepStart
    {
        double phase1, inc1, phase2, inc2;
        double base2; // VCO 2's increment before cross modulation
        double shape1, shape2, noise;
    };
    // Finds every discontinuity of the lane's uncorrected mixer input between this sample and the next
    // (wraps, pulse edges, sync resets), and queues for each the band-limited step of the jump it
    // makes in the saturated mixer output, from the sample after ring slot `at` on. The one scalar home of this work: the vectorised lanes call
    // it for the lanes that may have one, so both paths queue the same corrections.
    // Returns VCO 2's phase at the next sample: under cross modulation it changes speed where VCO 1
    // jumps, between two samples.
    double correctSteps(int lane, const LaneShared& f, const StepStart& start, int at);

    // One sample of every lane.
    void render(LaneFrame& frame, LanePath path);
    void renderScalar(LaneFrame& frame);

    // Up to n samples on which the frame's inputs hold but for the shared LFO value, lfo[s] on sample s,
    // and the noise, noise[s * lanes + lane] (read only when the frame's noise level is not 0). Each
    // lane's result goes to out[s * lanes + lane], and in high quality its offset to offsets[s * lanes +
    // lane]. The same samples as n calls of render: the frame is
    // left as the last of them leaves it. The run ends after the first sample on which a sounding lane
    // falls silent; returns the samples rendered (n > 0).
    //
    // A run keeps the lanes' state in registers from sample to sample instead of in memory.
    int renderRun(LaneFrame& frame, int n, const double* lfo, const double* noise, float* out, float* offsets,
                  LanePath path);
    int renderRunScalar(LaneFrame& frame, int n, const double* lfo, const double* noise, float* out, float* offsets);

    // The output's soft clip of n samples: out[i] = (float) dsp::tanhFast(in[i]). It belongs to no
    // lane, but samples of a stretch are independent here, so it runs several at once the same way.
    void saturate(const double* in, float* out, int n, LanePath path) const;
    static void saturateScalar(const double* in, float* out, int n);

    // The high-quality output clip's work on n samples: what the soft clip takes away, x - tanh(x),
    // at each sample and halfway before it (from a half-band interpolation), brought back to one point
    // a sample by the same half-band filter, and taken from the input clipLatency samples late, so that
    // the little the clip adds above half the rate is filtered out rather than folded back. Each array
    // begins with the clipLatency samples before this stretch, oldest first: the input x (n more), and
    // what the clip takes away halfway before each sample (`between`) and at it (`at`), whose next n
    // this fills. out[i] is the output for x[i], less removed[i] (laid out as x: the voices' offsets in
    // it): held within full scale, 0 below -180 dBFS.
    static constexpr int clipLatency = 3;
    void clip(const double* x, const double* removed, double* between, double* at, float* out, int n,
              LanePath path) const;
    static void clipScalar(const double* x, const double* removed, double* between, double* at, float* out, int n);
    // Its two steps from sample `from` on, for the vectorised form's remainders.
    static void clipTakenScalar(const double* x, double* between, double* at, int from, int n);
    static void clipOutputScalar(const double* x, const double* removed, const double* between, const double* at,
                                 float* out, int from, int n);
    // The half-band filter: its centre is 1/2, its other odd taps are 0, and these two, a Blackman-
    // windowed half-band sinc scaled to sum to 1/4, make up the rest (symmetric).
    static constexpr double halfBandNear = 0.2573726;
    static constexpr double halfBandFar = 0.25 - halfBandNear;
};

// The instruction set the widest path runs on this processor, for reports.
const char* widestLaneTarget();
// Keeps the widest path of engines made from now on at or below the named instruction set (as
// widestLaneTarget names them), for tools that cannot run the widest one, such as an instruction
// counter. False for an unknown name. Call it before making engines, on one thread.
bool capLaneTarget(const char* name);

} // namespace zendl
