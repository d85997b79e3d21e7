// MIDI controllers: a bound controller's value on the audio thread, its hand-over to the host on the
// message thread, MIDI learn, and the user's controller settings file.

#include "PluginProcessor.h"

#include "presets/PresetLibrary.h"

#include <cstring>

namespace
{
constexpr int handOverHz = 30;
// While an open window serves the controllers, the timer only watches that it still does.
constexpr int watchWindowMs = 250;
constexpr double windowStoppedMs = 200.0;
// A controller's gesture ends when it has not moved for this long: a host records one automation
// pass per turn of the knob, not one per message.
constexpr double gestureIdleMs = 200.0;
// How often an instance looks whether another one changed the settings file.
constexpr double fileCheckMs = 1000.0;
} // namespace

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
    startTimerHz(handOverHz);
}

// Before anything the timer reads goes; a gesture still open is closed, so the host never keeps
// one that no end follows.
void ZendlProcessor::stopControllers()
{
    stopTimer();
    for (size_t i = 0; i < gestureOpen.size(); ++i)
        if (gestureOpen[i])
        {
            gestureOpen[i] = false;
            parameterObjects[i]->endChangeGesture();
        }
    for (auto* parameter : parameterObjects)
        parameter->removeListener(this);
}

// Reads the file when its content differs from what this instance last read or wrote. A missing
// file is the default map; a damaged one gives the default map too, and the display says so once.
bool ZendlProcessor::readControllerFile(bool announceDamage)
{
    if (!controllerFile.existsAsFile())
    {
        if (!controllerFileRead || controllerFileFound)
            controllerMap.reset();
        controllerFileRead = true;
        controllerFileFound = false;
        controllerFileBytes.reset();
        return true;
    }

    juce::MemoryBlock bytes;
    const bool readable = zendl::readFileAtMost(controllerFile, (juce::int64) zendl::ControllerMap::maxFileBytes, bytes);
    if (controllerFileRead && controllerFileFound && readable && bytes == controllerFileBytes)
        return true;
    controllerFileRead = true;
    controllerFileFound = true;
    controllerFileBytes = bytes;

    zendl::ControllerMap::Table table{};
    if (readable && zendl::ControllerMap::parse(bytes.getData(), bytes.getSize(), table))
    {
        controllerMap.assign(table);
        return true;
    }
    controllerMap.reset();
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

bool ZendlProcessor::forgetController(int controller)
{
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
    controllerMap.reset();
    tellController(ControllerNews::reset);
    saveControllers();
}

void ZendlProcessor::parameterGestureChanged(int parameterIndex, bool gestureIsStarting)
{
    if (!learning || !gestureIsStarting || handingToHost)
        return;
    for (int p = 0; p < zendl::numControls; ++p)
        if (parameterObjects[(size_t) p]->getParameterIndex() == parameterIndex)
        {
            // Several controls at once (INIT PATCH sets every one) are no control touched.
            touchedThisTick = touchedThisTick == -1 || touchedThisTick == p ? p : -2;
            return;
        }
}

void ZendlProcessor::timerCallback()
{
    const auto nowMs = juce::Time::getMillisecondCounterHiRes();
    if (nowMs - windowServedMs < windowStoppedMs && nowMs >= windowServedMs)
        return;
    if (getTimerInterval() != 1000 / handOverHz)
        startTimerHz(handOverHz);
    serviceControllers(nowMs);
}

void ZendlProcessor::serviceControllersForWindow(double nowMs)
{
    windowServedMs = juce::Time::getMillisecondCounterHiRes();
    if (getTimerInterval() != watchWindowMs)
        startTimer(watchWindowMs);
    serviceControllers(nowMs);
}

void ZendlProcessor::serviceControllers(double nowMs)
{
    handToHost(nowMs);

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

    if (nowMs - lastFileCheckMs >= fileCheckMs || nowMs < lastFileCheckMs)
    {
        lastFileCheckMs = nowMs;
        readControllerFile(true);
    }
}

void ZendlProcessor::finishLearning()
{
    learning = false;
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
