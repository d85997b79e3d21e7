#pragma once

// The Standalone on a JACK server: one client named after the program, with its audio outputs and a
// MIDI input port on that same client, as JACK users patch their synths. JUCE's own JACK device type
// has no MIDI port, and a second client for the MIDI would show the instrument as two boxes in every
// patchbay; so the Standalone brings this device type, "JACK", of its own.
//
// libjack is loaded when the program runs (dlopen), never linked: the program starts, on ALSA, on a
// machine without JACK installed.

#include <juce_audio_devices/juce_audio_devices.h>

namespace zendl::standalone
{

// The name the client asks for. JACK gives a second running copy "Zendrel-01" and so on.
inline constexpr const char* jackClientName = "Zendrel";

// The device's ports on its client.
inline const juce::StringArray jackOutputPorts{ "out_1", "out_2" };
inline constexpr const char* jackMidiPort = "midi_in";

// Empty when a JACK server answers; otherwise why none can be reached, in words for the player (JACK
// not installed, or no server running). Starts no server: a synth that starts one behind the
// musician's back holds the sound card with settings nobody chose.
juce::String jackServerProblem();

// The device type the Standalone adds to its device manager. Its devices are named after the client
// their outputs are connected to on opening ("system", the sound card, first); "not connected" leaves
// them for the musician to patch. Whatever arrives at the MIDI port goes to `midiTarget`, the
// player's collector, which also takes the ALSA MIDI inputs and the on-screen keyboard.
class JackDeviceType final : public juce::AudioIODeviceType
{
public:
    explicit JackDeviceType(juce::MidiMessageCollector& midiTarget);

    void scanForDevices() override;
    juce::StringArray getDeviceNames(bool wantInputNames) const override;
    int getDefaultDeviceIndex(bool forInput) const override;
    int getIndexOfDevice(juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override { return false; }
    juce::AudioIODevice* createDevice(const juce::String& outputDeviceName,
                                      const juce::String& inputDeviceName) override;

    static constexpr const char* notConnected = "not connected";

private:
    juce::MidiMessageCollector& midi;
    juce::StringArray destinations; // message thread
};

} // namespace zendl::standalone
