#include "JackAudio.h"

#include "presets/SafeXml.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>

namespace zendl::standalone
{
namespace
{

// libjack's functions, found when the program runs. The headers give only their types.
struct Jack
{
    decltype(&::jack_client_open) clientOpen;
    decltype(&::jack_client_close) clientClose;
    decltype(&::jack_activate) activate;
    decltype(&::jack_deactivate) deactivate;
    decltype(&::jack_get_sample_rate) sampleRate;
    decltype(&::jack_get_buffer_size) bufferSize;
    decltype(&::jack_port_register) portRegister;
    decltype(&::jack_port_get_buffer) portBuffer;
    decltype(&::jack_port_name) portName;
    decltype(&::jack_port_get_latency_range) latencyRange;
    decltype(&::jack_set_process_callback) setProcess;
    decltype(&::jack_set_xrun_callback) setXrun;
    decltype(&::jack_on_shutdown) onShutdown;
    decltype(&::jack_get_ports) getPorts;
    decltype(&::jack_connect) connect;
    decltype(&::jack_free) free;
    decltype(&::jack_set_error_function) setErrorFunction;
    decltype(&::jack_set_info_function) setInfoFunction;
    decltype(&::jack_midi_get_event_count) midiEventCount;
    decltype(&::jack_midi_event_get) midiEvent;

