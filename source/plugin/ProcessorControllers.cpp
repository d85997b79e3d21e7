// MIDI controllers: a bound controller's value on the audio thread, its hand-over to the host on the
// message thread, MIDI learn, and the user's controller settings file.

#include "PluginProcessor.h"

#include "presets/PresetLibrary.h"

#include <cstring>

namespace
{
constexpr int handOverHz = 30;
// Learning and the file check, when no window serves them.
constexpr int messageTickMs = 250;
// The window has stopped serving the hand-over when it has not called for this long.
constexpr double windowStoppedMs = 200.0;
// A controller's gesture ends when it has not moved for this long: a host records one automation
// pass per turn of the knob, not one per message.
constexpr double gestureIdleMs = 200.0;
// How often an instance looks whether another one changed the settings file.
constexpr double fileCheckMs = 1000.0;
// How long a change of the bindings waits for another instance's change of the file.
constexpr int fileLockTimeoutMs = 2000;

double clockMs() noexcept
{
    return juce::Time::getMillisecondCounterHiRes();
}
} // namespace

class ZendlProcessor::MessageClock final : public juce::Timer
{
public:
    explicit MessageClock(ZendlProcessor& owner) : processor(&owner) {}

    // Any thread. When it returns no tick is under way and none will reach the processor.
    void cutLoose()
    {
        stopTimer();
        const std::lock_guard<std::mutex> guard(lock);
        processor = nullptr;
    }

private:
    void timerCallback() override
    {
        const std::lock_guard<std::mutex> guard(lock);
        if (processor != nullptr)
            processor->messageTick();
    }

    std::mutex lock;
    ZendlProcessor* processor; // guarded by lock
};

//==============================================================================
// Audio thread.

void ZendlProcessor::applyController(int controller, int value) noexcept
{
    if (controller < 0 || controller >= zendl::ControllerMap::numControllers || value < 0 || value > 127)
        return;
    lastController.store(controller, std::memory_order_relaxed);
    controllersSeen.fetch_add(1, std::memory_order_release);

    const int p = controllerMap.parameterFor(controller);
    if (p < 0 || p >= zendl::numControls)
        return;
    const auto idx = (size_t) p;
    const auto* parameter = parameterObjects[idx];
    const float plain = zendl::ControllerMap::plainValue(p, value, [parameter](float normalised)
                                                         { return parameter->convertFrom0to1(normalised); });
    if (++controllerCount == 0)
        controllerCount = 1; // 0 means "no override"
    controllerOverrides[idx] = plain;
    overrideSerials[idx] = controllerCount;
    controllerValues[idx].store(plain, std::memory_order_relaxed);
    controllerSerials[idx].store(controllerCount, std::memory_order_release);
    controllersMoved.store(true, std::memory_order_release);

    // From this sample on, as a knob turned here would.
    currentValues[idx] = plain;
    updateParameters(false);
}

void ZendlProcessor::applyControllerOverrides() noexcept
{
    if (controllerOverridesCancelled.exchange(false, std::memory_order_acq_rel))
        overrideSerials.fill(0);
    for (size_t i = 0; i < overrideSerials.size(); ++i)
    {
        if (overrideSerials[i] == 0)
            continue;
        const bool handed = handedSerials[i].load(std::memory_order_acquire) == overrideSerials[i];
        if (!handed || currentValues[i] == handedValues[i].load(std::memory_order_relaxed))
            currentValues[i] = controllerOverrides[i];
        else
            overrideSerials[i] = 0; // the host, the window or a load moved it since
    }
}

//==============================================================================
// Message thread.

juce::File ZendlProcessor::defaultControllerFile()
{
    return PresetLibrary::defaultFile().getSiblingFile("Controllers.xml");
}

void ZendlProcessor::startControllers()
{
    for (auto* parameter : parameterObjects)
        parameter->addListener(this);
    controllerFile = defaultControllerFile();
    readControllerFile(true);
    messageClock = std::make_shared<MessageClock>(*this);
    messageClock->startTimer(messageTickMs);
    if (wrapperType != wrapperType_Undefined)
        startHandOverThread();
}

void ZendlProcessor::startHandOverThread()
{
    if (!handOverThread.joinable())
        handOverThread = std::thread([this] { runHandOver(); });
}

// First the thread and the clock, waiting for any hand-over or tick under way; then a gesture still
// open is closed, so the host never keeps one that no end follows.
void ZendlProcessor::stopControllers()
{
    if (handOverThread.joinable())
    {
        {
            const std::lock_guard<std::mutex> guard(handOverWakeLock);
            handOverStop = true;
        }
        handOverWake.notify_all();
        handOverThread.join();
    }

    messageClock->cutLoose();
    // JUCE's timer thread may hold the clock for a moment after taking it off its list, so it goes on
    // the message thread, after any tick already queued there.
    auto* messages = juce::MessageManager::getInstanceWithoutCreating();
    if (messages != nullptr && !messages->isThisTheMessageThread())
        juce::MessageManager::callAsync([clock = std::move(messageClock)] {});
    messageClock.reset();

    endOpenGestures();
    for (auto* parameter : parameterObjects)
        parameter->removeListener(this);
}

