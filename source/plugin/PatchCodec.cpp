// The patch blob read and written as pure functions over bytes and values.
// The same bytes are the host's plug-in state and a preset's data, so reading is strict: a blob is
// checked whole before anything is taken from it, so that a refused blob leaves the current sound as
// it was.

#include "PatchCodec.h"

#include "parameters/Parameters.h"
#include "presets/SafeXml.h"

#include <cmath>

namespace
{
const juce::Identifier sequenceTag{ "SEQUENCE" };
const juce::Identifier stepTag{ "STEP" };
const juce::Identifier motionsTag{ "MOTIONS" };
const juce::Identifier trackTag{ "TRACK" };
const juce::Identifier valueTag{ "VALUE" };
const juce::Identifier paramTag{ "PARAM" };
const juce::Identifier patchTag{ "PATCH" };
const juce::Identifier optionsTag{ "OPTIONS" };
// Marks a state that is a preset in a host's own menu: choosing one reaches the plug-in as a state
// restore, and a preset carries a sound, never the instance's options.
const juce::Identifier hostPresetTag{ "PRESET" };
const juce::Identifier tuningTag{ "TUNING" };
const juce::Identifier tempoTag{ "TEMPO" };
const juce::Identifier lfoAttribute{ "lfo" };
const juce::Identifier delayAttribute{ "delay" };
const juce::Identifier scaleAttribute{ "scl" };
const juce::Identifier mappingAttribute{ "kbm" };
const juce::Identifier followTransportAttribute{ "followTransport" };
const juce::Identifier qualityAttribute{ "quality" };
const juce::Identifier mpeAttribute{ "mpe" };
const juce::Identifier idAttribute{ "id" };
const juce::Identifier valueAttribute{ "value" };
const juce::Identifier dataAttribute{ "data" };
const juce::Identifier parameterAttribute{ "parameter" };
const juce::Identifier nameAttribute{ "name" };
// The root of a patch: the parameter state's own type. Exact, as the state's names are case-sensitive.
const juce::String rootName{ "ZENDL" };

// JUCE's framing of XML in a host's state: this magic number, the text's length in bytes, the
// UTF-8 text and a zero byte.
constexpr juce::uint32 binaryXmlMagic = 0x21324356;

constexpr int maximumPatchBytes = 1048576;
const zendl::XmlLimits patchLimits{};
constexpr int firstLaterParameter = zendl::index::lfoWave; // patches may predate parameters from here on
constexpr int maximumNameChars = 80;                        // as long as a library name may be

juce::String stepText(std::uint64_t word) { return juce::String::toHexString((juce::int64) word); }

bool readStepWord(const juce::String& text, std::uint64_t& word)
{
    if (text.isEmpty() || text.length() > 16 || !text.containsOnly("0123456789abcdefABCDEF"))
        return false;
    // Accumulated unsigned: JUCE's signed hex reader shifts into the sign bit for the tie flag.
    word = 0;
    for (auto c = text.getCharPointer(); !c.isEmpty(); ++c)
        word = (word << 4) | (std::uint64_t) juce::CharacterFunctions::getHexDigitValue(*c);
    return zendl::SequenceStep::isValidWord(word);
}

// JUCE's number reader overflows an int on an exponent of ten or more digits (undefined behaviour).
// No writer produces exponents beyond four significant digits, and any such number is 0 or infinite,
// so a value written that way is refused before it is read.
bool hasReadableExponent(const juce::String& text)
{
    const int e = text.indexOfAnyOf("eE");
    if (e < 0)
        return true;
    int significant = 0;
    bool leading = true;
    for (auto c = text.getCharPointer() + e + 1; !c.isEmpty(); ++c)
    {
        if (*c == '+' || *c == '-')
            continue;
        if (!juce::CharacterFunctions::isDigit(*c))
            break;
        leading = leading && *c == '0';
        significant += leading ? 0 : 1;
    }
    return significant <= 4;
}

bool readFiniteFloat(const juce::ValueTree& element, float& value)
{
    if (!element.hasProperty(valueAttribute))
        return false;
    const auto text = element.getProperty(valueAttribute).toString();
    if (!hasReadableExponent(text))
        return false;
    value = text.getFloatValue();
    return std::isfinite(value);
}

// The framing of copyXmlToBinary (magic number, text length, UTF-8 text), read without handing
// outside bytes to JUCE's XML parser unchecked: patches arrive from hosts, preset files and imported
// sets, and a hostile one must be refused, not hang or crash the host.
std::unique_ptr<juce::XmlElement> readPatchXml(const void* data, int sizeInBytes)
{
    if (sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt(data) != binaryXmlMagic)
        return nullptr;
    const auto textLength = (int) juce::ByteOrder::littleEndianInt(static_cast<const char*>(data) + 4);
    if (textLength <= 0)
        return nullptr;
    return zendl::parseXmlSafely(static_cast<const char*>(data) + 8, (size_t) juce::jmin(sizeInBytes - 8, textLength),
                                 patchLimits);
}

int countElements(const juce::ValueTree& tree)
{
    int count = 1;
    for (const auto& child : tree)
        count += countElements(child);
    return count;
}

// What the parameters, a full sequence, every motion track, the name and the instance's options can
// take of the read limits, whatever this instance holds now: a state saved with few tracks must still
// load after more are recorded, and one saved with an option on (a new instance has one) must load too.
constexpr int reservedElements = 1 + zendl::numControls + 1 + zendl::StepSequencer::numSteps + 1
                                 + zendl::MotionSequencer::numSlots * (1 + zendl::MotionSequencer::numSteps) + 1
                                 + 1;
constexpr int reservedBytes = 65536; // the written text of all those is under 41 KB

// Children of the root that this build does not read (a newer version's, another writer's) ride
// along in the parameter state. They are kept in order for as long as the saved state stays inside
// the read limits with the room above, so what is saved always loads again; the rest are dropped.
// TEMPO's few bytes fit in the room above; its element is counted only where it is written, so an
// unsynced sound keeps the unknown children it kept before.
void trimUnknownChildren(juce::ValueTree& state, int tuningBytes, bool tempoWritten)
{
    int elements = reservedElements + (tuningBytes > 0 ? 1 : 0) + (tempoWritten ? 1 : 0);
    int bytes = reservedBytes + tuningBytes;
    for (int k = 0; k < state.getNumChildren();)
    {
        auto child = state.getChild(k);
        const bool known = child.hasType(sequenceTag) || child.hasType(motionsTag) || child.hasType(tuningTag)
                           || child.hasType(tempoTag)
                           || zendl::findControl(child.getProperty(idAttribute).toString().toRawUTF8()) >= 0;
        if (known)
        {
            ++k;
            continue;
        }
        const int childElements = countElements(child);
        int childBytes = 0;
        if (elements + childElements <= patchLimits.maxElements)
            if (auto xml = child.createXml())
                // Indented one level deeper in the state: two more spaces on each of at most two
                // lines per element.
                childBytes = (int) xml->toString(juce::XmlElement::TextFormat().withoutHeader()).getNumBytesAsUTF8()
                             + 4 * childElements;
        if (childBytes > 0 && elements + childElements <= patchLimits.maxElements
            && bytes + childBytes <= maximumPatchBytes)
        {
            elements += childElements;
            bytes += childBytes;
            ++k;
        }
        else
            state.removeChild(k, nullptr);
    }
}

// Written as the host's own state writer does (one line, zero-terminated), so that hosts and the
// states saved before this writer existed see the same bytes.
juce::MemoryBlock binaryFromXml(const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    {
        juce::MemoryOutputStream out(block, false);
        out.writeInt((int) binaryXmlMagic);
        out.writeInt(0);
        xml.writeTo(out, juce::XmlElement::TextFormat().singleLine());
        out.writeByte(0);
    }
    static_cast<juce::uint32*>(block.getData())[1] = juce::ByteOrder::swapIfBigEndian((juce::uint32) block.getSize() - 9);
    return block;
}
} // namespace

