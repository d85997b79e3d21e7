#include "SoundFile.h"

#include "presets/PresetLibrary.h"
#include "presets/SafeXml.h"
#include "text/OutsideText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

namespace zendl::sounds
{

const std::array<const char*, 14> categories{ "Bass",     "Lead", "Pad",   "Keys",  "Pluck", "Brass",      "Strings",
                                              "Sequence", "Arp",  "Chord", "Drone", "FX",    "Percussion", "Other" };

int categoryIndex(std::string_view category) noexcept
{
    for (size_t i = 0; i < categories.size(); ++i)
        if (category == categories[i])
            return (int) i;
    return -1;
}

namespace
{
// Longer than this is no longer one line in the browser or a host's preset menu.
constexpr size_t maximumDescriptionBytes = 160;
constexpr size_t maximumNameChars = 80; // as long as a library name may be
constexpr size_t maximumFileBytes = 65536;

std::string_view trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

std::vector<std::string_view> words(std::string_view line)
{
    std::vector<std::string_view> list;
    size_t at = 0;
    while (at < line.size())
    {
        const auto start = line.find_first_not_of(" \t\r", at);
        if (start == std::string_view::npos)
            break;
        auto end = line.find_first_of(" \t\r", start);
        if (end == std::string_view::npos)
            end = line.size();
        list.push_back(line.substr(start, end - start));
        at = end;
    }
    return list;
}

// A decimal number, the whole word, read as the compiler reads a float literal (correctly rounded).
bool readNumber(std::string_view word, float& value)
{
    if (word.empty() || word.front() == '+')
        return false;
    const auto* end = word.data() + word.size();
    const auto result = std::from_chars(word.data(), end, value, std::chars_format::fixed);
    return result.ec == std::errc() && result.ptr == end && std::isfinite(value);
}

// The choice's name as the table writes it, with the footage mark (U+2032) also typed as ' and the
// spaces optional: a motion track's values are single words ("PostFilter" for "Post Filter").
bool sameChoiceName(std::string_view tableName, std::string_view word)
{
    const auto plain = [](std::string_view text)
    {
        static const std::string prime = "\xe2\x80\xb2";
        std::string out(text);
        for (size_t at; (at = out.find(prime)) != std::string::npos;)
            out.replace(at, prime.size(), "'");
        out.erase(std::remove(out.begin(), out.end(), ' '), out.end());
        return out;
    };
    return plain(tableName) == plain(word);
}

// A row's plain value from its word: a choice by its name, anything else a number inside the row's range.
bool readValue(int parameter, std::string_view word, float& plain, std::string& error)
{
    const auto& row = zendl::controls[(size_t) parameter];
    if (row.isChoice())
    {
        std::string_view names(row.choices);
        for (int index = 0;; ++index)
        {
            const auto bar = names.find('|');
            if (sameChoiceName(names.substr(0, bar), word))
            {
                plain = (float) index;
                return true;
            }
            if (bar == std::string_view::npos)
                break;
            names.remove_prefix(bar + 1);
        }
        error = std::string(row.id) + " is one of " + row.choices + ", not \"" + std::string(word) + "\"";
        return false;
    }
    if (!readNumber(word, plain))
    {
        error = std::string(row.id) + " takes a number, not \"" + std::string(word) + "\"";
        return false;
    }
    if (plain < row.minimum || plain > row.maximum)
    {
        std::ostringstream range;
        range << row.id << " " << word << " is outside " << row.minimum << " .. " << row.maximum;
        error = range.str();
        return false;
    }
    return true;
}

// "step N NOTES... [velocity V] [gate G] [tie]", NOTES being "rest" or one to four note names.
bool readStep(const std::vector<std::string_view>& w, Source& source, std::set<int>& stepsSeen, std::string& error)
{
    int number = 0;
    if (w.size() < 3 ||
        std::from_chars(w[1].data(), w[1].data() + w[1].size(), number).ptr != w[1].data() + w[1].size() ||
        number < 1 || number > zendl::StepSequencer::numSteps)
    {
        error = "a step is \"step N notes...\" with N from 1 to 16";
        return false;
    }
    if (!stepsSeen.insert(number).second)
    {
        error = "step " + std::to_string(number) + " is given twice";
        return false;
    }

    zendl::SequenceStep step;
    size_t k = 2;
    int slot = 0;
    bool rest = false;
    if (w[k] == "rest")
    {
        rest = true;
        ++k;
    }
    else
        for (; k < w.size() && w[k] != "velocity" && w[k] != "gate" && w[k] != "tie"; ++k)
        {
            const int note = noteNumber(w[k]);
            if (note < 0)
            {
                error = "\"" + std::string(w[k]) + "\" is no note name (C-1 to G9, e.g. A2, C#3, Bb1)";
                return false;
            }
            if (slot == 4 || std::find(step.notes.begin(), step.notes.end(), note) != step.notes.end())
            {
                error = "a step holds up to four different notes";
                return false;
            }
            step.notes[(size_t) slot++] = note;
        }
    if (!rest && slot == 0)
    {
        error = "a step names its notes or \"rest\"";
        return false;
    }

    bool hasVelocity = false;
    for (; k < w.size(); ++k)
    {
        if (w[k] == "tie")
        {
            step.tie = true;
            continue;
        }
        float value = 0.0f;
        if ((w[k] != "velocity" && w[k] != "gate") || k + 1 == w.size() || !readNumber(w[k + 1], value) ||
            value < 0.0f || value > 1.0f)
        {
            error = "after the notes: \"velocity V\", \"gate G\" (0 to 1) and \"tie\"";
            return false;
        }
        if (w[k] == "velocity")
        {
            hasVelocity = true;
            for (int n = 0; n < slot; ++n)
                step.velocities[(size_t) n] = value;
        }
        else
            step.gate = value;
        ++k;
    }
    if (!rest && !hasVelocity)
    {
        error = "a step with notes gives their velocity";
        return false;
    }
    const auto word = step.pack();
    if (!zendl::SequenceStep::isValidWord(word))
    {
        error = "the step cannot be stored";
        return false;
    }
    source.steps[(size_t) number - 1] = word;
    return true;
}

bool readMotion(const std::vector<std::string_view>& w, Source& source, std::string& error)
{
    const int parameter = w.size() > 1 ? zendl::findControl(std::string(w[1]).c_str()) : -1;
    if (!zendl::isMotionRecordable(parameter))
    {
        error = "a motion track is \"motion ID v1 .. v16\" for a parameter that carries motion";
        return false;
    }
    for (const auto& other : source.motions)
        if (other.parameter == parameter)
        {
            error = "two motion tracks for " + std::string(w[1]);
            return false;
        }
    if (w.size() != 2 + (size_t) zendl::MotionSequencer::numSteps)
    {
        error = "a motion track holds sixteen values, one per step";
        return false;
    }
    MotionSource track;
    track.parameter = parameter;
    for (size_t s = 0; s < track.plain.size(); ++s)
        if (!readValue(parameter, w[2 + s], track.plain[s], error))
            return false;
    source.motions.push_back(track);
    return true;
}
} // namespace

int noteNumber(std::string_view name) noexcept
{
    static constexpr int naturals[7] = { 9, 11, 0, 2, 4, 5, 7 }; // A B C D E F G
    if (name.size() < 2 || name[0] < 'A' || name[0] > 'G')
        return -1;
    int pitchClass = naturals[name[0] - 'A'];
    name.remove_prefix(1);
    if (name[0] == '#' || name[0] == 'b')
    {
        pitchClass += name[0] == '#' ? 1 : -1;
        name.remove_prefix(1);
    }
    int octave = 0;
    const auto* end = name.data() + name.size();
    if (name.empty() || name[0] == '+' || std::from_chars(name.data(), end, octave).ptr != end || octave < -1 ||
        octave > 9)
        return -1;
    const int note = 12 * (octave + 1) + pitchClass;
    return note >= 0 && note <= 127 ? note : -1;
}

float settled(int parameter, float plain) noexcept
{
    return zendl::fromNormalised(parameter, zendl::toNormalised(parameter, plain));
}

std::optional<Source> read(std::string_view bytes, std::string& error)
{
    if (bytes.size() > maximumFileBytes)
    {
        error = "longer than " + std::to_string(maximumFileBytes) + " bytes";
        return std::nullopt;
    }
    if (!zendl::text::isUtf8(bytes))
    {
        error = "not UTF-8 text (save the file as UTF-8)";
        return std::nullopt;
    }

    Source source;
    std::set<int> rowsSeen, stepsSeen;
    std::set<std::string> headersSeen;
    int lineNumber = 0;
    for (size_t at = 0; at <= bytes.size();)
    {
        auto end = bytes.find('\n', at);
        if (end == std::string_view::npos)
            end = bytes.size();
        const auto line = trimmed(bytes.substr(at, end - at));
        at = end + 1;
        ++lineNumber;
        const auto fail = [&](const std::string& message)
        {
            error = "line " + std::to_string(lineNumber) + ": " + message;
            return std::nullopt;
        };
        if (line.empty() || line[0] == '#')
            continue;

        const auto w = words(line);
        const auto key = w[0];
        if (key == "name" || key == "category" || key == "description")
        {
            const auto text = std::string(trimmed(line.substr(key.size())));
            if (!headersSeen.insert(std::string(key)).second)
                return fail(std::string(key) + " is given twice");
            if (text.empty())
                return fail(std::string(key) + " is empty");
            if (key == "name")
            {
                if (juce::String::fromUTF8(text.data(), (int) text.size()).length() > (int) maximumNameChars)
                    return fail("a name has at most 80 characters");
                source.name = text;
            }
            else if (key == "category")
            {
                if (categoryIndex(text) < 0)
                    return fail("\"" + text + "\" is not one of the library's categories");
                source.category = text;
            }
            else
            {
                if (text.size() > maximumDescriptionBytes)
                    return fail("a description is one short line (160 bytes at most)");
                source.description = text;
            }
            continue;
        }

        std::string message;
        if (key == "step")
        {
            if (!readStep(w, source, stepsSeen, message))
                return fail(message);
            continue;
        }
        if (key == "motion")
        {
            if (!readMotion(w, source, message))
                return fail(message);
            continue;
        }
        if (key == "lfoSync" || key == "delaySync")
        {
            const int sync = w.size() == 2 ? zendl::parseNoteValue(w[1]) : zendl::syncOff;
            if (!zendl::isNoteValue(sync))
                return fail(std::string(key) + " takes one note value (1/32 to 4/1, dotted '.', triplet 't')");
            if (!headersSeen.insert(std::string(key)).second)
                return fail(std::string(key) + " is given twice");
            (key == "lfoSync" ? source.lfoSync : source.delaySync) = sync;
            continue;
        }

        const int parameter = zendl::findControl(std::string(key).c_str());
        if (parameter < 0)
            return fail("\"" + std::string(key) + "\" is no parameter ID nor a word of the file");
        // A choice's name may hold spaces ("Post Filter"): the rest of the line is the value.
        const bool isChoice = zendl::controls[(size_t) parameter].isChoice();
        if (w.size() < 2 || (w.size() > 2 && !isChoice))
            return fail(std::string(key) + " takes one value");
        if (!rowsSeen.insert(parameter).second)
            return fail(std::string(key) + " is given twice");
        Setting setting{ parameter, 0.0f };
        const auto value = isChoice ? trimmed(line.substr(key.size())) : w[1];
        if (!readValue(parameter, value, setting.plain, message))
            return fail(message);
        source.settings.push_back(setting);
    }

    for (const char* header : { "name", "category", "description" })
        if (headersSeen.count(header) == 0)
        {
            error = std::string("no ") + header;
            return std::nullopt;
        }
    return source;
}

zendl::patch::Sound toPatchSound(const Source& source)
{
    // A new instance's state keeps each default taken once through the host's scale. A value set on a
    // parameter is taken through it twice: the parameter keeps the plain value of the normalised one it
    // is given, and the state then keeps that value read back through the parameter's own normalised
    // value (JUCE's state adapter), which for a skewed row can land one step of a float away.
    std::array<float, zendl::numControls> value{};
    for (int i = 0; i < zendl::numControls; ++i)
        value[(size_t) i] = settled(i, zendl::controls[(size_t) i].defaultValue);
    for (const auto& setting : source.settings)
        value[(size_t) setting.parameter] = settled(setting.parameter, settled(setting.parameter, setting.plain));

    // The parameter state's own shape: its type, and a PARAM per row in the table's order.
    zendl::patch::Sound sound;
    sound.parameters = juce::ValueTree("ZENDL");
    for (int i = 0; i < zendl::numControls; ++i)
    {
        juce::ValueTree param("PARAM");
        param.setProperty("id", juce::String(zendl::controls[(size_t) i].id), nullptr);
        param.setProperty("value", value[(size_t) i], nullptr);
        sound.parameters.appendChild(param, nullptr);
    }
    sound.steps = source.steps;
    for (const auto& motion : source.motions)
    {
        auto& track = sound.tracks[(size_t) sound.numTracks++];
        track.parameter = motion.parameter;
        for (size_t s = 0; s < track.values.size(); ++s)
            track.values[s] = zendl::toNormalised(motion.parameter, motion.plain[s]);
    }
    sound.lfoSync = source.lfoSync;
    sound.delaySync = source.delaySync;
    return sound;
}

juce::MemoryBlock patchOf(const Source& source)
{
    return zendl::patch::write(toPatchSound(source), nullptr, false);
}

std::vector<Source> readFolder(const juce::File& folder, std::string& error)
{
    std::vector<Source> list;
    auto files = folder.findChildFiles(juce::File::findFiles, false, "*.sound");
    if (files.isEmpty())
    {
        error = folder.getFullPathName().toStdString() + ": no *.sound files";
        return {};
    }
    files.sort();
    std::map<juce::String, juce::String> fileOfName; // as the library compares names: ignoring case
    for (const auto& file : files)
    {
        juce::MemoryBlock bytes;
        std::string message;
        if (!zendl::readFileAtMost(file, (juce::int64) maximumFileBytes, bytes))
            message = "cannot be read, or longer than " + std::to_string(maximumFileBytes) + " bytes";
        auto source = message.empty() ? read({ static_cast<const char*>(bytes.getData()), bytes.getSize() }, message)
                                      : std::nullopt;
        if (!source.has_value())
        {
            error = file.getFileName().toStdString() + ": " + message;
            return {};
        }
        const auto key = zendl::stringFromOutside(source->name).toUpperCase();
        if (const auto other = fileOfName.find(key); other != fileOfName.end())
        {
            error = file.getFileName().toStdString() + ": the name \"" + source->name + "\" is taken by " +
                    other->second.toStdString();
            return {};
        }
        fileOfName[key] = file.getFileName();
        list.push_back(std::move(*source));
    }
    std::stable_sort(list.begin(), list.end(),
                     [](const Source& a, const Source& b)
                     {
                         const int ca = categoryIndex(a.category), cb = categoryIndex(b.category);
                         if (ca != cb)
                             return ca < cb;
                         return zendl::stringFromOutside(a.name).compareNatural(zendl::stringFromOutside(b.name)) < 0;
                     });
    return list;
}

} // namespace zendl::sounds
