// zendl_tone_quality: how clean the oscillators sound, through the built VST3 as a host plays it, in
// both oscillator qualities. Each sound is one held note with the filter open, every modulation and
// the delay off; the steady part (after the first half second) is read by zendl::analysis::analyseTone
// and printed as markdown tables.
//
//   build/bench/zendl_tone_quality [--plugin PATH] [--rate HZ]... [--window N]

#include "PluginHost.h"
#include "analysis/ToneAnalysis.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace
{

const char* usage = R"(usage: zendl_tone_quality [options]
  --plugin PATH   the .vst3 bundle (default: the one this build makes)
  --rate HZ       a sample rate to measure at (repeatable; default 48000 and 44100)
  --window N      samples analysed per note, a power of two from 32768 (default 262144: the longer the
                  window, the closer to a harmonic an alias can sit and still count as one)
)";

constexpr int blockSize = 512;
constexpr double skipSeconds = 0.5;
// Only the harmonics a listener hears as brightness are compared between the two qualities; near
// Nyquist the two may differ by design (a steeper band limit), and that is not a duller sound.
constexpr double comparedBelowHz = 16000.0;

using Settings = std::vector<std::pair<const char*, float>>;

// One held note, VCO 1 saw at 8' on its own, nothing moving: what every sound starts from.
const Settings plainNote = {
    { "wave1", 0.0f },     { "octave1", 1.0f },      { "shape1", 0.0f },         { "level1", 0.7f },
    { "tune1", 0.0f },     { "wave2", 0.0f },        { "octave2", 1.0f },        { "shape2", 0.0f },
    { "tune2", 0.0f },     { "level2", 0.0f },       { "noise", 0.0f },          { "cutoff", 20000.0f },
    { "resonance", 0.0f }, { "keyTrack", 0.0f },     { "egAmount", 0.0f },       { "lfoDepth", 0.0f },
    { "pitchEg", 0.0f },   { "crossMod", 0.0f },     { "sync", 0.0f },           { "ring", 0.0f },
    { "delayMix", 0.0f },  { "delayRouting", 0.0f }, { "filterVelocity", 0.0f },
};

// VCO 2 an octave and a fifth above VCO 1 (4' and +7 semitones), heard alone at VCO 1's old level, so
// what is measured is the modulated oscillator itself.
constexpr float fifthSemitones = 7.0f;
const Settings secondOscillatorHeard = {
    { "octave2", 2.0f }, { "tune2", fifthSemitones }, { "level1", 0.0f }, { "level2", 0.7f }
};

// How a sound is made to repeat at VCO 1's period, so that everything off its harmonics is an error.
enum class Periodic
{
    byItself,  // one oscillator, or VCO 2 restarted by VCO 1 (sync)
    justFifth, // ring: VCO 2 at exactly 3:1 (+7.02 semitones); the tempered fifth's products never repeat
    retuned,   // cross modulation: VCO 2's mean pitch moves with the depth, so it is measured and retuned
};

struct Sound
{
    std::string name;
    int note;
    Settings settings; // over plainNote
    Periodic periodic = Periodic::byItself;
};