namespace zendl::patch
{

juce::String tidyName(const juce::String& name)
{
    auto tidied = name.trim().substring(0, maximumNameChars).trimEnd();
    return tidied.isEmpty() ? juce::String(defaultName) : tidied;
}

juce::MemoryBlock write(const Sound& sound, const Options* options, bool presetMark)
{
    auto state = sound.parameters.isValid() ? sound.parameters.createCopy() : juce::ValueTree(rootName);

    juce::ValueTree sequence(sequenceTag);
    for (const auto step : sound.steps)
    {
        juce::ValueTree element(stepTag);
        element.setProperty(dataAttribute, stepText(step), nullptr);
        sequence.appendChild(element, nullptr);
    }
    // A loaded blob may carry a second SEQUENCE or MOTIONS that the reader skipped; kept, it would be
    // the first one the next load reads. The name and the options are written from the sound's and
    // the caller's own below.
    for (int k = state.getNumChildren(); --k >= 0;)
        if (state.getChild(k).hasType(sequenceTag) || state.getChild(k).hasType(motionsTag)
            || state.getChild(k).hasType(patchTag) || state.getChild(k).hasType(optionsTag)
            || state.getChild(k).hasType(hostPresetTag) || state.getChild(k).hasType(tuningTag)
            || state.getChild(k).hasType(tempoTag))
            state.removeChild(k, nullptr);
    state.appendChild(sequence, nullptr);

    // The instance's tuning, written as its files' texts only while it is not the standard one. What it
    // takes of the read limits is kept free of unknown children, so the state loads again.
    std::unique_ptr<juce::XmlElement> tuning;
    int tuningBytes = 0;
    if (options != nullptr && !options->tuningScale.empty())
    {
        tuning = std::make_unique<juce::XmlElement>(tuningTag);
        tuning->setAttribute(scaleAttribute, stringFromOutside(options->tuningScale));
        tuning->setAttribute(mappingAttribute, stringFromOutside(options->tuningMapping));
        tuningBytes = (int) tuning->toString(juce::XmlElement::TextFormat().withoutHeader().singleLine()).getNumBytesAsUTF8() + 8;
    }

    juce::ValueTree motions(motionsTag);
    const int numTracks = juce::jlimit(0, (int) sound.tracks.size(), sound.numTracks);
    for (int t = 0; t < numTracks; ++t)
    {
        const auto& track = sound.tracks[(size_t) t];
        if (!zendl::isMotionRecordable(track.parameter))
            continue;
        juce::ValueTree element(trackTag);
        element.setProperty(parameterAttribute, juce::String(zendl::controls[(size_t) track.parameter].id), nullptr);
        for (const float value : track.values)
        {
            juce::ValueTree v(valueTag);
            v.setProperty(valueAttribute, value, nullptr);
            element.appendChild(v, nullptr);
        }
        motions.appendChild(element, nullptr);
    }
    // Tempo sync belongs to the sound, so presets carry it too. Written only while either knob is synced,
    // so an unsynced sound is the same bytes as before there was sync; a root child, never a PARAM, so
    // builds without sync carry it along unread.
    const bool synced = zendl::isNoteValue(sound.lfoSync) || zendl::isNoteValue(sound.delaySync);
    trimUnknownChildren(state, tuningBytes, synced);
    state.appendChild(motions, nullptr);
    if (synced)
    {
        juce::ValueTree tempo(tempoTag);
        tempo.setProperty(lfoAttribute, juce::String(zendl::noteValueName(sound.lfoSync)), nullptr);
        tempo.setProperty(delayAttribute, juce::String(zendl::noteValueName(sound.delaySync)), nullptr);
        state.appendChild(tempo, nullptr);
    }

    // A sound under the default name writes no name, so its state is the same bytes as one saved
    // before names were kept, and a state without a name loads as the default. Builds that keep no
    // name find parameters by their id and carry other children of the root along unread, so they
    // load this one and keep its name in what they save.
    const auto name = tidyName(sound.name);
    if (name != defaultName)
    {
        juce::ValueTree patch(patchTag);
        patch.setProperty(nameAttribute, name, nullptr);
        state.addChild(patch, 0, nullptr);
    }

    auto xml = state.createXml();
    if (xml == nullptr)
        return {};

    // The instance's options follow the sound. Each is written only while it is on, so the state of an
    // instance with none on is the same bytes as before there were any; builds without options carry
    // the element along unread, and builds with fewer read theirs and pass over the rest. The quality
    // is written as a word, "high", so that a later quality can be named beside it.
    if (options != nullptr && (options->followTransport || options->highQualityOscillators || options->mpe))
    {
        auto* element = xml->createNewChildElement(optionsTag.toString());
        if (options->followTransport)
            element->setAttribute(followTransportAttribute, "1");
        if (options->highQualityOscillators)
            element->setAttribute(qualityAttribute, "high");
        if (options->mpe)
            element->setAttribute(mpeAttribute, "1");
    }
    if (tuning != nullptr)
        xml->addChildElement(tuning.release());
    if (presetMark)
        xml->createNewChildElement(hostPresetTag.toString());
    return binaryFromXml(*xml);
}

std::optional<Decoded> read(const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes < 1 || sizeInBytes > maximumPatchBytes)
        return std::nullopt;

