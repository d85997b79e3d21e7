#include "PluginProcessor.h"

#include "plugin/ParameterLayout.h"
#include "window/ZendlEditor.h"

ZendlProcessor::ZendlProcessor()
    : juce::AudioProcessor(BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      parameters(*this, nullptr, "ZENDL", zendl::parameterLayout())
{
    for (size_t i = 0; i < zendl::controls.size(); ++i)
    {
        const juce::String id(zendl::controls[i].id);
        rawValues[i] = parameters.getRawParameterValue(id);
        parameterObjects[i] = parameters.getParameter(id);
        jassert(rawValues[i] != nullptr && parameterObjects[i] != nullptr);
    }

    // JUCE builds the state's children in the order of its ID lookup table (alphabetical); a fresh
    // state is written in table order instead, so a patch reads like the panel.
    juce::ValueTree ordered(parameters.state.getType());
    for (const auto& row : zendl::controls)
        ordered.appendChild(parameters.state.getChildWithProperty("id", juce::String(row.id)).createCopy(), nullptr);
    parameters.replaceState(ordered);
    showParameterValues();

    for (int channel = 1; channel <= 16; ++channel)
        keyboardRelease.addEvent(juce::MidiMessage::allNotesOff(channel), 0);

    setHighQualityOscillators(performance.highQualityOscillators.load());
    startControllers();
}

ZendlProcessor::~ZendlProcessor()
{
    stopControllers();
    auto* messages = juce::MessageManager::getInstanceWithoutCreating();
    if (messages != nullptr && !messages->isThisTheMessageThread())
        teardownLock.emplace();
}

void ZendlProcessor::setHighQualityOscillators(bool on)
{
    performance.highQualityOscillators.store(on);
    setLatencySamples(on ? zendl::Engine::highQualityLatency : 0);
}

// A load or a new instance shows its own values at once; the next block, if one comes, adds motion
// on top.
void ZendlProcessor::showParameterValues()
{
    performance.showValues(readParameters());
}

const juce::String ZendlProcessor::getName() const { return "Zendrel"; }
double ZendlProcessor::getTailLengthSeconds() const { return 120.0; }
bool ZendlProcessor::acceptsMidi() const { return true; }
bool ZendlProcessor::producesMidi() const { return false; }
bool ZendlProcessor::isMidiEffect() const { return false; }
bool ZendlProcessor::hasEditor() const { return true; }
int ZendlProcessor::getNumPrograms() { return 1; }
int ZendlProcessor::getCurrentProgram() { return 0; }
void ZendlProcessor::setCurrentProgram(int) {}
const juce::String ZendlProcessor::getProgramName(int) { return "Init"; }
void ZendlProcessor::changeProgramName(int, const juce::String&) {}
void ZendlProcessor::releaseResources() {}

juce::AudioProcessorEditor* ZendlProcessor::createEditor()
{
    return new ZendlEditor(*this);
}

bool ZendlProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    if (!layouts.getMainInputChannelSet().isDisabled())
        return false;
    const auto out = layouts.getMainOutputChannelSet();
    return out == juce::AudioChannelSet::stereo() || out == juce::AudioChannelSet::mono();
}

void ZendlProcessor::prepareToPlay(double newSampleRate, int)
{
    const auto report = readPlayHead();
    performance.prepare(newSampleRate, readParameters(), report ? &*report : nullptr);
    keyboardState.reset();
    blockMidi.ensureSize(midiBufferBytes);
    // One event per message of the smallest size the buffer can hold.
    blockEvents.reserve(midiBufferBytes / (eventHeaderBytes + 1) + 1);
}

//==============================================================================
void ZendlProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    const int numSamples = buffer.getNumSamples();
    buffer.clear();

    const auto report = readPlayHead();
    performance.beginBlock(readParameters(), report ? &*report : nullptr);
    gatherMidi(midi, numSamples);
    if (performance.takeReset())
        discardPendingKeys();
    performance.render(blockEvents.data(), (int) blockEvents.size(),
                       buffer.getNumChannels() > 0 ? buffer.getWritePointer(0) : nullptr, numSamples);
    copyToEveryChannel(buffer);
    midi.clear();
}

