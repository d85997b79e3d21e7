// Scala scales and keyboard mappings, read as the Scala program writes them: lines starting with '!'
// are comments, a scale is its description, its number of degrees and one pitch a line (cents if it
// has a '.', else a ratio "a/b" or a whole number), and a mapping is seven numbers and its pattern.
// Files come from anywhere: everything is checked, and a file that cannot be read says where.

#include "Tuning.h"

#include "engine/Engine.h"
#include "text/OutsideText.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace zendl
{

static_assert(KeyPitches::unmapped == unmappedKeyPitch, "the engine and the tuning agree on a key left out");

namespace
{
constexpr int maxDegrees = 4096; // far more than any scale in use, few enough to check every key
// A degree a hundred octaves from its tonic is no pitch anyone can hear; a bound keeps every key's
// pitch a plain finite number.
constexpr double maxCents = 120000.0;

struct Line
{
    int number; // 1-based, as an editor shows it
    std::string text;
};

std::string trim(const std::string& s)
{
    const auto begin = s.find_first_not_of(" \t");
    if (begin == std::string::npos)
        return {};
    const auto end = s.find_last_not_of(" \t");
    return s.substr(begin, end - begin + 1);
}

// Every line that is not a comment, trimmed; an empty line counts (a scale's description may be empty).
std::vector<Line> contentLines(const std::string& text)
{
    std::vector<Line> lines;
    int number = 0;
    size_t at = 0;
    while (at <= text.size())
    {
        auto end = text.find_first_of("\r\n", at);
        if (end == std::string::npos)
            end = text.size();
        ++number;
        const auto line = trim(text.substr(at, end - at));
        if (line.empty() || line[0] != '!')
            lines.push_back({ number, line });
        if (end == text.size())
            break;
        at = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
    }
    // A file's last newline leaves no line after it.
    if (!lines.empty() && lines.back().text.empty() && lines.back().number == number && !text.empty()
        && (text.back() == '\n' || text.back() == '\r'))
        lines.pop_back();
    return lines;
}

std::string firstWord(const std::string& line)
{
    const auto end = line.find_first_of(" \t");
    return end == std::string::npos ? line : line.substr(0, end);
}

std::string where(const Line& line) { return "line " + std::to_string(line.number) + ": "; }

bool isDigits(const std::string& s)
{
    if (s.empty())
        return false;
    for (const char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// A whole number in `minimum..maximum`, written as digits with an optional sign.
bool readInt(const std::string& word, int minimum, int maximum, int& value)
{
    const bool negative = !word.empty() && word[0] == '-';
    const auto digits = (!word.empty() && (word[0] == '-' || word[0] == '+')) ? word.substr(1) : word;
    if (!isDigits(digits) || digits.size() > 9)
        return false;
    const long long v = (negative ? -1 : 1) * std::stoll(digits);
    if (v < minimum || v > maximum)
        return false;
    value = (int) v;
    return true;
}

// A decimal number as the files write it: digits with one '.', an optional sign, nothing else.
bool readDecimal(const std::string& word, double& value)
{
    if (word.empty() || word.size() > 64)
        return false;
    int dots = 0;
    int digits = 0;
    for (size_t k = 0; k < word.size(); ++k)
    {
        const char c = word[k];
        if (c == '.')
            ++dots;
        else if (c >= '0' && c <= '9')
            ++digits;
        else if (!((c == '-' || c == '+') && k == 0))
            return false;
    }
    if (dots > 1 || digits == 0)
        return false;
    errno = 0;
    value = std::strtod(word.c_str(), nullptr);
    return errno == 0 && std::isfinite(value);
}

// A pitch line's value in cents: "701.955", "3/2", "2".
bool readPitch(const std::string& word, double& cents)
{
    if (word.find('.') != std::string::npos)
        return readDecimal(word, cents);
    const auto slash = word.find('/');
    const auto numerator = word.substr(0, slash);
    const auto denominator = slash == std::string::npos ? std::string("1") : word.substr(slash + 1);
    if (!isDigits(numerator) || !isDigits(denominator) || numerator.size() > 30 || denominator.size() > 30)
        return false;
    const double a = std::strtod(numerator.c_str(), nullptr);
    const double b = std::strtod(denominator.c_str(), nullptr);
    if (!(a > 0.0) || !(b > 0.0))
        return false;
    cents = 1200.0 * std::log2(a / b);
    return std::isfinite(cents);
}

double degreeCents(const Scale& scale, int degree)
{
    return degree == 0 ? 0.0 : scale.cents[(size_t) degree - 1];
}

// A key's pitch in cents above the mapping's middle key, or false where the key is not mapped.
bool keyCents(const Scale& scale, const KeyboardMapping& mapping, double octaveCents, int key, double& cents)
{
    const int offset = key - mapping.middleKey;
    const int size = mapping.degrees.empty() ? (int) scale.cents.size() : (int) mapping.degrees.size();
    const int repeats = (int) std::floor((double) offset / size);
    const int index = offset - repeats * size;
    int degree = index;
    if (!mapping.degrees.empty())
    {
        degree = mapping.degrees[(size_t) index];
        if (degree < 0)
            return false;
    }
    cents = repeats * octaveCents + degreeCents(scale, degree);
    return true;
}
} // namespace

Parsed<Scale> parseScale(const std::string& text)
{
    Parsed<Scale> result;
    if (text.size() > maxTuningFileBytes)
    {
        result.error = "the file is too large for a scale";
        return result;
    }
    const auto lines = contentLines(text);
    if (lines.size() < 2)
    {
        result.error = "not a scale: no number of notes after the description";
        return result;
    }
    result.value.description = lines[0].text;
    int count = 0;
    if (!readInt(firstWord(lines[1].text), 1, maxDegrees, count))
    {
        result.error = where(lines[1]) + "the number of notes must be a whole number from 1 to "
                       + std::to_string(maxDegrees);
        return result;
    }
    if ((int) lines.size() - 2 < count)
    {
        result.error = "the scale has " + std::to_string(count) + " notes but lists "
                       + std::to_string(lines.size() - 2);
        return result;
    }
    for (int k = 0; k < count; ++k)
    {
        const auto& line = lines[(size_t) k + 2];
        double cents = 0.0;
        if (!readPitch(firstWord(line.text), cents) || std::abs(cents) > maxCents)
        {
            result.error = where(line) + "\"" + std::string(zendl::text::leadingCharacters(firstWord(line.text), 40))
                           + "\" is neither cents (with a '.') nor a positive ratio, within a hundred octaves";
            return result;
        }
        result.value.cents.push_back(cents);
    }
    if (!(result.value.cents.back() > 0.0))
    {
        result.error = "the last note, the scale's octave, must be above the first";
        return result;
    }
    result.ok = true;
    return result;
}

Parsed<KeyboardMapping> parseKeyboardMapping(const std::string& text)
{
    Parsed<KeyboardMapping> result;
    if (text.size() > maxTuningFileBytes)
    {
        result.error = "the file is too large for a keyboard mapping";
        return result;
    }
    auto lines = contentLines(text);
    // In a mapping every line holds a value: blank lines are only spacing.
    std::vector<Line> values;
    for (const auto& line : lines)
        if (!line.text.empty())
            values.push_back(line);
    if (values.size() < 7)
    {
        result.error = "not a keyboard mapping: it needs seven numbers before its pattern";
        return result;
    }
    auto& m = result.value;
    int size = 0;
    const auto fail = [&](size_t k, const std::string& what)
    {
        result.error = where(values[k]) + what;
        return result;
    };
    if (!readInt(firstWord(values[0].text), 0, maxDegrees, size))
        return fail(0, "the size of the pattern must be a whole number from 0 to " + std::to_string(maxDegrees));
    if (!readInt(firstWord(values[1].text), 0, 127, m.firstKey))
        return fail(1, "the first key must be a MIDI key, 0 to 127");
    if (!readInt(firstWord(values[2].text), 0, 127, m.lastKey) || m.lastKey < m.firstKey)
        return fail(2, "the last key must be a MIDI key, 0 to 127, not below the first");
    if (!readInt(firstWord(values[3].text), 0, 127, m.middleKey))
        return fail(3, "the middle key must be a MIDI key, 0 to 127");
    if (!readInt(firstWord(values[4].text), 0, 127, m.referenceKey))
        return fail(4, "the reference key must be a MIDI key, 0 to 127");
    if (!readDecimal(firstWord(values[5].text), m.referenceHz) || !(m.referenceHz > 0.0)
        || m.referenceHz > 1.0e6)
        return fail(5, "the reference frequency must be a positive number of hertz");
    if (!readInt(firstWord(values[6].text), 0, maxDegrees, m.octaveDegree))
        return fail(6, "the octave's degree must be a whole number from 0 to " + std::to_string(maxDegrees));
    // Fewer entries than the size leave the rest of the pattern unmapped.
    for (size_t k = 7; k < values.size() && (int) m.degrees.size() < size; ++k)
    {
        const auto word = firstWord(values[k].text);
        int degree = -1;
        if (word != "x" && word != "X" && !readInt(word, 0, maxDegrees, degree))
            return fail(k, "\"" + std::string(zendl::text::leadingCharacters(word, 40)) + "\" is neither a scale degree nor x (unmapped)");
        m.degrees.push_back(degree);
    }
    while ((int) m.degrees.size() < size)
        m.degrees.push_back(-1);
    result.ok = true;
    return result;
}

KeyPitches KeyPitches::standard() noexcept
{
    KeyPitches pitches;
    for (size_t k = 0; k < pitches.notes.size(); ++k)
        pitches.notes[k] = (double) k;
    return pitches;
}

Parsed<KeyPitches> tune(const Scale& scale, const KeyboardMapping& mapping)
{
    Parsed<KeyPitches> result;
    const int degrees = (int) scale.cents.size();
    if (degrees == 0)
    {
        result.error = "the scale has no notes";
        return result;
    }
    for (const int degree : mapping.degrees)
        if (degree > degrees)
        {
            result.error = "the mapping names degree " + std::to_string(degree) + ", but the scale has only "
                           + std::to_string(degrees);
            return result;
        }
    if (mapping.octaveDegree > degrees)
    {
        result.error = "the mapping's octave is degree " + std::to_string(mapping.octaveDegree)
                       + ", but the scale has only " + std::to_string(degrees);
        return result;
    }
    if (!(mapping.referenceHz > 0.0) || !std::isfinite(mapping.referenceHz))
    {
        result.error = "the reference frequency must be a positive number of hertz";
        return result;
    }
    const double octaveCents =
        mapping.octaveDegree > 0 ? degreeCents(scale, mapping.octaveDegree) : scale.cents.back();

    double referenceCents = 0.0;
    if (!keyCents(scale, mapping, octaveCents, mapping.referenceKey, referenceCents))
    {
        result.error = "the mapping leaves its reference key " + std::to_string(mapping.referenceKey) + " unmapped";
        return result;
    }
    const double referenceNote = 69.0 + 12.0 * std::log2(mapping.referenceHz / 440.0);
    for (int key = 0; key < 128; ++key)
    {
        auto& note = result.value.notes[(size_t) key];
        double cents = 0.0;
        if (key < mapping.firstKey || key > mapping.lastKey || !keyCents(scale, mapping, octaveCents, key, cents))
        {
            note = KeyPitches::unmapped;
            continue;
        }
        note = referenceNote + (cents - referenceCents) / 100.0;
        if (!std::isfinite(note))
        {
            result.error = "key " + std::to_string(key) + " would have no finite pitch";
            return result;
        }
    }
    result.ok = true;
    return result;
}

} // namespace zendl
