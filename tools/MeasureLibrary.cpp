// zendrel-measure-library: every sound of the factory set played through the built plug-in, as a host
// plays it, on a phrase that suits its category, and measured.
//
//   zendrel-measure-library [--plugin BUNDLE] [--set SET.zendlbank] [--velocity 1..127] [--picture MAP.png]
//
// It prints one row per sound: integrated loudness (BS.1770), true peak (four times oversampled),
// spectral centroid and how far it moves, attack and release times, the share of energy below 250 Hz,
// how much of a held note is left after 0.9 s, spectral flatness, and the nearest other sound in the
// measures' space;
// then the five closest pairs, the sounds closer than the stated minimum distance, the sounds off the
// library's median loudness or over the peak ceiling, and the sounds whose measures contradict their
// category. --picture draws the sounds on the plane of the measures' two main directions (PCA), one
// colour per category. New instances play with the high-quality oscillators, as a new instance does.

#include "LibraryPhrases.h"
#include "PluginHost.h"
#include "analysis/Loudness.h"
#include "analysis/SoundFeatures.h"
#include "plugin/PatchCodec.h"
#include "presets/PresetLibrary.h"
#include "presets/SafeXml.h"
#include "sounds/SoundFile.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <map>
#include <numeric>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

// The library's bounds: every sound within this of the median integrated loudness, and no sample's true
// peak above the ceiling at full velocity (what a mastering limiter would otherwise meet first).
constexpr double loudnessToleranceLu = 1.0;
constexpr double peakCeilingDbtp = -1.0;

// The distance is the root mean square of the differences of the seven normalised measures (each in
// units of the library's own spread), so two sounds alike in all but one measure, which differs by the
// library's whole spread, stand 1/sqrt(7) = 0.38 apart. Under 0.3 they differ by less than 0.8 of a
// spread in one respect and nothing else: the measures see one sound twice. The ear may still tell
// them apart (the measures know nothing of rhythm, voicing or pitch), so such a pair is one to listen
// to side by side, and to change or drop only by ear.
constexpr double minimumDistance = 0.3;

struct Sound
{
    juce::String name, category;
    juce::MemoryBlock patch;
};

struct Measures
{
    zendl::loudness::Level level;
    double truePeakDbtp = 0.0;
    zendl::analysis::Spectrum spectrum;
    double attackSeconds = 0.0, releaseSeconds = 0.0;
    double heldLevel = -1.0; // the first note's level at 90 % of it over its peak; -1 for a sequence
};

using zendl::library::Phrase;

std::vector<float> play(const juce::File& bundle, const Sound& sound, const Phrase& phrase, juce::String& error)
{
    auto loaded = zendl::host::loadPlugin(bundle, rate, block);
    if (loaded.instance == nullptr)
    {
        error = loaded.error;
        return {};
    }
    auto& instance = *loaded.instance;
    instance.enableAllBuses();
    zendl::host::TempoPlayHead playHead;
    playHead.bpm = phrase.bpm;
    if (phrase.sequenced)
        playHead.transport = zendl::host::Transport{ 0.0, std::nullopt, phrase.lastEnd * phrase.bpm / 60.0 };
    instance.setPlayHead(&playHead);
    instance.prepareToPlay(rate, block);
    // The sound, then the options a new instance has (a patch carries none, and restoring one turns
    // them off): high-quality oscillators, and for a sequence the host's transport to start it.
    if (!zendl::host::setPluginState(instance, sound.patch) ||
        !zendl::host::setHighQualityOscillators(instance, true) ||
        (phrase.sequenced && !zendl::host::setFollowTransport(instance)))
    {
        error = "the plug-in refuses the sound or its options";
        return {};
    }
    // The new latency reaches the host as a message, as a VST3's restartComponent does.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    const int latency = instance.getLatencySamples();
    const auto audio = zendl::host::render(instance, phrase.midi, rate, block,
                                           phrase.seconds + (latency + block) / rate, nullptr, nullptr, &playHead);
    const int total = (int) std::ceil(phrase.seconds * rate);
    if (latency < 0 || audio.getNumSamples() < latency + total)
    {
        error = "the render came out short";
        return {};
    }
    return { audio.getReadPointer(0) + latency, audio.getReadPointer(0) + latency + total };
}

