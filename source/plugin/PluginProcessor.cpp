#include "PluginProcessor.h"

#include "engine/Tempo.h"
#include "window/ZendlEditor.h"

#include <cmath>
#include <thread>
#include <utility>

namespace
{
juce::String utf8(const char* text) { return juce::String(juce::CharPointer_UTF8(text)); }

int truncated(float x) noexcept { return (int) x; }
} // namespace

bool zendl::isSeconds(const ControlRow& row) noexcept
{
    return !row.isChoice() && juce::String(row.name).endsWith(" / s");
}

juce::String zendl::secondsText(float seconds)
{
    // The form is chosen by the figure as rounded, so that 9.96 ms reads "10 ms" and not "10.0 ms",
    // and 999.6 ms "1.00 s".
    const double ms = 1000.0 * (double) seconds;
    if (std::round(ms * 10.0) < 100.0)
        return juce::String(ms, 1) + " ms";
    if (std::round(ms) < 1000.0)
        return juce::String(juce::roundToInt(ms)) + " ms";
    return juce::String((double) seconds, 2) + " s";
}

float zendl::secondsFromText(const juce::String& text)
{
    const auto typed = text.trim().toLowerCase();
    const double value = typed.getDoubleValue();
    return (float) (typed.endsWith("ms") ? value / 1000.0 : value);
}

juce::AudioProcessorValueTreeState::ParameterLayout ZendlProcessor::layout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout result;
    for (const auto& row : zendl::controls)
    {
        const juce::ParameterID id{ row.id, 1 };
        if (row.isChoice())
        {
            result.add(std::make_unique<juce::AudioParameterChoice>(
                id, utf8(row.name), juce::StringArray::fromTokens(utf8(row.choices), "|", ""),
                truncated(row.defaultValue)));
            continue;
        }
        const juce::NormalisableRange<float> range(row.minimum, row.maximum, 0.0f, row.skew, false);
        if (zendl::isSeconds(row))
        {
            // The window shows a time through this same function (the parameter's own text).
            const auto attributes =
                juce::AudioParameterFloatAttributes()
                    .withStringFromValueFunction([](float seconds, int maximumLength)
                                                 {
                                                     const auto text = zendl::secondsText(seconds);
                                                     return maximumLength > 0 ? text.substring(0, maximumLength) : text;
                                                 })
                    .withValueFromStringFunction([](const juce::String& text) { return zendl::secondsFromText(text); });
            result.add(std::make_unique<juce::AudioParameterFloat>(id, utf8(row.name), range, row.defaultValue,
                                                                   attributes));
        }
        else
            result.add(std::make_unique<juce::AudioParameterFloat>(id, utf8(row.name), range, row.defaultValue));
    }
    return result;
}

ZendlProcessor::ZendlProcessor()
    : juce::AudioProcessor(BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      parameters(*this, nullptr, "ZENDL", layout())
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

    setHighQualityOscillators(highQualityOscillators.load());
    startControllers();
}

void ZendlProcessor::setHighQualityOscillators(bool on)
{
    highQualityOscillators.store(on);
    setLatencySamples(on ? zendl::Engine::highQualityLatency : 0);
}

// The effective values are written by the audio thread at every block. Where no audio runs (a
// Standalone without a sound card, a host that has stopped its engine) they would keep whatever the
// last block or the construction left, and the window, which shows them while the sequence plays,
// would light a voice mode from before the last load. A load or a new instance therefore shows its
// own values at once; the next block, if one comes, adds motion on top.
void ZendlProcessor::showParameterValues()
{
    for (size_t i = 0; i < effectiveValues.size(); ++i)
        effectiveValues[i].store(rawValues[i]->load(std::memory_order_relaxed), std::memory_order_relaxed);
}

ZendlProcessor::~ZendlProcessor()
{
    stopControllers();
    auto* messages = juce::MessageManager::getInstanceWithoutCreating();
    if (messages != nullptr && !messages->isThisTheMessageThread())
        teardownLock.emplace();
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
    sampleRate = newSampleRate;
    hostReported = false;
    samplesSinceHostRead = 0;
    updateParameters(true);
    engine.prepare(newSampleRate); // rate, a two-second delay line, reset
    resetPerformance();
    keyboardState.reset();
    blockMidi.ensureSize(midiBufferBytes);
    firstBlockSincePrepare = true;
}