    const auto xml = readPatchXml(data, sizeInBytes);
    // Exact: XmlElement::hasTagName ignores case, and the state's names are case-sensitive.
    if (xml == nullptr || xml->getTagName() != rootName)
        return std::nullopt;
    auto tree = zendl::treeFromXml(*xml);
    if (!tree.isValid())
        return std::nullopt;

    for (int i = 0; i < zendl::numControls; ++i)
    {
        const auto& row = zendl::controls[(size_t) i];
        auto child = tree.getChildWithProperty(idAttribute, juce::String(row.id));
        if (!child.isValid())
        {
            if (i < firstLaterParameter)
                return std::nullopt;
            child = juce::ValueTree(paramTag);
            child.setProperty(idAttribute, juce::String(row.id), nullptr);
            child.setProperty(valueAttribute, row.defaultValue, nullptr);
            tree.appendChild(child, nullptr);
        }
        float value = 0.0f;
        if (!readFiniteFloat(child, value) || value < row.minimum || value > row.maximum)
            return std::nullopt;

        // The parameter state applies the last child carrying an ID, this check reads the first:
        // later duplicates go, so the value checked is the value loaded.
        for (int k = tree.getNumChildren(); --k >= 0;)
        {
            const auto other = tree.getChild(k);
            if (other != child && other.getProperty(idAttribute).toString() == row.id)
                tree.removeChild(k, nullptr);
        }

        // A parameter keeps the value its normalised form maps back to, which for an arbitrary
        // decimal can differ from it by a rounding step, and again on the next load. Loading the
        // settled value makes save, load and save again give the same bytes.
        float settled = value;
        for (int pass = 0; pass < 8; ++pass)
        {
            const float next = zendl::fromNormalised(i, zendl::toNormalised(i, settled));
            if (next == settled)
                break;
            settled = next;
        }
        if (settled != value)
            child.setProperty(valueAttribute, settled, nullptr);
    }