Measures measure(const std::vector<float>& take, const Phrase& phrase)
{
    Measures m;
    m.level = zendl::loudness::levelOf(take, rate);
    m.truePeakDbtp = zendl::analysis::truePeakDbtp(take);
    m.spectrum = zendl::analysis::spectrumOf(take, rate);
    const auto envelope = zendl::analysis::envelopeOf(take, rate);
    m.attackSeconds = envelope.attackSeconds(phrase.firstStart, phrase.firstEnd);
    m.releaseSeconds = envelope.releaseSeconds(phrase.lastEnd);
    if (!phrase.sequenced)
    {
        const double peak = envelope.peakBetween(phrase.firstStart, phrase.firstEnd);
        m.heldLevel =
            peak > 0.0 ? envelope.at(phrase.firstStart + 0.9 * (phrase.firstEnd - phrase.firstStart)) / peak : 0.0;
    }
    return m;
}

// What a category promises, checked against the measures: a rule names the category, what is
// measured, and the finding when it fails.
struct Rule
{
    const char* category;
    const char* finding;
    bool (*holds)(const Measures&);
};

const Rule rules[] = {
    { "Bass", "under 30 % of its energy below 250 Hz", [](const Measures& m) { return m.spectrum.lowShare >= 0.3; } },
    // A pad swells: under 80 ms to half its level is a keys or brass attack.
    { "Pad", "speaks in under 80 ms", [](const Measures& m) { return m.attackSeconds >= 0.08; } },
    { "Drone", "speaks in under 80 ms", [](const Measures& m) { return m.attackSeconds >= 0.08; } },
    // A pluck and a drum die away under a held key: a third of the level left at 0.9 s is a sustain.
    { "Pluck", "holds a third of its level under a held key", [](const Measures& m) { return m.heldLevel < 0.33; } },
    { "Percussion", "holds a third of its level under a held key",
      [](const Measures& m) { return m.heldLevel < 0.33; } },
    { "Percussion", "takes over 20 ms to speak", [](const Measures& m) { return m.attackSeconds <= 0.02; } },
    { "Drone", "falls silent within half a second of the key's release",
      [](const Measures& m) { return m.releaseSeconds >= 0.5; } },
};

// Flatness in decibels: a sine is some -40 dB, resonant filtered noise some -15 dB, white noise -2.5 dB.
double flatnessDb(const Measures& m)
{
    return 10.0 * std::log10(std::max(1.0e-6, m.spectrum.flatness));
}

// The measures that describe a sound's character (not its level, which the library evens out), on
// scales where equal steps sound alike: octaves, and times as logarithms.
std::vector<double> featuresOf(const Measures& m, double medianHeld)
{
    return { std::log2(std::max(20.0, m.spectrum.centroidHz)),
             m.spectrum.centroidMovement,
             std::log10(std::max(0.001, m.attackSeconds)),
             std::log10(std::max(0.01, m.releaseSeconds)),
             m.spectrum.lowShare,
             m.heldLevel < 0.0 ? medianHeld : m.heldLevel,
             flatnessDb(m) / 10.0 };
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : 0.5 * (values[middle - 1] + values[middle]);
}

// The rows as z-scores: each measure minus its mean over the library, over its spread.
std::vector<std::vector<double>> normalised(std::vector<std::vector<double>> rows)
{
    if (rows.empty())
        return rows;
    for (size_t d = 0; d < rows[0].size(); ++d)
    {
        double mean = 0.0, square = 0.0;
        for (const auto& row : rows)
            mean += row[d];
        mean /= (double) rows.size();
        for (const auto& row : rows)
            square += (row[d] - mean) * (row[d] - mean);
        const double spread = std::sqrt(square / (double) rows.size());
        for (auto& row : rows)
            row[d] = spread > 1.0e-12 ? (row[d] - mean) / spread : 0.0;
    }
    return rows;
}

double distance(const std::vector<double>& a, const std::vector<double>& b)
{
    double sum = 0.0;
    for (size_t d = 0; d < a.size(); ++d)
        sum += (a[d] - b[d]) * (a[d] - b[d]);
    return std::sqrt(sum / (double) a.size());
}