zendl::StepSequencer::Voices ZendlProcessor::sequencerVoices() noexcept
{
    return { engine, sequenceNoteOn, noteDown[0] };
}

//==============================================================================
void ZendlProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();
    buffer.clear();

    // Motion-erase bookkeeping: a mode change makes the last snapshot useless as a baseline and
    // drops half-recorded steps, so an erase gesture never turns into a recording.
    const bool eraseMode = motionEraseMode.load();
    if (eraseMode != eraseModeSeen)
    {
        sequencer.clearRecordKeys();
        eraseModeSeen = eraseMode;
        baselineValid = false;
    }
    // Slot writes of this block (erasing, clearing, recording) wait while a patch load holds them.
    audioWritingMotion.store(true);
    motionWritable = !motionSlotsHeld.load();
    if (motionWritable)
    {
        eraseRequestedMotion();
        if (clearSequenceRequested.exchange(false))
            clearSequenceAndMotion();
    }

    updateParameters(true);
    audioWritingMotion.store(false);

    // The block's MIDI goes through a buffer of our own, reserved in prepareToPlay, holding only
    // the short messages the instrument understands: JUCE's keyboard state would build a heap copy of
    // every SysEx message, and the on-screen keyboard's events must not grow the host's buffer.
    // A block of no samples has nowhere to place the keyboard's events, so they wait for the next.
    // A flood larger than that space is cut short rather than allocating (the last stretch of it is
    // kept free for the on-screen keyboard's events); the releases in the cut part still happen.
    blockMidi.clear();
    if (dropped.any)
        dropped = DroppedReleases{};
    constexpr int room = (int) (midiBufferBytes - keyboardReserveBytes);
    bool cut = false;
    for (const auto meta : midi)
        if (meta.numBytes <= 3)
        {
            cut = cut || blockMidi.data.size() + meta.numBytes + eventHeaderBytes > room;
            if (cut)
                rememberDroppedRelease(meta.data, meta.numBytes, meta.samplePosition, numSamples);
            else
                blockMidi.addEvent(meta.data, meta.numBytes, meta.samplePosition);
        }
    if (numSamples > 0)
        keyboardState.processNextMidiBuffer(blockMidi, 0, numSamples, true);

    if (resetRequested.exchange(false))
    {
        engine.reset();
        resetPerformance();
        updateParameters(false);
        // The block's MIDI belongs to the performance being cut off, so it goes too. Not on the first
        // block after prepareToPlay, though: hosts restore a state while preparing (some LV2 hosts at
        // every prepare), nothing was playing yet, and the first notes of a song must not be lost.
        // The keyboard's events still pending (a block of no samples has not merged them) go too.
        if (!firstBlockSincePrepare)
        {
            keyboardState.processNextMidiBuffer(keyboardRelease, 0, 0, false);
            blockMidi.clear();
            dropped = DroppedReleases{};
        }
    }
    firstBlockSincePrepare = false;

    const bool holdNow = hold.load();
    if (holdActive && !holdNow)
        releaseHold();
    holdActive = holdNow;

    // With "Follow host transport" the sequence plays exactly while the host does, and one the host
    // started stops with it; PLAY pressed while the host stands still runs it free until a start.
    const bool driven = followsHost();
    if (driven)
        sequencer.playing.store(true);
    else if (hostDriving)
        sequencer.playing.store(false);
    hostDriving = driven;
    sequencer.followsHostTempo = driven;
    engine.followsHostTempo = driven;
    engine.highQualityOscillators = highQualityOscillators.load(std::memory_order_relaxed);

    auto voices = sequencerVoices();
    sequencer.startBlock(voices);
    int lastStep = sequencer.playStep.load();
    if (driven)
    {
        // A step entered anew takes its motion at once, even where its number is the last step's.
        if (sequencer.follow(voices, host.sixteenths))
            lastStep = -2;
        // The motion grid counts on the host's timeline, so a loop or a locate replays it alike.
        if (host.hasTime)
            motionClock = host.timeInSamples;
        else if (const double at = host.sixteenths * sixteenthSamples(); std::abs(at) < 1e15)
            motionClock = std::llround(at);
        alignArpToHost();
    }

    // The engine renders a stretch at a time, up to the next MIDI event. While the step sequencer
    // runs a stretch also ends before its next step or gate end, and at every 32nd sample of the motion
    // grid while motion plays. A start of the sequencer from the window is taken at the next block.
    const bool stepping = sequencer.playing.load(std::memory_order_relaxed);
    if (!stepping)
        motionClock = 0;
    float* const out = numChannels > 0 ? buffer.getWritePointer(0) : nullptr;
    auto event = blockMidi.cbegin();
    const auto end = blockMidi.cend();
    for (int i = 0; i < numSamples;)
    {
        if (stepping)
        {
            sequencer.tick(voices, sampleRate, engine.bpm);

            const int step = sequencer.playStep.load(std::memory_order_relaxed);
            if (step != lastStep
                || ((motionClock & 31) == 0 && sequencer.playing.load(std::memory_order_relaxed)
                    && currentValues[zendl::index::motionEnabled] > 0.5f))
            {
                lastStep = step;
                motionStep = std::max(step, 0) % zendl::MotionSequencer::numSteps;
                motionFraction = (float) juce::jlimit(0.0, 1.0, sequencer.phase);
                updateParameters(false);
            }
        }

        const int heldBefore = engine.heldCount;
        for (; event != end && (*event).samplePosition <= i; ++event)
        {
            const auto meta = *event;
            handleMidi(juce::MidiMessage(meta.data, meta.numBytes, (double) meta.samplePosition));
        }
        // The first key of an arpeggio waits for the host's next sixteenth instead of starting the
        // arpeggiator's own clock.
        if (driven && heldBefore == 0 && engine.heldCount > 0 && engine.arpActive())
            engine.arpClock = samplesToNextSixteenth(i);
        if (dropped.any && i == dropped.sample)
            applyDroppedReleases();

        int next = numSamples;
        if (event != end)
            next = std::min(next, (*event).samplePosition);
        if (dropped.any && dropped.sample > i)
            next = std::min(next, dropped.sample);
        if (stepping)
        {
            if (sequencer.playing.load(std::memory_order_relaxed) && currentValues[zendl::index::motionEnabled] > 0.5f)
                next = std::min(next, i + 32 - (int) (motionClock & 31));
            next = std::min(next, i + 1 + sequencer.quietTicks(next - i - 1, sampleRate, engine.bpm));
        }
        next = std::max(next, i + 1);

        if (out != nullptr)
            engine.render(out + i, next - i);
        else
            for (int k = i; k < next; ++k)
                engine.sample();
        if (stepping)
        {
            sequencer.skipQuietTicks(next - i - 1, sampleRate, engine.bpm);
            motionClock += next - i;
        }
        i = next;
    }
    for (int ch = 1; ch < numChannels; ++ch)
        buffer.copyFrom(ch, 0, buffer, 0, 0, numSamples);

    for (int note = 0; note < 128; ++note)
    {
        bool any = false;
        for (const auto& channel : latched)
            any = any || channel[(size_t) note];
        latchedNotes[(size_t) note].store(any, std::memory_order_relaxed);
    }

    samplesSinceHostRead += numSamples;
    midi.clear();
}

