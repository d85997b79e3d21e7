#pragma once

#include "parameters/Parameters.h"
#include "performance/ControllerOverrides.h"
#include "plugin/HostHandOver.h"
#include "presets/PresetLibrary.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>

namespace zendl
{

// What the window's display should say about controllers; a new serial is a new message.
struct ControllerNews
{
    enum Kind
    {
        none,
        learning,     // armed, waiting for a control and a controller
        learned,      // `controller` now moves `parameter`
        reserved,     // `controller` keeps its own meaning and cannot be learned
        cancelled,
        forgotten,    // `controller` moves nothing any more
        reset,        // the default map is back
        fileDamaged,  // the settings file could not be read: the default map is in use
        notSaved      // the change holds in this instance but could not be written
    };
    std::uint32_t serial = 0;
    Kind kind = none;
    int controller = -1;
    int parameter = -1;
};

// MIDI learn and the user's controller settings, on the message thread.
//
// Learning binds the next control a person touches (a parameter gesture begun on the message thread,
// not one of the hand-over's own) to the next controller the audio thread meets, in either order.
//
// The bindings live in "Controllers.xml" beside the preset library's file, shared by every instance on
// the machine: read when this object is made (a missing file is the default map), compared once a
// second so another instance's change reaches this one, and changed by reading, changing and writing
// it under a lock every instance takes for it, so two changes made at once both survive.
class ControllerLearning final : private juce::AudioProcessorParameter::Listener
{
public:
    static juce::File defaultFile();

    // Reads the settings file into the controllers' map.
    ControllerLearning(ControllerOverrides& controllers, const HostHandOver& handOver);
    ~ControllerLearning() override;

    // ---- message thread ----
    // Hears the gestures of the instance's parameters (in row order) until stopListening, which the
    // owner calls before the parameters go.
    void listenTo(const HostHandOver::Parameters& parameters);
    void stopListening();

    void startLearning();
    void cancelLearning();
    bool isLearning() const noexcept { return learning; }
    bool forgetController(int controller);
    void resetControllers();
    // Completes learning and notices another instance's change of the file, at the time given in
    // milliseconds: the hand-over runs it on the window's refreshes or on its message clock.
    void service(double nowMs);

    const ControllerNews& news() const noexcept { return latestNews; }
    // True while the settings file could not be read: the default map is in use until a good file is
    // read or written. The edit menu says so for as long as it lasts.
    bool fileDamaged() const noexcept { return fileBroken; }

private:
    void parameterValueChanged(int, float) override {}
    void parameterGestureChanged(int parameterIndex, bool gestureIsStarting) override;

    void finishLearning();
    FileTransactionLock lockFile() const;
    bool readFile(bool announceDamage);
    void saveFile();
    void tell(ControllerNews::Kind kind, int controller = -1, int parameter = -1);

    // ---- fixed at construction ----
    ControllerOverrides& controllers;
    const HostHandOver& handOver;
    const juce::File file;

    // ---- message thread only ----
    HostHandOver::Parameters parameterObjects{};
    bool listening = false;
    ControllerNews latestNews;

    juce::MemoryBlock fileBytes; // as last read or written; another instance's write differs
    bool fileRead = false;
    bool fileFound = false;  // the file existed at the last read or write
    bool fileBroken = false; // it could not be read: too large, unreadable or damaged
    // What the file was when it could not be read (size and time of its last change): it is read again,
    // and reported again, only once it changed.
    juce::int64 brokenFileSize = -1;
    juce::Time brokenFileTime;
    double lastFileCheckMs = 0.0;

    bool learning = false;
    std::uint32_t controllersSeenAtArm = 0;
    int learnedParameter = -1;
    int learnedController = -1;
    int touchedThisTick = -1; // the control touched since the last tick, -2 for several

    JUCE_DECLARE_NON_COPYABLE(ControllerLearning)
};

} // namespace zendl
