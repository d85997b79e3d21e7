#include "ControllerLearning.h"

#include "plugin/ControllerFile.h"

#include <cstring>

namespace zendl
{

namespace
{
// How often an instance looks whether another one changed the settings file.
constexpr double fileCheckMs = 1000.0;
// How long a change of the bindings waits for another instance's change of the file.
constexpr int fileLockTimeoutMs = 2000;
} // namespace

juce::File ControllerLearning::defaultFile()
{
    return PresetLibrary::defaultFile().getSiblingFile("Controllers.xml");
}

ControllerLearning::ControllerLearning(ControllerOverrides& overrides, const HostHandOver& hostHandOver)
    : controllers(overrides), handOver(hostHandOver), file(defaultFile())
{
    readFile(true);
}

ControllerLearning::~ControllerLearning()
{
    stopListening();
}

void ControllerLearning::listenTo(const HostHandOver::Parameters& parameters)
{
    stopListening();
    parameterObjects = parameters;
    for (auto* parameter : parameterObjects)
        parameter->addListener(this);
    listening = true;
}

void ControllerLearning::stopListening()
{
    if (!listening)
        return;
    listening = false;
    for (auto* parameter : parameterObjects)
        parameter->removeListener(this);
}

// Reads the file when its content differs from what this instance last read or wrote. A missing
// file is the default map; one that cannot be read (too large, not readable, damaged) gives the
// default map too, and the display says so once. Such a file is read again only when it changed
// (its size or its time): reading it at every check would announce it again and again, hide the
// learning prompt, and wipe a binding this instance keeps but could not save.
bool ControllerLearning::readFile(bool announceDamage)
{
    auto& map = controllers.map;
    if (!file.existsAsFile())
    {
        if (!fileRead || fileFound)
            map.reset();
        fileRead = true;
        fileFound = false;
        fileBroken = false;
        fileBytes.reset();
        return true;
    }

    const auto size = file.getSize();
    const auto time = file.getLastModificationTime();
    if (fileBroken && size == brokenFileSize && time == brokenFileTime)
        return false;

    juce::MemoryBlock bytes;
    const bool readable = readFileAtMost(file, (juce::int64) ControllerFile::maxBytes, bytes);
    if (fileRead && fileFound && !fileBroken && readable && bytes == fileBytes)
        return true;
    fileRead = true;
    fileFound = true;
    fileBytes = bytes;

    ControllerMap::Table table{};
    if (readable && ControllerFile::parse(bytes.getData(), bytes.getSize(), table))
    {
        map.assign(table);
        fileBroken = false;
        return true;
    }
    map.reset();
    fileBroken = true;
    brokenFileSize = size;
    brokenFileTime = time;
    if (announceDamage)
        tell(ControllerNews::fileDamaged);
    return false;
}

void ControllerLearning::saveFile()
{
    const auto text = ControllerFile::toText(controllers.map);
    const auto* utf8 = text.toRawUTF8();
    const auto size = std::strlen(utf8);
    if (file.getParentDirectory().createDirectory() && replaceFileContent(file, utf8, size))
    {
        fileBytes = juce::MemoryBlock(utf8, size);
        fileFound = true;
        fileRead = true;
        fileBroken = false;
        return;
    }
    tell(ControllerNews::notSaved);
}

void ControllerLearning::tell(ControllerNews::Kind kind, int controller, int parameter)
{
    latestNews.serial += 1;
    latestNews.kind = kind;
    latestNews.controller = controller;
    latestNews.parameter = parameter;
}

void ControllerLearning::startLearning()
{
    learning = true;
    learnedParameter = -1;
    learnedController = -1;
    touchedThisTick = -1;
    controllersSeenAtArm = controllers.controllersMet();
    tell(ControllerNews::learning);
}

void ControllerLearning::cancelLearning()
{
    if (!learning)
        return;
    learning = false;
    tell(ControllerNews::cancelled);
}

FileTransactionLock ControllerLearning::lockFile() const
{
    return { "ZENDL-controllers-" + juce::String::toHexString(file.getFullPathName().hashCode64()),
             fileLockTimeoutMs };
}

bool ControllerLearning::forgetController(int controller)
{
    const auto lock = lockFile();
    readFile(true); // another instance's change of the last second is kept
    const int parameter = controllers.map.parameterFor(controller);
    if (!controllers.map.forget(controller))
        return false;
    tell(ControllerNews::forgotten, controller, parameter);
    saveFile();
    return true;
}

void ControllerLearning::resetControllers()
{
    const auto lock = lockFile();
    controllers.map.reset();
    tell(ControllerNews::reset);
    saveFile();
}

void ControllerLearning::parameterGestureChanged(int parameterIndex, bool gestureIsStarting)
{
    // Learning listens to the controls a person touches, in the window, on the message thread; the
    // hand-over's own gestures (from its thread, or the window's hand-over) are none of them.
    if (!juce::MessageManager::existsAndIsCurrentThread() || !learning || !gestureIsStarting
        || handOver.handingToHost())
        return;
    for (int p = 0; p < numControls; ++p)
        if (parameterObjects[(size_t) p]->getParameterIndex() == parameterIndex)
        {
            // Several controls at once (INIT PATCH sets every one) are no control touched.
            touchedThisTick = touchedThisTick == -1 || touchedThisTick == p ? p : -2;
            return;
        }
}

void ControllerLearning::service(double now)
{
    if (learning)
    {
        bool fresh = false;
        if (touchedThisTick >= 0 && touchedThisTick != learnedParameter)
        {
            learnedParameter = touchedThisTick;
            fresh = true;
        }
        touchedThisTick = -1;

        const auto seen = controllers.controllersMet();
        if (seen != controllersSeenAtArm)
        {
            controllersSeenAtArm = seen;
            const int controller = controllers.lastControllerMet();
            if (!ControllerMap::isBindable(controller))
                tell(ControllerNews::reserved, controller);
            else if (controller != learnedController)
            {
                learnedController = controller;
                fresh = true;
            }
        }

        if (learnedController >= 0 && learnedParameter >= 0)
            finishLearning();
        else if (fresh)
            tell(ControllerNews::learning, learnedController, learnedParameter);
    }

    if (now - lastFileCheckMs >= fileCheckMs || now < lastFileCheckMs)
    {
        lastFileCheckMs = now;
        readFile(true);
    }
}

void ControllerLearning::finishLearning()
{
    learning = false;
    const auto lock = lockFile();
    readFile(true);
    controllers.map.bind(learnedController, learnedParameter);
    tell(ControllerNews::learned, learnedController, learnedParameter);
    saveFile();
}

} // namespace zendl