Settings with(Settings a, const Settings& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const float justFifthSemitones = (float) (12.0 * std::log2(1.5));

const std::vector<Sound> sounds = {
    { "saw", 96, {} },
    { "saw", 108, {} },
    { "square, 50 % width", 84, { { "wave1", 2.0f } } },
    { "square, 50 % width", 96, { { "wave1", 2.0f } } },
    { "square, 5 % width (shape max)", 84, { { "wave1", 2.0f }, { "shape1", 1.0f } } },
    { "square, 5 % width (shape max)", 96, { { "wave1", 2.0f }, { "shape1", 1.0f } } },
    { "hard sync", 84, with(secondOscillatorHeard, { { "sync", 1.0f } }) },
    { "ring modulation", 84, with(secondOscillatorHeard, { { "ring", 1.0f }, { "tune2", justFifthSemitones } }),
      Periodic::justFifth },
    { "cross modulation 0.5", 84, with(secondOscillatorHeard, { { "crossMod", 0.5f } }), Periodic::retuned },
    { "triangle", 96, { { "wave1", 1.0f } } },
};

enum class Quality
{
    standard,
    high
};

const char* qualityName(Quality q)
{
    return q == Quality::high ? "high-quality" : "standard";
}

juce::String noteName(int note)
{
    return juce::MidiMessage::getMidiNoteName(note, true, true, 4);
}

juce::String rateName(double rate)
{
    return juce::String(rate / 1000.0, rate == std::floor(rate / 1000.0) * 1000.0 ? 0 : 1) + " kHz";
}

juce::String db(double value)
{
    return juce::String(value, 1) + " dB";
}

// The instance's option as its state holds it after the restore, or nothing when the state has none.
std::optional<juce::String> qualityOption(juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock blob;
    if (!zendl::host::getPluginState(instance, blob))
        return std::nullopt;
    const auto xml = juce::AudioProcessor::getXmlFromBinary(blob.getData(), (int) blob.getSize());
    const auto* options = xml != nullptr ? xml->getChildByName("OPTIONS") : nullptr;
    if (options == nullptr || !options->hasAttribute("quality"))
        return std::nullopt;
    return options->getStringAttribute("quality");
}

struct Measured
{
    zendl::analysis::ToneReport report;
    bool optionKept = true; // the instance's state says the quality asked for
    float tune2 = 0.0f;     // VCO 2's pitch setting in the render measured
};

struct Render
{
    const juce::File& bundle;
    Quality quality;
    double rate;
    int window;
};

std::optional<Measured> measure(const Render& render, int note, const Settings& settings, juce::String& error)
{
    auto loaded = zendl::host::loadPlugin(render.bundle, render.rate, blockSize);
    if (loaded.instance == nullptr)
    {
        error = loaded.error;
        return std::nullopt;
    }
    auto& instance = *loaded.instance;
    instance.enableAllBuses();
    instance.prepareToPlay(render.rate, blockSize);

    // A new instance starts in high quality, so standard is asked for by a restored state that lacks
    // the option, as a session saved before it existed would be.
    const auto option = render.quality == Quality::high ? std::optional<juce::String>("high") : std::nullopt;
    if (!zendl::host::setHighQualityOscillators(instance, render.quality == Quality::high))
    {
        error = "cannot restore a state into " + render.bundle.getFullPathName();
        return std::nullopt;
    }
    Measured measured;
    measured.optionKept = qualityOption(instance) == option;

    // Later settings win, as they would from a host setting the same parameter twice.
    for (const auto& [id, plain] : with(plainNote, settings))
    {
        if (!zendl::host::setPlainValue(instance, id, plain))
        {
            error = juce::String("the plug-in has no parameter ") + id;
            return std::nullopt;
        }
        if (std::string(id) == "tune2")
            measured.tune2 = plain;
    }

    juce::MidiMessageSequence held;
    held.addEvent(juce::MidiMessage::noteOn(1, note, 0.9f), 0.0);
    const int skip = (int) std::lround(skipSeconds * render.rate);
    const double seconds = (skip + render.window + blockSize) / render.rate;
    const auto audio = zendl::host::render(instance, held, render.rate, blockSize, seconds);
    instance.releaseResources();
    measured.report = zendl::analysis::analyseTone(audio.getReadPointer(0) + skip, render.window, render.rate,
                                                   zendl::analysis::noteHz(note));
    return measured;
}

// Cross modulation bends VCO 2 exponentially by VCO 1's wave, which raises VCO 2's mean pitch by a factor
// that depends on the depth alone; its lines then lie at that mean pitch plus multiples of VCO 1's, off
// VCO 1's harmonics. Two renders a small, known ratio apart move the loudest line by that ratio of the
// mean pitch, which gives the mean pitch; VCO 2 is then retuned by the least that puts it on a multiple
// of VCO 1, and the sound repeats at VCO 1's period.
std::optional<Measured> measureRetuned(const Render& render, const Sound& sound, juce::String& error)
{
    constexpr float nudgeSemitones = 0.5f;
    const double ratio = std::exp2(nudgeSemitones / 12.0);
    const auto first = measure(render, sound.note, sound.settings, error);
    if (!first)
        return std::nullopt;
    const auto nudged =
        measure(render, sound.note, with(sound.settings, { { "tune2", first->tune2 + nudgeSemitones } }), error);
    if (!nudged)
        return std::nullopt;
    const double meanPitchHz = (nudged->report.loudestHz - first->report.loudestHz) / (ratio - 1.0);
    const double fundamentalHz = zendl::analysis::noteHz(sound.note);
    const double multiple = std::max(1.0, std::round(meanPitchHz / fundamentalHz));
    const float retuned = first->tune2 + (float) (12.0 * std::log2(multiple * fundamentalHz / meanPitchHz));
    if (!(meanPitchHz > 0.0) || !(retuned >= -12.0f && retuned <= 12.0f))
    {
        error = "cannot find VCO 2's mean pitch under cross modulation (loudest lines at " +
                juce::String(first->report.loudestHz, 1) + " and " + juce::String(nudged->report.loudestHz, 1) + " Hz)";
        return std::nullopt;
    }
    return measure(render, sound.note, with(sound.settings, { { "tune2", retuned } }), error);
}

// The largest difference between two renders' harmonics below comparedBelowHz, in dB.
double largestHarmonicDifference(const zendl::analysis::ToneReport& a, const zendl::analysis::ToneReport& b, int note)
{
    double largest = 0.0;
    const auto count = std::min(a.harmonicDb.size(), b.harmonicDb.size());
    for (std::size_t k = 1; k < count && k * zendl::analysis::noteHz(note) < comparedBelowHz; ++k)
        if (a.harmonicDb[k] > -100.0 || b.harmonicDb[k] > -100.0) // below, both read rounding noise (a square's even ones)
            largest = std::max(largest, std::abs(a.harmonicDb[k] - b.harmonicDb[k]));
    return largest;
}

struct Options
{
    juce::File plugin = juce::File(ZENDL_VST3_BUNDLE);
    std::vector<double> rates;
    int window = 1 << 18;
};

std::optional<juce::String> parse(const juce::StringArray& args, Options& options)
{
    for (int i = 1; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (arg == "--help" || arg == "-h")
            return juce::String("usage");
        if (arg == "--plugin" && hasValue)
            options.plugin = juce::File::getCurrentWorkingDirectory().getChildFile(args[++i]);
        else if (arg == "--rate" && hasValue)
        {
            const double rate = args[++i].getDoubleValue();
            if (rate < 8000.0 || rate > 384000.0)
                return "--rate needs a sample rate from 8000 to 384000, not " + args[i];
            options.rates.push_back(rate);
        }
        else if (arg == "--window" && hasValue)
        {
            const int window = args[++i].getIntValue();
            if (window < zendl::analysis::minimumWindowSize || window > (1 << 22) || !juce::isPowerOfTwo(window))
                return "--window needs a power of two from 32768 to 4194304, not " + args[i];
            options.window = window;
        }
        else
            return "unknown or incomplete option " + arg + "\n" + usage;
    }
    if (options.rates.empty())
        options.rates = { 48000.0, 44100.0 };
    return std::nullopt;
}

} // namespace