// The two directions along which the normalised measures spread most (power iteration on their
// covariance, the first taken out before the second), and each sound's place along them.
std::vector<std::pair<double, double>> principalPlane(const std::vector<std::vector<double>>& rows)
{
    const size_t n = rows.size(), dims = rows.empty() ? 0 : rows[0].size();
    std::vector<std::vector<double>> covariance(dims, std::vector<double>(dims, 0.0));
    for (const auto& row : rows)
        for (size_t i = 0; i < dims; ++i)
            for (size_t j = 0; j < dims; ++j)
                covariance[i][j] += row[i] * row[j] / (double) n;
    std::vector<std::vector<double>> axes;
    for (int axis = 0; axis < 2; ++axis)
    {
        std::vector<double> v(dims);
        for (size_t i = 0; i < dims; ++i)
            v[i] = 1.0 + 0.1 * (double) i; // any start not orthogonal to the answer
        for (int round = 0; round < 500; ++round)
        {
            std::vector<double> next(dims, 0.0);
            for (size_t i = 0; i < dims; ++i)
                for (size_t j = 0; j < dims; ++j)
                    next[i] += covariance[i][j] * v[j];
            for (const auto& found : axes) // stay clear of the first direction
            {
                const double along = std::inner_product(next.begin(), next.end(), found.begin(), 0.0);
                for (size_t i = 0; i < dims; ++i)
                    next[i] -= along * found[i];
            }
            const double length = std::sqrt(std::inner_product(next.begin(), next.end(), next.begin(), 0.0));
            if (length < 1.0e-12)
                break;
            for (size_t i = 0; i < dims; ++i)
                v[i] = next[i] / length;
        }
        axes.push_back(v);
    }
    std::vector<std::pair<double, double>> points;
    for (const auto& row : rows)
        points.emplace_back(std::inner_product(row.begin(), row.end(), axes[0].begin(), 0.0),
                            std::inner_product(row.begin(), row.end(), axes[1].begin(), 0.0));
    return points;
}

bool drawPicture(const juce::File& file, const std::vector<Sound>& sounds,
                 const std::vector<std::pair<double, double>>& points)
{
    constexpr int width = 1600, height = 1100, margin = 70;
    juce::Image image(juce::Image::RGB, width, height, true);
    juce::Graphics g(image);
    g.fillAll(juce::Colours::white);

    // The library's categories in their own order, so a category keeps its colour as sounds are added.
    juce::StringArray categories;
    for (const char* category : zendl::sounds::categories)
        for (const auto& sound : sounds)
            if (sound.category == category)
            {
                categories.add(category);
                break;
            }
    const auto colourOf = [&](const juce::String& category)
    {
        const int index = zendl::sounds::categoryIndex(category.toStdString());
        const int count = (int) zendl::sounds::categories.size();
        // Neighbours in the list sit apart on the colour wheel: every fifth step round it.
        return juce::Colour::fromHSV((float) ((index * 5) % count) / (float) count, 0.9f,
                                     index % 2 == 0 ? 0.78f : 0.55f, 1.0f);
    };

    double minX = 0.0, maxX = 0.0, minY = 0.0, maxY = 0.0;
    for (const auto& [x, y] : points)
    {
        minX = std::min(minX, x), maxX = std::max(maxX, x);
        minY = std::min(minY, y), maxY = std::max(maxY, y);
    }
    const auto place = [&](double x, double y)
    {
        const double px = margin + (x - minX) / std::max(1.0e-9, maxX - minX) * (width - 2 * margin - 320);
        const double py = height - margin - (y - minY) / std::max(1.0e-9, maxY - minY) * (height - 2 * margin);
        return juce::Point<float>((float) px, (float) py);
    };

    g.setColour(juce::Colours::lightgrey);
    g.drawHorizontalLine((int) place(0.0, 0.0).y, (float) margin, (float) (width - margin - 160));
    g.drawVerticalLine((int) place(0.0, 0.0).x, (float) margin, (float) (height - margin));
    g.setColour(juce::Colours::darkgrey);
    g.setFont(15.0f);
    g.drawText("The factory sounds on the two main directions of their measures (PCA of centroid, its movement, "
               "attack, release, bass share, hold, flatness)",
               margin, 15, width - 2 * margin, 24, juce::Justification::centredLeft);

    g.setFont(12.0f);
    for (size_t i = 0; i < sounds.size(); ++i)
    {
        const auto at = place(points[i].first, points[i].second);
        g.setColour(colourOf(sounds[i].category));
        g.fillEllipse(at.x - 5.0f, at.y - 5.0f, 10.0f, 10.0f);
        g.drawText(sounds[i].name, (int) at.x + 8, (int) at.y - 8, 200, 16, juce::Justification::centredLeft);
    }
    for (int c = 0; c < categories.size(); ++c)
    {
        g.setColour(colourOf(categories[c]));
        g.fillEllipse((float) (width - 170), (float) (margin + 22 * c), 12.0f, 12.0f);
        g.setColour(juce::Colours::black);
        g.drawText(categories[c], width - 150, margin - 2 + 22 * c, 140, 16, juce::Justification::centredLeft);
    }

    file.deleteFile();
    juce::FileOutputStream out(file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream(image, out);
}

int fail(const juce::String& message)
{
    std::cerr << "zendrel-measure-library: " << message << std::endl;
    return 1;
}

const char* const usage =
    "usage: zendrel-measure-library [--plugin BUNDLE] [--set SET.zendlbank] [--velocity 1..127] [--picture MAP.png]";
} // namespace