    Decoded decoded;
    auto& sound = decoded.sound;
    const auto sequence = tree.getChildWithName(sequenceTag);
    if (sequence.isValid())
    {
        if (sequence.getNumChildren() != zendl::StepSequencer::numSteps)
            return std::nullopt;
        for (int k = 0; k < zendl::StepSequencer::numSteps; ++k)
        {
            const auto step = sequence.getChild(k);
            if (!step.hasType(stepTag) || !readStepWord(step.getProperty(dataAttribute).toString(), sound.steps[(size_t) k]))
                return std::nullopt;
        }
    }

    const auto motions = tree.getChildWithName(motionsTag);
    if (motions.isValid())
    {
        if (motions.getNumChildren() > zendl::MotionSequencer::numSlots)
            return std::nullopt;
        std::uint64_t seen = 0;
        for (const auto& element : motions)
        {
            const int p = zendl::findControl(element.getProperty(parameterAttribute).toString().toRawUTF8());
            if (!element.hasType(trackTag) || !zendl::isMotionRecordable(p)
                || element.getNumChildren() != zendl::MotionSequencer::numSteps || ((seen >> p) & 1u) != 0)
                return std::nullopt;
            seen |= std::uint64_t{ 1 } << p;

            auto& loaded = sound.tracks[(size_t) sound.numTracks++];
            loaded.parameter = p;
            for (int m = 0; m < zendl::MotionSequencer::numSteps; ++m)
            {
                const auto v = element.getChild(m);
                float value = 0.0f;
                if (!v.hasType(valueTag) || !readFiniteFloat(v, value) || value < 0.0f || value > 1.0f)
                    return std::nullopt;
                loaded.values[(size_t) m] = value;
            }
        }
    }

