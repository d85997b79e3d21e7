#pragma once

#include "parameters/Parameters.h"
#include "performance/ControllerOverrides.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace zendl
{

// Gives the values controllers moved on the audio thread to the host, each inside a gesture, and
// gives back to the audio thread what the host made of them (ControllerOverrides). A host records one
// automation pass per turn of a knob: a gesture ends when its controller has rested for 200 ms.
//
// Who hands over, one at a time under `handOverLock`:
// - an open window, on its display refreshes (serviceControllersForWindow), on the thread the host runs
//   the window on, where a VST3 host expects its edits;
// - otherwise a thread of the instance's own at 30 Hz, never JUCE's message thread, which in a VST3
//   without a window or in an LV2 is a thread of JUCE's inside the plug-in: from there JUCE hands a
//   change to a VST3 host with the next audio block's output parameter changes, the way the format
//   carries changes a plug-in makes itself, and to an LV2 host on its output port. Started with the
//   instance inside a plug-in format; tests and tools that drive serviceControllers themselves start
//   it when they want it. Without it, the message clock's tick hands over.
//
// The message thread's own work (learning and the settings file, given to start) runs on the window's
// refreshes too, and otherwise on the message clock, a JUCE timer every 250 ms.
//
// How the times add up: the window counts as serving while its last call is less than 200 ms old. When
// it stops calling without saying so (hidden, or never shown), the hand-over thread takes the
// hand-over up again within 200 ms plus a thirtieth of a second, and the clock takes the message
// thread's work up at its next tick after those 200 ms, which can be another 250 ms: up to about
// 450 ms after the window's last call. A window that goes away says so (windowStoppedServing), and
// both take over at their next wake-up.
class HostHandOver
{
public:
    using Parameters = std::array<juce::RangedAudioParameter*, numControls>;
    using RawValues = std::array<std::atomic<float>*, numControls>;

    explicit HostHandOver(ControllerOverrides& controllers) noexcept;
    // Stops, if the owner has not (see stop).
    ~HostHandOver();

    // ---- message thread, once, at the instance's construction ----
    // The instance's parameters in row order and their raw values, and the message thread's own work
    // at a time in milliseconds; starts the message clock.
    void start(const Parameters& parameters, const RawValues& rawValues, std::function<void(double nowMs)> messageWork);
    void startHandOverThread();

    // ---- any thread, once, at the instance's deletion, before the parameters go ----
    // Joins the hand-over thread and cuts the clock loose, each waiting for a hand-over or tick under way;
    // then a gesture still open is closed, so the host never keeps one that no end follows. Nothing of
    // this object runs after it returns.
    void stop();

    // ---- the message thread or the window's thread ----
    // Hands moved controllers to the host, ends gestures at rest and runs the message thread's own work,
    // at the time given in milliseconds.
    void serviceControllers(double nowMs);
    // The same, called by an open window on its own display refreshes. While the window keeps calling,
    // the hand-over thread and the clock stand by (see above for how long they wait once it stops).
    void serviceControllersForWindow(double nowMs);
    // The window going away, on the thread it was served on: the gestures its hand-over began end there
    // too (a VST3 host takes their ends from that thread only), and the instance's own hand-over takes
    // over at once.
    void windowStoppedServing();
    // A patch load or INIT PATCH: what controllers moved before it never reaches the host, and the audio
    // thread drops its overrides at its next block (ControllerOverrides::cancel).
    void cancelControllerValues();

    // ---- any thread ----
    // True while a hand-over gives a value to the host: the gestures it begins are no control a person
    // touched.
    bool handingToHost() const noexcept { return handing.load(); }

private:
    class MessageClock;

    bool windowServing(double nowMs) const noexcept;
    void runHandOver();
    void messageTick();
    void endOpenGestures();
    void handToHost(double nowMs); // under handOverLock

    ControllerOverrides& controllers;

    // ---- fixed at start ----
    Parameters parameterObjects{};
    RawValues rawValues{};
    std::function<void(double)> messageThreadWork;

    // ---- the hand-over: the window's thread or the hand-over thread, one at a time under handOverLock,
    // which also guards the gestures' bookkeeping ----
    std::mutex handOverLock;
    std::array<bool, numControls> gestureOpen{};
    std::array<double, numControls> lastMoveMs{};

    // ---- any thread: atomics ----
    std::atomic<bool> handing{ false };           // our own gestures are not a control touched
    std::atomic<double> windowServedMs{ -1.0e9 }; // when the window last called serviceControllersForWindow

    // ---- the hand-over thread and its wake-up, joined before anything it reads goes ----
    std::thread handOverThread;
    std::mutex handOverWakeLock;
    std::condition_variable handOverWake;
    bool handOverStop = false; // guarded by handOverWakeLock

    // ---- the message clock: made and started on the message thread, cut loose by stop ----
    // The message thread may be a thread of JUCE's own while the host deletes the instance on another.
    // The clock lives apart from this object, is cut loose (waiting for a tick under way) before anything
    // it calls goes, and is deleted on the message thread, so no tick can outlive the instance.
    std::shared_ptr<MessageClock> messageClock;

    JUCE_DECLARE_NON_COPYABLE(HostHandOver)
};

} // namespace zendl
