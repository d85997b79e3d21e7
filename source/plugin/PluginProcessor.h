#pragma once

#include "engine/Engine.h"
#include "sequencer/MotionSequencer.h"
#include "parameters/Parameters.h"
#include "sequencer/StepSequencer.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <array>
#include <atomic>

// The object a host creates for each instance. It turns host MIDI, the on-screen keyboard and the
// sequencer into engine calls, renders the engine one sample at a time and writes the mono result to
// every output channel. The editor and the audio thread meet only through the atomics below and the
// parameter state; requests are consumed by atomic exchange at the start of the next block.
class ZendlProcessor final : public juce::AudioProcessor
{
public:
    ZendlProcessor();
    ~ZendlProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay(double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& newName) override;
    void getStateInformation(juce::MemoryBlock& destination) override;
    void setStateInformation(const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    static juce::AudioProcessorValueTreeState::ParameterLayout layout();

    // Patch state (message thread). Validates everything before changing anything; with apply false
    // it only validates. The engine is reset by the audio thread at its next block.
    bool loadPatchData(const void* data, int sizeInBytes, bool apply);
    void initPatch();

    // Audio thread (public so the editor-free tests can drive them).
    void updateParameters(bool fresh);
    void handleMidi(const juce::MidiMessage& message);
    void resetPerformance();
    void releaseHold();
    void stopSequenceNotes();

    // ---- shared between the message thread and the audio thread ----
    juce::AudioProcessorValueTreeState parameters;
    juce::MidiKeyboardState keyboardState;
    zendl::StepSequencer sequencer;
    zendl::MotionSequencer motion;
    std::array<std::atomic<float>, zendl::numControls> effectiveValues{};
    std::atomic<bool> resetRequested{ false };
    std::atomic<bool> clearSequenceRequested{ false };
    std::atomic<float> pitchLever{ 0.0f };
    std::atomic<bool> hold{ false };
    std::array<std::atomic<bool>, 128> latchedNotes{};
    std::atomic<bool> motionEraseMode{ false };
    std::atomic<std::uint64_t> motionEraseRequest{ 0 };
    std::atomic<std::uint64_t> motionErased{ 0 };

    // ---- audio thread only (and prepareToPlay while audio is stopped) ----
    std::array<float, zendl::numControls> currentValues{};
    std::array<float, zendl::numControls> previousValues{};
    bool baselineValid = false;
    bool motionRecordingActive = false;
    bool eraseModeSeen = false;
    std::array<bool, zendl::MotionSequencer::numSlots> trackTouched{};
    double hostTempo = 0.0;
    zendl::Engine engine;
    double sampleRate = 48000.0;
    std::array<std::array<bool, 128>, 16> noteDown{};
    std::array<std::array<bool, 128>, 16> latched{};
    bool holdActive = false;
    std::array<bool, 128> sequenceNoteOn{};
    bool firstBlockSincePrepare = true;
    juce::MidiBuffer blockMidi; // this block's MIDI, capacity reserved in prepareToPlay
    static constexpr size_t midiBufferBytes = 65536;     // about 7,000 three-byte events
    static constexpr size_t keyboardReserveBytes = 4096; // on-screen keyboard events of one block
    static constexpr int eventHeaderBytes = 6;           // MidiBuffer's sample position and size fields

    // ---- fixed at construction ----
    std::array<std::atomic<float>*, zendl::numControls> rawValues{};
    std::array<juce::RangedAudioParameter*, zendl::numControls> parameterObjects{};

private:
    zendl::StepSequencer::Voices sequencerVoices() noexcept;
    void recordMotion();
    void playMotion(std::array<float, zendl::numControls>& values) const;
    void applyToEngine(const std::array<float, zendl::numControls>& values);
    void eraseRequestedMotion();
    void clearSequenceAndMotion();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ZendlProcessor)
};