    // The instance's options are the host's to restore, never a preset's; the state keeps none of them.
    // Only the first element counts, and only its exact words switch an option on: "1" follows the
    // transport, "high" plays the high-quality oscillators, "1" plays per-note expression. A state without them (every state saved
    // before the option was there) plays the oscillators it was made with. A host's preset leaves them
    // as they are.
    if (!tree.getChildWithName(hostPresetTag).isValid())
    {
        const auto element = tree.getChildWithName(optionsTag);
        Options options;
        options.followTransport = element.getProperty(followTransportAttribute).toString() == "1";
        options.highQualityOscillators = element.getProperty(qualityAttribute).toString() == "high";
        options.mpe = element.getProperty(mpeAttribute).toString() == "1";
        // A tuning too long to be one of ours is none: the standard tuning plays. Whether its text is a
        // scale is the instance's to find out when it applies it.
        const auto tuning = tree.getChildWithName(tuningTag);
        const auto scale = tuning.getProperty(scaleAttribute).toString().toStdString();
        const auto mapping = tuning.getProperty(mappingAttribute).toString().toStdString();
        if (scale.size() <= maximumTuningTextBytes && mapping.size() <= maximumTuningTextBytes)
        {
            options.tuningScale = scale;
            options.tuningMapping = scale.empty() ? std::string() : mapping;
        }
        decoded.options = options;
    }
    for (int k = tree.getNumChildren(); --k >= 0;)
        if (tree.getChild(k).hasType(optionsTag) || tree.getChild(k).hasType(hostPresetTag)
            || tree.getChild(k).hasType(tuningTag))
            tree.removeChild(k, nullptr);

    // Only the first TEMPO counts. A value this build cannot read (a typo, a newer writer's word) is off:
    // the sound still loads and plays that knob at its own value.
    const auto tempo = tree.getChildWithName(tempoTag);
    sound.lfoSync = zendl::parseNoteValue(tempo.getProperty(lfoAttribute).toString().toStdString());
    sound.delaySync = zendl::parseNoteValue(tempo.getProperty(delayAttribute).toString().toStdString());
    for (int k = tree.getNumChildren(); --k >= 0;)
        if (tree.getChild(k).hasType(tempoTag))
            tree.removeChild(k, nullptr);

    // Only the first name counts; the state keeps none, as the name is the sound's own.
    const auto named = tree.getChildWithName(patchTag);
    sound.name = tidyName(named.isValid() ? named.getProperty(nameAttribute).toString() : juce::String(defaultName));
    for (int k = tree.getNumChildren(); --k >= 0;)
        if (tree.getChild(k).hasType(patchTag))
            tree.removeChild(k, nullptr);

    sound.parameters = tree;
    return decoded;
}

} // namespace zendl::patch
