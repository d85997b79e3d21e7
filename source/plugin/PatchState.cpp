// The processor's side of the patch blob: what it plays gathered into a Sound for the codec to write,
// and a Sound the codec read whole and accepted, applied. A refused blob leaves the current sound,
// sequence and motion as they were.

#include "PluginProcessor.h"
#include "PatchCodec.h"
#include "performance/Tuning.h"
#include "text/OutsideText.h"


zendl::patch::Sound ZendlProcessor::currentSound()
{
    zendl::patch::Sound sound;
    sound.parameters = parameters.copyState();
    for (size_t k = 0; k < sound.steps.size(); ++k)
        sound.steps[k] = performance.sequencer.steps[k].load();
    // The slots in use need not be the first ones (erasing frees a slot in the middle); written in
    // slot order, they load back into the first slots in the same order.
    for (const auto& slot : performance.motion.tracks)
    {
        const int p = slot.parameter.load();
        if (!zendl::isMotionRecordable(p))
            continue;
        auto& track = sound.tracks[(size_t) sound.numTracks++];
        track.parameter = p;
        for (size_t m = 0; m < track.values.size(); ++m)
            track.values[m] = slot.values[m].load();
    }
    sound.name = getPatchName();
    sound.lfoSync = performance.lfoSync.load();
    sound.delaySync = performance.delaySync.load();
    return sound;
}

void ZendlProcessor::getStateInformation(juce::MemoryBlock& destination)
{
    const auto tuning = tuningFiles();
    const zendl::patch::Options options{ performance.followTransport.load(), performance.highQualityOscillators.load(),
                                         tuning.first, tuning.second, performance.expressionZone.load() != 0 };
    destination = zendl::patch::write(currentSound(), &options, false);
}

void ZendlProcessor::getPatchData(juce::MemoryBlock& destination)
{
    destination = zendl::patch::write(currentSound(), nullptr, false);
}

void ZendlProcessor::getHostPresetData(juce::MemoryBlock& destination)
{
    destination = zendl::patch::write(currentSound(), nullptr, true);
}

void ZendlProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    const auto decoded = zendl::patch::read(data, sizeInBytes);
    if (!decoded.has_value())
        return;
    applySound(decoded->sound);
    if (decoded->options.has_value())
    {
        performance.followTransport.store(decoded->options->followTransport);
        // A zone a controller configured since stays while the state says per-note expression is on.
        if (decoded->options->mpe != (performance.expressionZone.load() != 0))
            performance.expressionZone.store(decoded->options->mpe ? zendl::NoteExpression::maxMembers : 0);
        // A state's tuning that cannot be played (another writer's, a damaged one) gives the standard
        // tuning: the sound is restored, only its keys sound as a new instance's would.
        std::string error;
        if (decoded->options->tuningScale.empty()
            || !loadTuning(decoded->options->tuningScale, decoded->options->tuningMapping, error))
            standardTuning();
        setHighQualityOscillators(decoded->options->highQualityOscillators);
    }
}

bool ZendlProcessor::loadPatchData(const void* data, int sizeInBytes, bool apply)
{
    const auto decoded = zendl::patch::read(data, sizeInBytes);
    if (!decoded.has_value())
        return false;
    if (apply)
        applySound(decoded->sound);
    return true;
}

void ZendlProcessor::applySound(const zendl::patch::Sound& sound)
{
    setPatchName(sound.name);
    performance.motionEraseRequest.store(0);
    performance.motionErased.store(0);
    performance.motionEraseMode.store(false);

    handOver.cancelControllerValues();
    parameters.replaceState(sound.parameters);
    performance.lfoSync.store(sound.lfoSync);
    performance.delaySync.store(sound.delaySync);
    showParameterValues();

    performance.sequencer.playing.store(false);
    performance.sequencer.recording.store(false);
    for (size_t k = 0; k < sound.steps.size(); ++k)
        performance.sequencer.steps[k].store(sound.steps[k]);

    performance.replaceMotion(
        [&]
        {
            performance.motion.clear(-1);
            for (int j = 0; j < sound.numTracks; ++j)
            {
                auto& slot = performance.motion.tracks[(size_t) j];
                for (size_t m = 0; m < slot.values.size(); ++m)
                    slot.values[m].store(sound.tracks[(size_t) j].values[m]);
                slot.parameter.store(sound.tracks[(size_t) j].parameter);
            }
        });

    performance.resetRequested.store(true);
}

void ZendlProcessor::initPatch()
{
    handOver.cancelControllerValues();
    setPatchName(defaultPatchName);
    performance.sequencer.playing.store(false);
    performance.sequencer.recording.store(false);
    for (auto& step : performance.sequencer.steps)
        step.store(zendl::emptyStepWord);
    performance.replaceMotion([this] { performance.motion.clear(-1); });
    performance.lfoSync.store(zendl::syncOff);
    performance.delaySync.store(zendl::syncOff);

    for (const auto& row : zendl::controls)
    {
        if (auto* parameter = parameters.getParameter(row.id))
        {
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost(parameter->getDefaultValue());
            parameter->endChangeGesture();
        }
    }
    showParameterValues();
    performance.resetRequested.store(true);
}

juce::String ZendlProcessor::getPatchName() const
{
    const juce::ScopedLock lock(patchNameLock);
    return patchName;
}

void ZendlProcessor::setPatchName(const juce::String& name)
{
    auto tidied = zendl::patch::tidyName(name);
    const juce::ScopedLock lock(patchNameLock);
    patchName = tidied;
}

bool ZendlProcessor::loadTuning(const std::string& scaleFile, const std::string& mappingFile, std::string& error)
{
    // Kept as UTF-8 from here on: the state carries these texts, the window quotes them, and a scale
    // from the wild is as often Latin-1 as not.
    const auto scaleText = zendl::text::fromOutside(scaleFile);
    const auto mappingText = zendl::text::fromOutside(mappingFile);
    if (scaleText.size() > zendl::patch::maximumTuningTextBytes || mappingText.size() > zendl::patch::maximumTuningTextBytes)
    {
        error = "the file is too large for a tuning";
        return false;
    }
    const auto scale = zendl::parseScale(scaleText);
    if (!scale.ok)
    {
        error = "scale: " + scale.error;
        return false;
    }
    zendl::KeyboardMapping mapping;
    if (!mappingText.empty())
    {
        const auto parsed = zendl::parseKeyboardMapping(mappingText);
        if (!parsed.ok)
        {
            error = "keyboard mapping: " + parsed.error;
            return false;
        }
        mapping = parsed.value;
    }
    const auto pitches = zendl::tune(scale.value, mapping);
    if (!pitches.ok)
    {
        error = pitches.error;
        return false;
    }
    performance.replaceTuning(pitches.value.notes);
    const juce::ScopedLock lock(tuningLock);
    tuningScale = scaleText;
    tuningMapping = mappingText;
    return true;
}

void ZendlProcessor::standardTuning()
{
    performance.replaceTuning(zendl::standardKeyPitches());
    const juce::ScopedLock lock(tuningLock);
    tuningScale.clear();
    tuningMapping.clear();
}

std::pair<std::string, std::string> ZendlProcessor::tuningFiles() const
{
    const juce::ScopedLock lock(tuningLock);
    return { tuningScale, tuningMapping };
}