bool ZendlProcessor::windowServing(double now) const noexcept
{
    const double served = windowServedMs.load();
    return now - served < windowStoppedMs && now >= served;
}

void ZendlProcessor::runHandOver()
{
    std::unique_lock<std::mutex> wake(handOverWakeLock);
    while (!handOverWake.wait_for(wake, std::chrono::milliseconds(1000 / handOverHz), [this] { return handOverStop; }))
    {
        wake.unlock();
        const double now = clockMs();
        if (!windowServing(now))
        {
            const std::lock_guard<std::mutex> guard(handOverLock);
            handToHost(now);
        }
        wake.lock();
    }
}

void ZendlProcessor::messageTick()
{
    const double now = clockMs();
    if (windowServing(now))
        return;
    // Without a hand-over thread of its own (an instance made directly), the message thread hands over.
    if (!handOverThread.joinable())
    {
        const std::lock_guard<std::mutex> guard(handOverLock);
        handToHost(now);
    }
    serviceMessageThread(now);
}

// Reads the file when its content differs from what this instance last read or wrote. A missing
// file is the default map; one that cannot be read (too large, not readable, damaged) gives the
// default map too, and the display says so once. Such a file is read again only when it changed
// (its size or its time): reading it at every check would announce it again and again, hide the
// learning prompt, and wipe a binding this instance keeps but could not save.
bool ZendlProcessor::readControllerFile(bool announceDamage)
{
    if (!controllerFile.existsAsFile())
    {
        if (!controllerFileRead || controllerFileFound)
            controllerMap.reset();
        controllerFileRead = true;
        controllerFileFound = false;
        controllerFileBroken = false;
        controllerFileBytes.reset();
        return true;
    }

    const auto size = controllerFile.getSize();
    const auto time = controllerFile.getLastModificationTime();
    if (controllerFileBroken && size == brokenFileSize && time == brokenFileTime)
        return false;

    juce::MemoryBlock bytes;
    const bool readable = zendl::readFileAtMost(controllerFile, (juce::int64) zendl::ControllerMap::maxFileBytes, bytes);
    if (controllerFileRead && controllerFileFound && !controllerFileBroken && readable && bytes == controllerFileBytes)
        return true;
    controllerFileRead = true;
    controllerFileFound = true;
    controllerFileBytes = bytes;

    zendl::ControllerMap::Table table{};
    if (readable && zendl::ControllerMap::parse(bytes.getData(), bytes.getSize(), table))
    {
        controllerMap.assign(table);
        controllerFileBroken = false;
        return true;
    }
    controllerMap.reset();
    controllerFileBroken = true;
    brokenFileSize = size;
    brokenFileTime = time;
    if (announceDamage)
        tellController(ControllerNews::fileDamaged);
    return false;
}

void ZendlProcessor::saveControllers()
{
    const auto text = controllerMap.toText();
    const auto* utf8 = text.toRawUTF8();
    const auto size = std::strlen(utf8);
    if (controllerFile.getParentDirectory().createDirectory() && zendl::replaceFileContent(controllerFile, utf8, size))
    {
        controllerFileBytes = juce::MemoryBlock(utf8, size);
        controllerFileFound = true;
        controllerFileRead = true;
        controllerFileBroken = false;
        return;
    }
    tellController(ControllerNews::notSaved);
}

void ZendlProcessor::tellController(ControllerNews::Kind kind, int controller, int parameter)
{
    controllerNews.serial += 1;
    controllerNews.kind = kind;
    controllerNews.controller = controller;
    controllerNews.parameter = parameter;
}

void ZendlProcessor::startLearning()
{
    learning = true;
    learnedParameter = -1;
    learnedController = -1;
    touchedThisTick = -1;
    controllersSeenAtArm = controllersSeen.load(std::memory_order_acquire);
    tellController(ControllerNews::learning);
}

void ZendlProcessor::cancelLearning()
{
    if (!learning)
        return;
    learning = false;
    tellController(ControllerNews::cancelled);
}

// A change of the bindings reads the file, changes it and writes it under a lock every instance on the
// machine takes for it, so two changes made at once both survive.
zendl::FileTransactionLock ZendlProcessor::lockControllerFile() const
{
    return { "ZENDL-controllers-" + juce::String::toHexString(controllerFile.getFullPathName().hashCode64()),
             fileLockTimeoutMs };
}

bool ZendlProcessor::forgetController(int controller)
{
    const auto lock = lockControllerFile();
    readControllerFile(true); // another instance's change of the last second is kept
    const int parameter = controllerMap.parameterFor(controller);
    if (!controllerMap.forget(controller))
        return false;
    tellController(ControllerNews::forgotten, controller, parameter);
    saveControllers();
    return true;
}