int main(int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;

    const auto here = juce::File::getCurrentWorkingDirectory();
    juce::File bundle(ZENDL_VST3_BUNDLE), setFile(ZENDL_STARTER_SET), picture;
    int velocity = 127;
    for (int i = 1; i < argc; ++i)
    {
        const auto arg = zendl::stringFromOutside(argv[i]);
        const bool hasValue = i + 1 < argc;
        if (arg == "--plugin" && hasValue)
            bundle = here.getChildFile(zendl::stringFromOutside(argv[++i]));
        else if (arg == "--set" && hasValue)
            setFile = here.getChildFile(zendl::stringFromOutside(argv[++i]));
        else if (arg == "--picture" && hasValue)
            picture = here.getChildFile(zendl::stringFromOutside(argv[++i]));
        else if (arg == "--velocity" && hasValue)
        {
            const auto text = zendl::stringFromOutside(argv[++i]);
            velocity = text.getIntValue();
            if (!text.containsOnly("0123456789") || velocity < 1 || velocity > 127)
                return fail(usage);
        }
        else
            return fail(usage);
    }

    // The set read as IMPORT reads it: checked whole, every patch by the codec.
    std::vector<Sound> sounds;
    {
        juce::MemoryBlock bytes;
        if (!zendl::readFileAtMost(setFile, 64 << 20, bytes))
            return fail("cannot read " + setFile.getFullPathName());
        const juce::TemporaryFile folder;
        folder.getFile().createDirectory();
        PresetLibrary library(folder.getFile().getChildFile("Presets.xml"), [](const juce::MemoryBlock& blob)
                              { return zendl::patch::read(blob.getData(), (int) blob.getSize()).has_value(); });
        const auto id = library.importBank(bytes);
        if (id.isEmpty())
            return fail(setFile.getFullPathName() + ": " + library.lastError);
        for (const auto& preset : library.presets(id))
            sounds.push_back({ preset.name, preset.category, library.data(preset.id) });
        folder.getFile().deleteRecursively();
    }
    if (sounds.empty())
        return fail(setFile.getFullPathName() + " holds no sounds");

    std::vector<Measures> measures;
    std::printf("%-24s %-10s %7s %7s %8s %6s %8s %8s %5s %5s %5s\n", "sound", "category", "LUFS", "dBTP", "centroid",
                "moves", "attack", "release", "low", "held", "flat");
    std::printf("%-24s %-10s %7s %7s %8s %6s %8s %8s %5s %5s %5s\n", "", "", "", "", "Hz", "oct", "ms", "ms", "%", "%",
                "dB");
    for (const auto& sound : sounds)
    {
        const auto phrase = zendl::library::phraseForPatch(sound.patch, sound.category, (float) velocity / 127.0f);
        juce::String error;
        const auto take = play(bundle, sound, phrase, error);
        if (take.empty())
            return fail(sound.name + ": " + error);
        measures.push_back(measure(take, phrase));
        const auto& m = measures.back();
        std::printf("%-24s %-10s %7.1f %7.1f %8.0f %6.2f %8.0f %8.0f %5.0f %5s %5.0f\n", sound.name.toRawUTF8(),
                    sound.category.toRawUTF8(), m.level.lufs, m.truePeakDbtp, m.spectrum.centroidHz,
                    m.spectrum.centroidMovement, m.attackSeconds * 1000.0, m.releaseSeconds * 1000.0,
                    m.spectrum.lowShare * 100.0,
                    m.heldLevel < 0.0 ? "seq" : juce::String(juce::roundToInt(m.heldLevel * 100.0)).toRawUTF8(),
                    flatnessDb(m));
        std::fflush(stdout);
    }

    std::vector<double> held, levels;
    for (const auto& m : measures)
    {
        if (m.heldLevel >= 0.0)
            held.push_back(m.heldLevel);
        levels.push_back(m.level.lufs);
    }
    std::vector<std::vector<double>> rows;
    for (const auto& m : measures)
        rows.push_back(featuresOf(m, median(held)));
    const auto space = normalised(rows);

    struct Pair
    {
        size_t a, b;
        double distance;
    };
    std::vector<Pair> pairs;
    for (size_t a = 0; a < space.size(); ++a)
        for (size_t b = a + 1; b < space.size(); ++b)
            pairs.push_back({ a, b, distance(space[a], space[b]) });
    std::sort(pairs.begin(), pairs.end(), [](const Pair& x, const Pair& y) { return x.distance < y.distance; });

    std::printf("\nnearest neighbour (distance: RMS of the measures' differences, in units of the library's spread)\n");
    for (size_t i = 0; i < sounds.size(); ++i)
    {
        const Pair* nearest = nullptr;
        for (const auto& pair : pairs)
            if (pair.a == i || pair.b == i)
            {
                nearest = &pair;
                break;
            }
        if (nearest != nullptr)
            std::printf("  %-24s %-24s %5.2f\n", sounds[i].name.toRawUTF8(),
                        sounds[nearest->a == i ? nearest->b : nearest->a].name.toRawUTF8(), nearest->distance);
    }

    int findings = 0;
    std::printf("\nthe five closest pairs (minimum distance %.2f)\n", minimumDistance);
    for (size_t p = 0; p < std::min<size_t>(5, pairs.size()); ++p)
    {
        const bool tooClose = pairs[p].distance < minimumDistance;
        findings += tooClose ? 1 : 0;
        std::printf("  %5.2f  %s / %s%s\n", pairs[p].distance, sounds[pairs[p].a].name.toRawUTF8(),
                    sounds[pairs[p].b].name.toRawUTF8(), tooClose ? "  <- closer than the minimum" : "");
    }
    for (size_t p = 5; p < pairs.size() && pairs[p].distance < minimumDistance; ++p, ++findings)
        std::printf("  %5.2f  %s / %s  <- closer than the minimum\n", pairs[p].distance,
                    sounds[pairs[p].a].name.toRawUTF8(), sounds[pairs[p].b].name.toRawUTF8());

    const double medianLufs = median(levels);
    std::printf("\nloudness: median %.1f LUFS; every sound within %.0f LU of it, true peak at most %.0f dBTP "
                "(velocity %d)\n",
                medianLufs, loudnessToleranceLu, peakCeilingDbtp, velocity);
    for (size_t i = 0; i < sounds.size(); ++i)
    {
        const auto& m = measures[i];
        if (std::abs(m.level.lufs - medianLufs) > loudnessToleranceLu)
            std::printf("  %-24s %+5.1f LU from the median\n", sounds[i].name.toRawUTF8(), m.level.lufs - medianLufs),
                ++findings;
        if (m.truePeakDbtp > peakCeilingDbtp)
            std::printf("  %-24s true peak %.1f dBTP\n", sounds[i].name.toRawUTF8(), m.truePeakDbtp), ++findings;
    }

    std::printf("\nmeasures against the category\n");
    for (size_t i = 0; i < sounds.size(); ++i)
        for (const auto& rule : rules)
            if (sounds[i].category == rule.category && !rule.holds(measures[i]) &&
                !(measures[i].heldLevel < 0.0 && std::string(rule.finding).find("held key") != std::string::npos))
            {
                std::printf("  %-24s %s %s\n", sounds[i].name.toRawUTF8(), rule.category, rule.finding);
                ++findings;
            }
    std::printf("\n%d sounds, %d findings\n", (int) sounds.size(), findings);

    if (picture != juce::File())
    {
        if (!drawPicture(picture, sounds, principalPlane(space)))
            return fail("cannot write " + picture.getFullPathName());
        std::printf("picture -> %s\n", picture.getFullPathName().toRawUTF8());
    }
    return 0;
}