zendl::ControlValues ZendlProcessor::readParameters() const noexcept
{
    zendl::ControlValues values;
    for (size_t i = 0; i < rawValues.size(); ++i)
        values[i] = rawValues[i]->load(std::memory_order_relaxed);
    return values;
}

// The play head's report as it stands, field by field; none where the host gives no play head or
// no position in this block.
std::optional<zendl::HostReport> ZendlProcessor::readPlayHead() const
{
    auto* head = getPlayHead();
    const auto position = head != nullptr ? head->getPosition() : juce::Optional<juce::AudioPlayHead::PositionInfo>{};
    if (!position)
        return std::nullopt;
    zendl::HostReport report;
    if (const auto bpm = position->getBpm())
        report.bpm = *bpm;
    report.playing = position->getIsPlaying();
    if (const auto ppq = position->getPpqPosition())
        report.quarterNotes = *ppq;
    if (const auto time = position->getTimeInSamples())
        report.timeInSamples = *time;
    if (const auto bar = position->getBarCount())
        report.bar = *bar;
    if (const auto signature = position->getTimeSignature())
    {
        report.signatureNumerator = signature->numerator;
        report.signatureDenominator = signature->denominator;
    }
    // An LV2 host may give only the frame: the position is then reckoned from it. (Ardour and jalv give
    // the bar and the beat within it, which the build's LV2 client turns into the quarter notes.)
    report.positionFromFrame = wrapperType == wrapperType_LV2;
    return report;
}

// The host's short messages, then the on-screen keyboard's. A block of no samples has nowhere to
// place the keyboard's events, so they wait for the next. A flood larger than the buffer is cut short
// rather than allocating (the last stretch of it is kept free for the on-screen keyboard's events);
// the performance still carries out the releases in the part cut.
void ZendlProcessor::gatherMidi(const juce::MidiBuffer& midi, int numSamples)
{
    blockMidi.clear();
    constexpr int room = (int) (midiBufferBytes - keyboardReserveBytes);
    bool cut = false;
    for (const auto meta : midi)
        if (meta.numBytes <= 3)
        {
            cut = cut || blockMidi.data.size() + meta.numBytes + eventHeaderBytes > room;
            if (cut)
                performance.dropRelease(meta.data, meta.numBytes, meta.samplePosition, numSamples);
            else
                blockMidi.addEvent(meta.data, meta.numBytes, meta.samplePosition);
        }
    if (numSamples > 0)
        keyboardState.processNextMidiBuffer(blockMidi, 0, numSamples, true);

    blockEvents.clear();
    for (const auto meta : blockMidi)
    {
        if (blockEvents.size() == blockEvents.capacity())
            break; // never grown on the audio thread
        zendl::MidiEvent event;
        event.sample = meta.samplePosition;
        event.size = meta.numBytes;
        for (int k = 0; k < std::min(meta.numBytes, 3); ++k)
            event.bytes[(size_t) k] = meta.data[k];
        blockEvents.push_back(event);
    }
}

// The block's MIDI belongs to the performance being cut off, so it goes too, with the keyboard's
// events still pending (a block of no samples has not merged them).
void ZendlProcessor::discardPendingKeys()
{
    keyboardState.processNextMidiBuffer(keyboardRelease, 0, 0, false);
    blockMidi.clear();
    blockEvents.clear();
}

void ZendlProcessor::copyToEveryChannel(juce::AudioBuffer<float>& buffer) const
{
    for (int ch = 1; ch < buffer.getNumChannels(); ++ch)
        buffer.copyFrom(ch, 0, buffer, 0, 0, buffer.getNumSamples());
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new ZendlProcessor(); }