void ZendlProcessor::resetControllers()
{
    const auto lock = lockControllerFile();
    controllerMap.reset();
    tellController(ControllerNews::reset);
    saveControllers();
}

void ZendlProcessor::parameterGestureChanged(int parameterIndex, bool gestureIsStarting)
{
    // Learning listens to the controls a person touches, in the window, on the message thread; the
    // hand-over's own gestures (from its thread, or the window's hand-over) are none of them.
    if (!juce::MessageManager::existsAndIsCurrentThread() || !learning || !gestureIsStarting || handingToHost.load())
        return;
    for (int p = 0; p < zendl::numControls; ++p)
        if (parameterObjects[(size_t) p]->getParameterIndex() == parameterIndex)
        {
            // Several controls at once (INIT PATCH sets every one) are no control touched.
            touchedThisTick = touchedThisTick == -1 || touchedThisTick == p ? p : -2;
            return;
        }
}

// A load replaces whatever controllers moved before it: nothing still waiting reaches the host, and
// the audio thread drops its overrides at its next block, where the load takes effect too.
void ZendlProcessor::cancelControllerValues()
{
    const std::lock_guard<std::mutex> guard(handOverLock);
    for (size_t i = 0; i < controllerSerials.size(); ++i)
        handedSerials[i].store(controllerSerials[i].load(std::memory_order_acquire), std::memory_order_release);
    controllerOverridesCancelled.store(true, std::memory_order_release);
}

void ZendlProcessor::serviceControllersForWindow(double now)
{
    windowServedMs.store(clockMs());
    serviceControllers(now);
}

void ZendlProcessor::windowStoppedServing()
{
    windowServedMs.store(-1.0e9);
    endOpenGestures();
}

void ZendlProcessor::endOpenGestures()
{
    const std::lock_guard<std::mutex> guard(handOverLock);
    for (size_t i = 0; i < gestureOpen.size(); ++i)
        if (gestureOpen[i])
        {
            gestureOpen[i] = false;
            parameterObjects[i]->endChangeGesture();
        }
}

void ZendlProcessor::serviceControllers(double now)
{
    {
        const std::lock_guard<std::mutex> guard(handOverLock);
        handToHost(now);
    }
    serviceMessageThread(now);
}

void ZendlProcessor::serviceMessageThread(double now)
{
    if (learning)
    {
        bool news = false;
        if (touchedThisTick >= 0 && touchedThisTick != learnedParameter)
        {
            learnedParameter = touchedThisTick;
            news = true;
        }
        touchedThisTick = -1;

        const auto seen = controllersSeen.load(std::memory_order_acquire);
        if (seen != controllersSeenAtArm)
        {
            controllersSeenAtArm = seen;
            const int controller = lastController.load(std::memory_order_relaxed);
            if (!zendl::ControllerMap::isBindable(controller))
                tellController(ControllerNews::reserved, controller);
            else if (controller != learnedController)
            {
                learnedController = controller;
                news = true;
            }
        }

        if (learnedController >= 0 && learnedParameter >= 0)
            finishLearning();
        else if (news)
            tellController(ControllerNews::learning, learnedController, learnedParameter);
    }

    if (now - lastFileCheckMs >= fileCheckMs || now < lastFileCheckMs)
    {
        lastFileCheckMs = now;
        readControllerFile(true);
    }
}

void ZendlProcessor::finishLearning()
{
    learning = false;
    const auto lock = lockControllerFile();
    readControllerFile(true);
    controllerMap.bind(learnedController, learnedParameter);
    tellController(ControllerNews::learned, learnedController, learnedParameter);
    saveControllers();
}

void ZendlProcessor::handToHost(double nowMs)
{
    if (controllersMoved.exchange(false, std::memory_order_acq_rel))
        for (size_t i = 0; i < controllerSerials.size(); ++i)
        {
            const auto serial = controllerSerials[i].load(std::memory_order_acquire);
            if (serial == 0 || serial == handedSerials[i].load(std::memory_order_relaxed))
                continue;
            auto* parameter = parameterObjects[i];
            const float value = controllerValues[i].load(std::memory_order_relaxed);
            handingToHost = true;
            if (!gestureOpen[i])
                parameter->beginChangeGesture();
            gestureOpen[i] = true;
            parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
            handingToHost = false;
            lastMoveMs[i] = nowMs;
            handedValues[i].store(rawValues[i]->load(std::memory_order_relaxed), std::memory_order_relaxed);
            handedSerials[i].store(serial, std::memory_order_release);
        }

    for (size_t i = 0; i < gestureOpen.size(); ++i)
        if (gestureOpen[i] && (nowMs - lastMoveMs[i] >= gestureIdleMs || nowMs < lastMoveMs[i]))
        {
            gestureOpen[i] = false;
            parameterObjects[i]->endChangeGesture();
        }
}