//==============================================================================
void ZendlProcessor::handleMidi(const juce::MidiMessage& message)
{
    const int ch = message.getChannel();
    if (ch < 1 || ch > 16)
        return;
    auto& down = noteDown[(size_t) (ch - 1)];
    auto& latch = latched[(size_t) (ch - 1)];

    if (message.isNoteOn() || message.isNoteOff())
    {
        const int n = message.getNoteNumber();
        if (n < 0 || n > 127)
            return;
        const auto note = (size_t) n;
        const float v = message.getFloatVelocity();

        if (message.isNoteOn())
        {
            if (holdActive && latch[note])
            {
                // Pressing a latched key is how a player lets go of it while HOLD is on.
                latch[note] = false;
                down[note] = false;
                if (!(ch == 1 && sequenceNoteOn[note]))
                    engine.noteOff(n, ch);
                return;
            }
            down[note] = true;
            latch[note] = false;
            if (!eraseModeSeen)
                sequencer.input(n, v, ch, true, engine.gate);
            engine.noteOn(n, v, ch);
            return;
        }

        if (!eraseModeSeen)
            sequencer.input(n, v, ch, false, engine.gate);
        if (holdActive && down[note])
        {
            latch[note] = true;
            return;
        }
        down[note] = false;
        if (ch == 1 && sequenceNoteOn[note])
            return;
        engine.noteOff(n, ch);
        return;
    }

    if (message.isPitchWheel())
    {
        engine.channelBend[(size_t) (ch - 1)] = (float) (message.getPitchWheelValue() - 8192) / 8192.0f * 2.0f;
        return;
    }

    if (!message.isController())
        return;

    // A controller message is three bytes; a shorter one has no value to read. The fixed controllers
    // below are never bound, but learning hears them too, to say they cannot be learned.
    if (message.getRawDataSize() == 3)
    {
        int p = 0;
        float plain = 0.0f;
        if (controllers.apply(message.getControllerNumber(), message.getControllerValue(), p, plain))
        {
            // From this sample on, as a knob turned here would.
            currentValues[(size_t) p] = plain;
            updateParameters(false);
        }
    }

    switch (message.getControllerNumber())
    {
        case 120:
            engine.reset();
            resetPerformance();
            break;
        case 123:
            engine.allNotesOff(ch);
            sequencer.clearRecordKeys();
            down.fill(false);
            latch.fill(false);
            if (ch == 1)
            {
                sequenceNoteOn.fill(false);
                sequencer.reset();
                baselineValid = false;
                motionRecordingActive = false;
                trackTouched.fill(false);
            }
            break;
        case 64:
            engine.sustain(ch, message.getControllerValue() > 63);
            break;
        default:
            break;
    }
}