    // The library, loaded once and kept for the process's life (it leaves threads and handlers of
    // its own behind), or null where JACK is not installed.
    static const Jack* get();
};

// While set, libjack's own complaints are kept off the terminal: a probe that finds no server says so
// in its own words, and libjack's socket errors would only bury them.
std::atomic<bool> probing{ false };

void jackSays(const char* message)
{
    if (!probing.load())
        std::fprintf(stderr, "JACK: %s\n", message);
}

void jackInforms(const char*) {}

template <typename Function> bool find(void* library, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

const Jack* Jack::get()
{
    static const std::unique_ptr<Jack> jack = []() -> std::unique_ptr<Jack>
    {
        void* library = dlopen("libjack.so.0", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return nullptr;
        auto j = std::make_unique<Jack>();
        const bool complete =
            find(library, "jack_client_open", j->clientOpen) && find(library, "jack_client_close", j->clientClose) &&
            find(library, "jack_activate", j->activate) && find(library, "jack_deactivate", j->deactivate) &&
            find(library, "jack_get_sample_rate", j->sampleRate) &&
            find(library, "jack_get_buffer_size", j->bufferSize) &&
            find(library, "jack_port_register", j->portRegister) &&
            find(library, "jack_port_get_buffer", j->portBuffer) && find(library, "jack_port_name", j->portName) &&
            find(library, "jack_port_get_latency_range", j->latencyRange) &&
            find(library, "jack_set_process_callback", j->setProcess) &&
            find(library, "jack_set_xrun_callback", j->setXrun) && find(library, "jack_on_shutdown", j->onShutdown) &&
            find(library, "jack_get_ports", j->getPorts) && find(library, "jack_connect", j->connect) &&
            find(library, "jack_free", j->free) && find(library, "jack_set_error_function", j->setErrorFunction) &&
            find(library, "jack_set_info_function", j->setInfoFunction) &&
            find(library, "jack_midi_get_event_count", j->midiEventCount) &&
            find(library, "jack_midi_event_get", j->midiEvent);
        if (!complete)
            return nullptr;
        j->setErrorFunction(jackSays);
        j->setInfoFunction(jackInforms);
        return j;
    }();
    return jack.get();
}

// A client opened only to look at the server (never activated), closed when it goes.
class Probe
{
public:
    explicit Probe(const Jack& j) : jack(j)
    {
        probing = true;
        client = jack.clientOpen("Zendrel-probe", JackNoStartServer, &status);
        probing = false;
    }
    ~Probe()
    {
        if (client != nullptr)
            jack.clientClose(client);
    }
    const Jack& jack;
    jack_status_t status{};
    jack_client_t* client = nullptr;
};

// Every port the pattern-less query returns matching `flags`, as names; libjack's list freed.
juce::StringArray portsOf(const Jack& jack, jack_client_t* client, unsigned long flags)
{
    juce::StringArray names;
    if (const char** ports = jack.getPorts(client, nullptr, JACK_DEFAULT_AUDIO_TYPE, flags))
    {
        for (auto** p = ports; *p != nullptr; ++p)
            names.add(zendl::stringFromOutside(*p)); // a name is another program's bytes
        jack.free(ports);
    }
    return names;
}

juce::String clientOf(const juce::String& port)
{
    return port.upToFirstOccurrenceOf(":", false, false);
}

class JackDevice final : public juce::AudioIODevice
{
public:
    JackDevice(const Jack& j, const juce::String& destination, juce::MidiMessageCollector& midiTarget) :
        juce::AudioIODevice(destination, "JACK"), jack(j), midi(midiTarget)
    {
        jack_status_t status{};
        client = jack.clientOpen(jackClientName, JackNoStartServer, &status);
        if (client == nullptr)
        {
            lastError = "cannot open a JACK client (is a JACK server running?)";
            return;
        }
        for (const auto& port : jackOutputPorts)
            outputs.add(jack.portRegister(client, port.toRawUTF8(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0));
        midiInput = jack.portRegister(client, jackMidiPort, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        if (outputs.contains(nullptr) || midiInput == nullptr)
            lastError = "JACK refused the client's ports";
    }

    ~JackDevice() override
    {
        close();
        if (client != nullptr && !serverGone)
            jack.clientClose(client);
    }

    juce::StringArray getOutputChannelNames() override { return jackOutputPorts; }
    juce::StringArray getInputChannelNames() override { return {}; }

    // JACK sets both for every client; a device offers exactly the server's.
    juce::Array<double> getAvailableSampleRates() override
    {
        if (client == nullptr)
            return {};
        return { (double) jack.sampleRate(client) };
    }
    juce::Array<int> getAvailableBufferSizes() override
    {
        if (client == nullptr)
            return {};
        return { (int) jack.bufferSize(client) };
    }
    int getDefaultBufferSize() override { return getCurrentBufferSizeSamples(); }
    int getCurrentBufferSizeSamples() override { return client != nullptr ? (int) jack.bufferSize(client) : 0; }
    double getCurrentSampleRate() override { return client != nullptr ? (double) jack.sampleRate(client) : 0.0; }
    int getCurrentBitDepth() override { return 32; }

    juce::String open(const juce::BigInteger&, const juce::BigInteger& outputChannels, double, int) override
    {
        close();
        if (client == nullptr || lastError.isNotEmpty())
            return lastError.isNotEmpty() ? lastError : juce::String("no JACK client");

        active.clear();
        for (int i = 0; i < outputs.size(); ++i)
            active.setBit(i, outputChannels[i]);
        jack.setProcess(client, processCallback, this);
        jack.setXrun(client, xrunCallback, this);
        jack.onShutdown(client, shutdownCallback, this);
        if (jack.activate(client) != 0)
            return lastError = "JACK would not activate the client";
        isActive = true;
        connectOutputs();
        return {};
    }

    void close() override
    {
        stop();
        if (isActive && !serverGone)
            jack.deactivate(client);
        isActive = false;
    }

    bool isOpen() override { return isActive; }

    void start(juce::AudioIODeviceCallback* newCallback) override
    {
        if (!isActive || newCallback == callback)
            return;
        if (newCallback != nullptr)
            newCallback->audioDeviceAboutToStart(this);
        auto* old = callback;
        {
            const juce::ScopedLock lock(callbackLock);
            callback = newCallback;
        }
        if (old != nullptr)
            old->audioDeviceStopped();
    }

    void stop() override { start(nullptr); }
    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return lastError; }
    juce::BigInteger getActiveOutputChannels() const override { return active; }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getXRunCount() const noexcept override { return xruns.load(); }

    int getOutputLatencyInSamples() override
    {
        jack_nframes_t most = 0;
        for (auto* port : outputs)
        {
            if (port == nullptr)
                continue;
            jack_latency_range_t range{};
            jack.latencyRange(port, JackPlaybackLatency, &range);
            most = std::max(most, range.max);
        }
        return (int) most;
    }
    int getInputLatencyInSamples() override { return 0; }

private:
    // Message thread, on opening: each output to the destination's input ports in order, the way
    // JACK programs meet a sound card ("system:playback_1", "_2").
    void connectOutputs()
    {
        if (getName() == JackDeviceType::notConnected)
            return;
        juce::StringArray targets;
        for (const auto& port : portsOf(jack, client, JackPortIsInput))
            if (clientOf(port) == getName())
                targets.add(port);
        for (int i = 0; i < outputs.size() && i < targets.size(); ++i)
            if (active[i] && jack.connect(client, jack.portName(outputs[i]), targets[i].toRawUTF8()) != 0)
                std::fprintf(stderr, "zendrel: cannot connect %s to %s\n", jack.portName(outputs[i]),
                             targets[i].toRawUTF8());
    }

    // JACK's process thread. The MIDI of the cycle goes to the collector stamped so that, taken by the
    // player a moment later in this same cycle, each event lands at its own frame of the block.
    void process(jack_nframes_t frames)
    {
        const double rate = (double) jack.sampleRate(client);
        const double nowSeconds = juce::Time::getMillisecondCounterHiRes() * 0.001;
        void* midiBuffer = jack.portBuffer(midiInput, frames);
        const auto events = jack.midiEventCount(midiBuffer);
        for (jack_nframes_t i = 0; i < events; ++i)
        {
            jack_midi_event_t event;
            if (jack.midiEvent(&event, midiBuffer, i) != 0)
                continue;
            // Short messages only: the instrument reads nothing else, and a system-exclusive message
            // would take the heap on this thread.
            if (event.size == 0 || event.size > 3 || event.buffer[0] < 0x80 || event.buffer[0] == 0xf0)
                continue;
            const double stamp = nowSeconds + ((double) event.time - (double) frames) / rate;
            midi.addMessageToQueue(juce::MidiMessage(event.buffer, (int) event.size, stamp));
        }

        float* channels[2] = {};
        int used = 0;
        for (int i = 0; i < outputs.size(); ++i)
        {
            auto* samples = static_cast<float*>(jack.portBuffer(outputs[i], frames));
            if (active[i])
                channels[used++] = samples;
            else
                juce::FloatVectorOperations::clear(samples, (int) frames);
        }
        const juce::ScopedLock lock(callbackLock);
        if (callback != nullptr && used > 0)
            callback->audioDeviceIOCallbackWithContext(nullptr, 0, channels, used, (int) frames, {});
        else
            for (int i = 0; i < used; ++i)
                juce::FloatVectorOperations::clear(channels[i], (int) frames);
    }

    static int processCallback(jack_nframes_t frames, void* device)
    {
        static_cast<JackDevice*>(device)->process(frames);
        return 0;
    }

    static int xrunCallback(void* device)
    {
        ++static_cast<JackDevice*>(device)->xruns;
        return 0;
    }

    // The server stopped or threw the client out. The client is dead; the window stays, silent, until
    // the musician chooses a device again.
    static void shutdownCallback(void* device)
    {
        auto* self = static_cast<JackDevice*>(device);
        self->serverGone = true;
        std::fprintf(stderr, "zendrel: the JACK server has gone; choose a device under Options\n");
    }

    const Jack& jack;
    juce::MidiMessageCollector& midi;

    // Message thread (set up before activation, read by the process thread afterwards).
    jack_client_t* client = nullptr;
    juce::Array<jack_port_t*> outputs;
    jack_port_t* midiInput = nullptr;
    juce::BigInteger active;
    bool isActive = false;
    juce::String lastError;

    // Shared: the callback swapped under the lock the process thread holds while calling it (as
    // JUCE's own devices do); counters and the server's fate as atomics.
    juce::CriticalSection callbackLock;
    juce::AudioIODeviceCallback* callback = nullptr;
    std::atomic<int> xruns{ 0 };
    std::atomic<bool> serverGone{ false };
};

} // namespace

juce::String jackServerProblem()
{
    const auto* jack = Jack::get();
    if (jack == nullptr)
        return "JACK is not installed here (libjack.so.0 was not found)";
    Probe probe(*jack);
    if (probe.client == nullptr)
        return "no JACK server is running (start one, e.g. with qjackctl or jackd, then try again)";
    return {};
}

JackDeviceType::JackDeviceType(juce::MidiMessageCollector& midiTarget) :
    juce::AudioIODeviceType("JACK"), midi(midiTarget)
{
}

void JackDeviceType::scanForDevices()
{
    destinations.clear();
    const auto* jack = Jack::get();
    if (jack == nullptr)
        return;
    Probe probe(*jack);
    if (probe.client == nullptr)
        return;
    // The sound card first: it is what a musician means by "the outputs".
    for (const auto& port : portsOf(*jack, probe.client, JackPortIsInput | JackPortIsPhysical))
        destinations.addIfNotAlreadyThere(clientOf(port));
    for (const auto& port : portsOf(*jack, probe.client, JackPortIsInput))
        destinations.addIfNotAlreadyThere(clientOf(port));
    destinations.add(notConnected);
}

juce::StringArray JackDeviceType::getDeviceNames(bool wantInputNames) const
{
    return wantInputNames ? juce::StringArray() : destinations;
}

int JackDeviceType::getDefaultDeviceIndex(bool) const
{
    return 0;
}

int JackDeviceType::getIndexOfDevice(juce::AudioIODevice* device, bool asInput) const
{
    if (device == nullptr || asInput)
        return -1;
    return destinations.indexOf(device->getName());
}

juce::AudioIODevice* JackDeviceType::createDevice(const juce::String& outputDeviceName, const juce::String&)
{
    const auto* jack = Jack::get();
    if (jack == nullptr || !destinations.contains(outputDeviceName))
        return nullptr;
    return new JackDevice(*jack, outputDeviceName, midi);
}

} // namespace zendl::standalone
