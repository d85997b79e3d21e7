// The processor's side of the patch blob: what it plays gathered into a Sound for the codec to write,
// and a Sound the codec read whole and accepted, applied. A refused blob leaves the current sound,
// sequence and motion as they were.

#include "PluginProcessor.h"
#include "PatchCodec.h"

#include <thread>

zendl::patch::Sound ZendlProcessor::currentSound()
{
    zendl::patch::Sound sound;
    sound.parameters = parameters.copyState();
    for (size_t k = 0; k < sound.steps.size(); ++k)
        sound.steps[k] = sequencer.steps[k].load();
    // The slots in use need not be the first ones (erasing frees a slot in the middle); written in
    // slot order, they load back into the first slots in the same order.
    for (const auto& slot : motion.tracks)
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
    return sound;
}

void ZendlProcessor::getStateInformation(juce::MemoryBlock& destination)
{
    const zendl::patch::Options options{ followTransport.load(), highQualityOscillators.load() };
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
        followTransport.store(decoded->options->followTransport);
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
    motionEraseRequest.store(0);
    motionErased.store(0);
    motionEraseMode.store(false);

    cancelControllerValues();
    parameters.replaceState(sound.parameters);
    showParameterValues();

    sequencer.playing.store(false);
    sequencer.recording.store(false);
    for (size_t k = 0; k < sound.steps.size(); ++k)
        sequencer.steps[k].store(sound.steps[k]);

    replaceMotion(
        [&]
        {
            motion.clear(-1);
            for (int j = 0; j < sound.numTracks; ++j)
            {
                auto& slot = motion.tracks[(size_t) j];
                for (size_t m = 0; m < slot.values.size(); ++m)
                    slot.values[m].store(sound.tracks[(size_t) j].values[m]);
                slot.parameter.store(sound.tracks[(size_t) j].parameter);
            }
        });

    resetRequested.store(true);
}

void ZendlProcessor::initPatch()
{
    cancelControllerValues();
    setPatchName(defaultPatchName);
    sequencer.playing.store(false);
    sequencer.recording.store(false);
    for (auto& step : sequencer.steps)
        step.store(zendl::emptyStepWord);
    replaceMotion([this] { motion.clear(-1); });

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
    resetRequested.store(true);
}

// The audio thread may be claiming a free slot for a knob it is recording at this very moment; were
// the slots replaced meanwhile, one parameter could end up in two slots and the saved state would no
// longer load. The audio thread never waits: it skips its slot writes for a block while they are held.
void ZendlProcessor::replaceMotion(const std::function<void()>& change)
{
    motionSlotsHeld.store(true);
    while (audioWritingMotion.load())
        std::this_thread::yield();
    change();
    motionSlotsHeld.store(false);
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