void ZendlProcessor::rememberDroppedRelease(const juce::uint8* data, int numBytes, int samplePosition, int numSamples)
{
    const juce::MidiMessage message(data, numBytes);
    const int ch = message.getChannel();
    if (ch < 1 || ch > 16 || samplePosition >= numSamples) // beyond the block it would not be handled
        return;
    const auto c = (size_t) (ch - 1);
    bool release = true;
    if (message.isNoteOff())
    {
        const int n = message.getNoteNumber();
        if (n < 0 || n > 127)
            return;
        dropped.noteOff[c][(size_t) n] = true;
    }
    else if (message.isSustainPedalOff())
    {
        dropped.sustainOff[c] = true;
        dropped.sustainOnAfter[c] = false;
    }
    else if (message.isSustainPedalOn())
    {
        dropped.sustainOnAfter[c] = dropped.sustainOff[c];
        release = false;
    }
    else if (message.isAllNotesOff())
        dropped.allNotesOff[c] = true;
    else if (message.isAllSoundOff())
        dropped.allSoundOff = true;
    else
        release = false;

    if (release && !dropped.any)
    {
        dropped.any = true;
        dropped.sample = std::max(samplePosition, 0);
    }
}

void ZendlProcessor::applyDroppedReleases()
{
    if (dropped.allSoundOff)
        handleMidi(juce::MidiMessage::allSoundOff(1));
    for (int ch = 1; ch <= 16; ++ch)
    {
        const auto c = (size_t) (ch - 1);
        if (dropped.sustainOff[c])
            handleMidi(juce::MidiMessage::controllerEvent(ch, 64, 0));
        if (dropped.allNotesOff[c])
            handleMidi(juce::MidiMessage::allNotesOff(ch));
        for (int n = 0; n < 128; ++n)
            if (dropped.noteOff[c][(size_t) n])
                handleMidi(juce::MidiMessage::noteOff(ch, n));
        if (dropped.sustainOnAfter[c])
            handleMidi(juce::MidiMessage::controllerEvent(ch, 64, 127));
    }
    dropped = DroppedReleases{};
}