int main(int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    for (int i = 0; i < argc; ++i)
        args.add(juce::String::fromUTF8(argv[i]));
    Options options;
    if (const auto problem = parse(args, options))
    {
        if (*problem == "usage")
            return (std::cout << usage, 0);
        std::cerr << "zendl_tone_quality: " << *problem << std::endl;
        return 2;
    }

    // (rate, sound, quality) → what was measured.
    using Key = std::tuple<double, std::size_t, Quality>;
    std::map<Key, zendl::analysis::ToneReport> results;
    std::map<Key, float> tunings; // VCO 2's pitch setting, semitones
    bool optionIgnored = false;
    for (const double rate : options.rates)
        for (std::size_t s = 0; s < sounds.size(); ++s)
            for (const auto quality : { Quality::standard, Quality::high })
            {
                juce::String error;
                const Render render{ options.plugin, quality, rate, options.window };
                const auto measured = sounds[s].periodic == Periodic::retuned
                                          ? measureRetuned(render, sounds[s], error)
                                          : measure(render, sounds[s].note, sounds[s].settings, error);
                if (!measured)
                {
                    std::cerr << "zendl_tone_quality: " << error << std::endl;
                    return 1;
                }
                optionIgnored = optionIgnored || !measured->optionKept;
                results[{ rate, s, quality }] = measured->report;
                tunings[{ rate, s, quality }] = measured->tune2;
            }

    juce::StringArray halfWidths;
    for (const double rate : options.rates)
        halfWidths.add(juce::String(results[{ rate, 0, Quality::standard }].harmonicHalfWidthHz, 1) + " Hz at " +
                       rateName(rate));
    std::cout << "Zendrel through " << options.plugin.getFullPathName() << ": one held note, VCO 1 at 8', filter "
              << "open, modulation and delay off; " << options.window << " samples after the first " << skipSeconds
              << " s, Hann window. Components within " << zendl::analysis::harmonicHalfWidthBins << " bins ("
              << halfWidths.joinIntoString(", ") << ") of a harmonic count as that harmonic.\n\n";

    // The saw: C7 and C8, the two notes the oscillators are judged on.
    std::cout << "| oscillators | rate | inharmonic energy / total, C7 (MIDI 96) | worst single alias below the "
                 "fundamental, C7 | same, C8 (MIDI 108): inharmonic / worst |\n|---|---|---|---|---|\n";
    for (const auto quality : { Quality::standard, Quality::high })
        for (const double rate : options.rates)
        {
            const auto& c7 = results[{ rate, 0, quality }];
            const auto& c8 = results[{ rate, 1, quality }];
            std::cout << "| Zendrel " << qualityName(quality) << " | " << rateName(rate) << " | " << db(c7.inharmonicDb)
                      << " | " << db(c7.worstAliasDb) << " | " << juce::String(c8.inharmonicDb, 1) << " / "
                      << db(c8.worstAliasDb) << " |\n";
        }

    // Past the saw, a sound's fundamental may be far from its loudest line (sync and ring at 3:1 put
    // most of it on the third harmonic), so the worst alias is given against the loudest harmonic.
    std::cout << "\n| sound | note | rate | standard: inharmonic / worst alias re the loudest harmonic (at Hz) | "
                 "high-quality: the same | harmonics below 16 kHz, largest difference |\n|---|---|---|---|---|---|\n";
    auto cell = [](const zendl::analysis::ToneReport& r)
    {
        const double loudest = *std::max_element(r.harmonicDb.begin() + 1, r.harmonicDb.end());
        return juce::String(r.inharmonicDb, 1) + " / " + db(r.worstAliasDb - loudest) + " (" +
               juce::String(r.worstAliasHz, 0) + ")";
    };
    for (std::size_t s = 0; s < sounds.size(); ++s)
        for (const double rate : options.rates)
        {
            const auto& standard = results[{ rate, s, Quality::standard }];
            const auto& high = results[{ rate, s, Quality::high }];
            std::cout << "| " << sounds[s].name << " | " << noteName(sounds[s].note) << " | " << rateName(rate) << " | "
                      << cell(standard) << " | " << cell(high) << " | "
                      << db(largestHarmonicDifference(standard, high, sounds[s].note)) << " |\n";
        }

    std::cout << "\nHard sync, ring and cross modulation: VCO 2 (saw) at 4', level 0.7, VCO 1 level 0; the "
                 "fundamental is VCO 1's pitch. Sync: VCO 2 at +7 semitones. Ring: at +"
              << juce::String(justFifthSemitones, 2)
              << " (3:1), as the tempered fifth's products never repeat. Cross modulation: VCO 2 retuned from +7 "
                 "so that its mean pitch, raised by the modulation, is a multiple of VCO 1's:";
    for (std::size_t s = 0; s < sounds.size(); ++s)
        if (sounds[s].periodic == Periodic::retuned)
            for (const double rate : options.rates)
                for (const auto quality : { Quality::standard, Quality::high })
                    std::cout << " " << juce::String(tunings[{ rate, s, quality }], 3) << " (" << qualityName(quality)
                              << ", " << rateName(rate) << ")";
    std::cout << ".\n";
    if (optionIgnored)
        std::cout << "\nNote: the instance's state did not keep the quality asked for (this build has no such "
                     "option), so both qualities rendered the same sound.\n";
    return 0;
}