void ZendlProcessor::releaseHold()
{
    for (int ch = 1; ch <= 16; ++ch)
    {
        for (int n = 0; n < 128; ++n)
        {
            auto& latch = latched[(size_t) (ch - 1)][(size_t) n];
            if (!latch)
                continue;
            latch = false;
            noteDown[(size_t) (ch - 1)][(size_t) n] = false;
            if (!(ch == 1 && sequenceNoteOn[(size_t) n]))
                engine.noteOff(n, ch);
        }
    }
}

void ZendlProcessor::stopSequenceNotes()
{
    auto voices = sequencerVoices();
    sequencer.releaseNotes(voices);
}

void ZendlProcessor::resetPerformance()
{
    motionEraseMode.store(false);
    eraseModeSeen = false;
    motionEraseRequest.store(0);
    motionErased.store(0);
    for (auto& flag : latchedNotes)
        flag.store(false, std::memory_order_relaxed);

    for (auto& channel : noteDown)
        channel.fill(false);
    for (auto& channel : latched)
        channel.fill(false);
    hold.store(false);
    holdActive = false;
    sequenceNoteOn.fill(false);

    sequencer.reset();
    motionClock = 0;
    motionStep = 0;
    motionFraction = 0.0f;

    baselineValid = false;
    motionRecordingActive = false;
    trackTouched.fill(false);
}

void ZendlProcessor::clearSequenceAndMotion()
{
    auto voices = sequencerVoices();
    sequencer.clearSequence(voices);
    motion.clear(-1);
    baselineValid = false;
    motionRecordingActive = false;
    trackTouched.fill(false);
}

void ZendlProcessor::eraseRequestedMotion()
{
    const auto mask = motionEraseRequest.exchange(0);
    if (mask == 0)
        return;
    for (int slot = 0; slot < zendl::MotionSequencer::numSlots; ++slot)
    {
        const int p = motion.tracks[(size_t) slot].parameter.load();
        if (p < 0 || p >= zendl::numControls || ((mask >> p) & 1u) == 0)
            continue;
        motion.clear(slot);
        trackTouched[(size_t) slot] = false;
        baselineValid = false;
        motionErased.fetch_or(std::uint64_t{ 1 } << p);
    }
}

//==============================================================================
void ZendlProcessor::updateParameters(bool fresh)
{
    if (fresh)
    {
        for (size_t i = 0; i < rawValues.size(); ++i)
            currentValues[i] = rawValues[i]->load(std::memory_order_relaxed);
        controllers.overrideValues(currentValues);

        recordMotion();

        previousValues = currentValues;
        baselineValid = true;

        readHostTransport();
    }

    auto values = currentValues;
    playMotion(values);

    for (size_t i = 0; i < values.size(); ++i)
        effectiveValues[i].store(values[i], std::memory_order_relaxed);

    applyToEngine(values);
    if (hostTempo > 0.0)
        engine.bpm = (float) hostTempo;
}

// Hosts can report anything: a tempo that is not a positive finite number is no tempo, a position
// that is not finite no position. A block without a report carries the last one on.
void ZendlProcessor::readHostTransport()
{
    const auto elapsed = std::exchange(samplesSinceHostRead, 0);
    auto* head = getPlayHead();
    const auto position = head != nullptr ? head->getPosition() : juce::Optional<juce::AudioPlayHead::PositionInfo>{};
    if (!position)
    {
        carryHostTransport(elapsed);
        return;
    }
    hostReported = true;
    hostTempo = 0.0;
    host = HostTransport{};
    if (const auto bpm = position->getBpm(); bpm && std::isfinite(*bpm) && *bpm > 0.0)
        hostTempo = *bpm;
    host.playing = position->getIsPlaying();
    if (const auto ppq = position->getPpqPosition(); ppq && std::isfinite(*ppq * 4.0))
    {
        host.hasPosition = true;
        host.sixteenths = *ppq * 4.0;
    }
    if (const auto time = position->getTimeInSamples())
    {
        host.hasTime = true;
        host.timeInSamples = *time;
    }

    // JUCE's LV2 client passes on only an absolute beat (time:beat), which Ardour and jalv do not
    // send: they give the frame, the bar and the beat within it, and JUCE keeps the frame and the bar.
    // At one tempo since the song's start the frame alone places the transport; where that lands in
    // another bar than the host's (a tempo map that changed), the host's bar wins. Other formats
    // report the musical position itself, and one without it is followed nowhere.
    if (wrapperType == wrapperType_LV2 && !host.hasPosition && host.hasTime && hostTempo > 0.0)
    {
        double quarters = (double) host.timeInSamples / sampleRate * hostTempo / 60.0;
        const auto bar = position->getBarCount();
        const auto signature = position->getTimeSignature();
        if (bar && signature && signature->numerator > 0 && signature->denominator > 0)
        {
            const double barQuarters = 4.0 * signature->numerator / signature->denominator;
            const double inBars = quarters / barQuarters - (double) *bar;
            if (!(inBars > -1e-6 && inBars < 1.0 + 1e-6))
                quarters = (double) *bar * barQuarters + (quarters - std::floor(quarters / barQuarters) * barQuarters);
        }
        if (std::isfinite(quarters * 4.0))
        {
            host.hasPosition = true;
            host.sixteenths = quarters * 4.0;
        }
    }
}

void ZendlProcessor::carryHostTransport(std::int64_t samples) noexcept
{
    if (!hostReported)
    {
        hostTempo = 0.0;
        host = HostTransport{};
        return;
    }
    if (!host.playing || samples <= 0)
        return;
    if (host.hasTime)
        host.timeInSamples += samples;
    // A position without a tempo cannot be moved on.
    if (host.hasPosition && hostTempo > 0.0)
        host.sixteenths += (double) samples * hostTempo / (sampleRate * 15.0);
    else
        host.hasPosition = false;
}

bool ZendlProcessor::followsHost() const noexcept
{
    return followTransport.load(std::memory_order_relaxed) && host.playing && host.hasPosition;
}

// A sixteenth at the tempo the sequencer's clock runs at (the host's, as it reports it while followed),
// so the grid seen inside a block is the one the sequence steps on.
double ZendlProcessor::sixteenthSamples() const noexcept
{
    return sampleRate * 15.0 / zendl::clockTempo((double) engine.bpm, sequencer.followsHostTempo, sampleRate);
}

// From the block's `sample` to the host's next sixteenth, 0 when one begins on it.
double ZendlProcessor::samplesToNextSixteenth(int sample) const noexcept
{
    const double length = sixteenthSamples();
    const double at = host.sixteenths + (double) sample / length;
    const double fraction = at - std::floor(at);
    if (fraction < 1e-9 || fraction > 1.0 - 1e-9)
        return 0.0;
    return (1.0 - fraction) * length;
}

// An arpeggio under way keeps its own clock while it agrees with the host's grid to a sample (the
// sound of an uninterrupted run); a locate, a loop or a tempo change puts it back on the grid.
void ZendlProcessor::alignArpToHost()
{
    if (!engine.arpActive() || engine.heldCount <= 0)
        return;
    const double onGrid = samplesToNextSixteenth(0);
    if (std::abs(engine.arpClock - onGrid) > 1.0)
        engine.arpClock = onGrid;
}

void ZendlProcessor::recordMotion()
{
    const bool recordingOn =
        motionWritable && sequencer.playing.load() && sequencer.recording.load() && !motionEraseMode.load();
    if (!recordingOn)
    {
        trackTouched.fill(false);
        motionRecordingActive = false;
        return;
    }
    if (!motionRecordingActive)
        trackTouched.fill(false);
    motionRecordingActive = true;

    if (!baselineValid)
        return;

    const int step = std::max(sequencer.playStep.load(), 0);
    for (int i = 0; i < zendl::numControls; ++i)
    {
        const auto idx = (size_t) i;
        if (!zendl::isMotionRecordable(i) || currentValues[idx] == previousValues[idx])
            continue;
        const auto* parameter = parameterObjects[idx];
        if (!motion.record(i, step, parameter->convertTo0to1(currentValues[idx]),
                           parameter->convertTo0to1(previousValues[idx])))
            continue;
        for (int slot = 0; slot < zendl::MotionSequencer::numSlots; ++slot)
            if (motion.tracks[(size_t) slot].parameter.load() == i)
                trackTouched[(size_t) slot] = true;
    }

    // A knob touched once in this pass keeps writing its value into every step passed.
    for (int slot = 0; slot < zendl::MotionSequencer::numSlots; ++slot)
    {
        if (!trackTouched[(size_t) slot])
            continue;
        const int p = motion.liveParameter(slot);
        if (p < 0)
            continue;
        motion.record(p, step, parameterObjects[(size_t) p]->convertTo0to1(currentValues[(size_t) p]), 0.0f);
    }
}

void ZendlProcessor::playMotion(std::array<float, zendl::numControls>& values) const
{
    if (!sequencer.playing.load() || values[zendl::index::motionEnabled] <= 0.5f)
        return;

    const int step = motionStep;
    const int next = (step + 1) % zendl::MotionSequencer::numSteps;
    const bool smooth = values[zendl::index::motionSmooth] > 0.5f;
    const bool knobOverrides = sequencer.recording.load() && !motionEraseMode.load();
    const float fraction = motionFraction;

    for (int slot = 0; slot < zendl::MotionSequencer::numSlots; ++slot)
    {
        const int p = motion.liveParameter(slot);
        if (p < 0)
            continue;
        const auto& track = motion.tracks[(size_t) slot];
        const auto idx = (size_t) p;

        if (knobOverrides && trackTouched[(size_t) slot])
            continue; // the knob being recorded overrides its own playback

        float x = track.values[(size_t) step].load(std::memory_order_relaxed);
        if (smooth && !zendl::controls[idx].isChoice())
        {
            const float b = track.values[(size_t) next].load(std::memory_order_relaxed);
            x = x + fraction * (b - x);
        }
        values[idx] = parameterObjects[idx]->convertFrom0to1(x);
    }
}

void ZendlProcessor::applyToEngine(const std::array<float, zendl::numControls>& v)
{
    namespace i = zendl::index;
    auto& e = engine;
    e.wave1 = truncated(v[i::wave1]);
    e.octave1 = truncated(v[i::octave1]) - 1;
    e.shape1 = v[i::shape1];
    e.level1 = v[i::level1];
    e.wave2 = truncated(v[i::wave2]);
    e.octave2 = truncated(v[i::octave2]) - 1;
    e.shape2 = v[i::shape2];
    e.tune2 = v[i::tune2];
    e.level2 = v[i::level2];
    e.noise = v[i::noise];
    e.cutoff = v[i::cutoff];
    e.resonance = v[i::resonance];
    e.poles = truncated(v[i::poles]);
    e.keyTrack = v[i::keyTrack];
    e.egAmount = v[i::egAmount];
    e.attack = v[i::attack];
    e.decay = v[i::decay];
    e.sustainLevel = v[i::sustain];
    e.release = v[i::release];
    e.egAttack = v[i::egAttack];
    e.egDecay = v[i::egDecay];
    e.egSustain = v[i::egSustain];
    e.egRelease = v[i::egRelease];
    e.lfoRate = v[i::lfoRate];
    e.lfoDepth = v[i::lfoDepth];
    e.delayTime = v[i::delayTime];
    e.delayFeedback = v[i::delayFeedback];
    e.delayMix = v[i::delayMix];
    e.arp = truncated(v[i::arp]);
    e.arpPattern = truncated(v[i::arpPattern]);
    e.bpm = v[i::bpm];
    e.gate = v[i::gate];
    e.gain = v[i::gain];
    e.lfoWave = truncated(v[i::lfoWave]);
    e.tune1 = v[i::tune1];
    e.crossMod = v[i::crossMod];
    e.pitchEg = v[i::pitchEg];
    e.sync = truncated(v[i::sync]);
    e.ring = truncated(v[i::ring]);
    e.filterVelocity = v[i::filterVelocity] * 0.5f;
    e.lfoEgMod = truncated(v[i::lfoEgMod]);
    e.lfoTarget = truncated(v[i::lfoTarget]);
    e.delayHighPass = v[i::delayHighPass];
    e.delayRouting = truncated(v[i::delayRouting]);
    e.voiceMode = truncated(v[i::voiceMode]) - 1;
    e.voiceDepth = v[i::voiceDepth];
    e.bend = pitchLever.load(std::memory_order_relaxed) * 2.0f;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new ZendlProcessor(); }
