#include "sounds/SoundFile.h"

#include "BuildPaths.h"
#include "engine/Engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <vector>

// The factory library is where a player first hears what the instrument does: every voice mode, the
// sequencers, tempo sync, per-note expression, each oscillator and filter feature, each delay routing.
// These counts are read from the set the build writes, the one the plug-in compiles in, so a sound
// revised or removed cannot quietly take the last few examples of a feature with it.

namespace
{
// One factory sound as its stored patch plays it: plain values, motion tracks in plain values.
struct Shown
{
    juce::String name, category, description;
    std::array<float, zendl::numControls> value{};
    std::vector<zendl::sounds::MotionSource> motions;
    std::array<std::uint64_t, zendl::StepSequencer::numSteps> steps{};
    bool hasSteps = false;
    bool sharesItsSequence = false; // another sound of the library holds the same steps
    int lfoSync = zendl::syncOff, delaySync = zendl::syncOff;

    float operator[](int parameter) const { return value[(size_t) parameter]; }

    // The setting, or any step of a motion track over it, at this plain value.
    bool reaches(int parameter, float plain) const
    {
        if (value[(size_t) parameter] == plain)
            return true;
        for (const auto& track : motions)
            if (track.parameter == parameter)
                for (const float v : track.plain)
                    if (v == plain)
                        return true;
        return false;
    }
    bool hasMotion() const { return !motions.empty(); }
};

// A stored patch as it plays, or nothing where the codec refuses it.
std::optional<Shown> shownOf(const juce::MemoryBlock& patch)
{
    const auto decoded = zendl::patch::read(patch.getData(), (int) patch.getSize());
    if (!decoded.has_value())
        return std::nullopt;
    Shown shown;
    for (int i = 0; i < zendl::numControls; ++i)
        shown.value[(size_t) i] = zendl::controls[(size_t) i].defaultValue;
    for (const auto& param : decoded->sound.parameters)
        if (const int i = zendl::findControl(param.getProperty("id").toString().toRawUTF8()); i >= 0)
            shown.value[(size_t) i] = (float) param.getProperty("value");
    for (int t = 0; t < decoded->sound.numTracks; ++t)
    {
        const auto& track = decoded->sound.tracks[(size_t) t];
        zendl::sounds::MotionSource plain{ track.parameter, {} };
        for (size_t s = 0; s < plain.plain.size(); ++s)
            plain.plain[s] = zendl::fromNormalised(track.parameter, track.values[s]);
        shown.motions.push_back(plain);
    }
    shown.steps = decoded->sound.steps;
    for (const auto word : decoded->sound.steps)
        for (const int note : zendl::SequenceStep::unpack(word).notes)
            shown.hasSteps = shown.hasSteps || note >= 0;
    shown.lfoSync = decoded->sound.lfoSync;
    shown.delaySync = decoded->sound.delaySync;
    return shown;
}

std::vector<Shown> readBuiltLibrary()
{
    std::vector<Shown> library;
    const auto set = juce::parseXML(juce::File(zendl::test::starterSet));
    if (set == nullptr)
        return library;
    for (const auto* preset : set->getChildIterator())
    {
        juce::MemoryBlock patch;
        patch.fromBase64Encoding(preset->getStringAttribute("data"));
        auto shown = shownOf(patch);
        if (!shown.has_value())
            return {};
        shown->name = preset->getStringAttribute("name");
        shown->category = preset->getStringAttribute("category");
        shown->description = preset->getStringAttribute("description");
        library.push_back(std::move(*shown));
    }
    for (auto& sound : library)
        for (const auto& other : library)
            if (&other != &sound && sound.hasSteps && other.steps == sound.steps)
                sound.sharesItsSequence = true;
    return library;
}

const std::vector<Shown>& builtLibrary()
{
    static const auto library = readBuiltLibrary();
    return library;
}

namespace ix = zendl::index;

// The voice mode's row value by the name the table gives it.
float voiceMode(const char* name)
{
    int index = 0;
    for (const auto& choice : juce::StringArray::fromTokens(zendl::controls[(size_t) ix::voiceMode].choices, "|", ""))
    {
        if (choice == name)
            return (float) index;
        ++index;
    }
    throw std::invalid_argument(std::string(name) + " is no voice mode");
}

bool playsTheArpeggiator(const Shown& s)
{
    // The old Poly/Arp mode's arpeggiator switch is the same arpeggiator.
    return s[ix::voiceMode] == voiceMode("Arp") || (s[ix::voiceMode] == 0.0f && s[ix::arp] == 1.0f);
}

bool lfoTo(const Shown& s, float target)
{
    return s[ix::lfoDepth] > 0.0f && s[ix::lfoTarget] == target;
}

// An echo heard through the routing: the mix up, and the routing in the setting or a motion step.
bool echoesThrough(const Shown& s, float routing)
{
    return s[ix::delayMix] > 0.0f && s.reaches(ix::delayRouting, routing);
}

// Made for an MPE controller: the description says so, and the patch gives slide and pressure room.
// Slide moves a note's cutoff three octaves either way (Engine::slideOctaves), so the cutoff leaves
// that room inside the filter's range; a held note holds, so there is time to shape it; and no LFO
// vibrato of the sound's own blurs the one pressure brings. Notes of the arpeggiator and the sequencer
// never take a key's expression.
bool madeForMpe(const Shown& s)
{
    const double room = std::exp2(zendl::Engine::slideOctaves);
    return s.description.contains("MPE") && s[ix::cutoff] * room <= 20000.0 && s[ix::cutoff] / room >= 20.0 &&
           s[ix::sustain] >= 0.5f && !lfoTo(s, 2.0f) && !playsTheArpeggiator(s) && !s.hasSteps;
}

struct Coverage
{
    std::string what;
    int atLeast;
    std::function<bool(const Shown&)> shows;
};

void PrintTo(const Coverage& coverage, std::ostream* out)
{
    *out << coverage.what << " in at least " << coverage.atLeast;
}

std::vector<Coverage> coverageTable()
{
    std::vector<Coverage> table;
    for (const char* mode : { "Poly", "Duo", "Unison", "Mono", "Chord", "Delay", "Sidechain" })
        table.push_back({ std::string("VoiceMode") + mode, 4,
                          [value = voiceMode(mode)](const Shown& s) { return s[ix::voiceMode] == value; } });
    table.push_back({ "VoiceModeArp", 4, playsTheArpeggiator });
    table.push_back({ "StepSequence", 16, [](const Shown& s) { return s.hasSteps && !s.sharesItsSequence; } });
    table.push_back({ "MotionSequence", 8, [](const Shown& s) { return s.hasMotion(); } });
    table.push_back({ "TempoSync", 12, [](const Shown& s) {
                         return zendl::isNoteValue(s.lfoSync) || zendl::isNoteValue(s.delaySync);
                     } });
    table.push_back({ "MadeForMpe", 8, madeForMpe });
    table.push_back({ "HardSync", 4, [](const Shown& s) { return s.reaches(ix::sync, 1.0f); } });
    table.push_back({ "Ring", 4, [](const Shown& s) { return s.reaches(ix::ring, 1.0f); } });
    table.push_back({ "CrossMod", 4, [](const Shown& s) { return s[ix::crossMod] > 0.0f; } });
    table.push_back({ "Noise", 4, [](const Shown& s) { return s[ix::noise] > 0.0f; } });
    table.push_back({ "TwoPoleSlope", 4, [](const Shown& s) { return s[ix::poles] == 0.0f; } });
    table.push_back({ "FourPoleSlope", 4, [](const Shown& s) { return s[ix::poles] == 1.0f; } });
    table.push_back({ "LfoToCutoff", 4, [](const Shown& s) { return lfoTo(s, 0.0f); } });
    table.push_back({ "LfoToShape", 4, [](const Shown& s) { return lfoTo(s, 1.0f); } });
    table.push_back({ "LfoToPitch", 4, [](const Shown& s) { return lfoTo(s, 2.0f); } });
    // A sound without echo says so with the delay out of the path: the mix knob then does nothing.
    table.push_back({ "DelayBypass", 4, [](const Shown& s) { return s.reaches(ix::delayRouting, 0.0f); } });
    table.push_back({ "DelayPreFilter", 4, [](const Shown& s) { return echoesThrough(s, 1.0f); } });
    table.push_back({ "DelayPostFilter", 4, [](const Shown& s) { return echoesThrough(s, 2.0f); } });
    // "Other" is only where a sound without a category lands.
    for (const char* category : zendl::sounds::categories)
        if (juce::String(category) != "Other")
            table.push_back({ std::string("Category") + category, 8,
                              [category](const Shown& s) { return s.category == category; } });
    return table;
}

class LibraryCoverage : public ::testing::TestWithParam<Coverage>
{
};
} // namespace

TEST_P(LibraryCoverage, ShowsEnoughSounds)
{
    const auto& library = builtLibrary();
    ASSERT_GT(library.size(), 31u) << "the set the build wrote is missing or unreadable";
    juce::StringArray showing;
    for (const auto& sound : library)
        if (GetParam().shows(sound))
            showing.add(sound.name);
    EXPECT_GE(showing.size(), GetParam().atLeast) << "only: " << showing.joinIntoString(", ");
}

INSTANTIATE_TEST_SUITE_P(FactorySet, LibraryCoverage, ::testing::ValuesIn(coverageTable()),
                         [](const auto& info) { return info.param.what; });

// The counts above read the features through these predicates: each must see a feature where it is,
// and not where it is not, or a count could be met by sounds that do not show the feature at all.
TEST(LibraryCoverage, ReadsFeaturesFromAPatch)
{
    const auto table = coverageTable();
    const auto shows = [&](const std::string& what, std::vector<zendl::sounds::Setting> settings, int steps = 0)
    {
        zendl::sounds::Source source;
        source.settings = std::move(settings);
        for (int k = 0; k < steps; ++k)
            source.steps[(size_t) k] = zendl::SequenceStep{ { 60, -1, -1, -1 }, { 1.0f, 0, 0, 0 } }.pack();
        auto shown = shownOf(zendl::sounds::patchOf(source));
        if (!shown.has_value())
            throw std::runtime_error("the codec refused the probe");
        shown->description = "For MPE: a probe.";
        for (const auto& c : table)
            if (c.what == what)
                return c.shows(*shown);
        throw std::runtime_error(what + " is not in the table");
    };
    const zendl::sounds::Setting roomForSlide{ ix::cutoff, 1000.0f };

    // A new instance: the delay routed Pre Filter with its mix at zero, no arpeggiator.
    EXPECT_FALSE(shows("DelayPreFilter", {}));
    EXPECT_FALSE(shows("DelayBypass", {}));
    EXPECT_FALSE(shows("VoiceModeArp", {}));
    EXPECT_TRUE(shows("DelayPreFilter", { { ix::delayMix, 0.2f } }));
    EXPECT_TRUE(shows("DelayBypass", { { ix::delayRouting, 0.0f } }));

    // An LFO with no depth goes nowhere; with depth it goes to its target alone.
    EXPECT_FALSE(shows("LfoToShape", { { ix::lfoTarget, 1.0f } }));
    EXPECT_TRUE(shows("LfoToShape", { { ix::lfoTarget, 1.0f }, { ix::lfoDepth, 0.5f } }));
    EXPECT_FALSE(shows("LfoToCutoff", { { ix::lfoTarget, 1.0f }, { ix::lfoDepth, 0.5f } }));

    // The old Poly/Arp mode plays the arpeggiator only with its switch on.
    EXPECT_TRUE(shows("VoiceModeArp", { { ix::voiceMode, 0.0f }, { ix::arp, 1.0f } }));

    // Slide and pressure need a held note, a cutoff with room both ways, no vibrato of the sound's own,
    // and notes from a key.
    EXPECT_TRUE(shows("MadeForMpe", { roomForSlide }));
    EXPECT_FALSE(shows("MadeForMpe", { { ix::cutoff, 12000.0f } }));
    EXPECT_FALSE(shows("MadeForMpe", { roomForSlide, { ix::sustain, 0.0f } }));
    EXPECT_FALSE(shows("MadeForMpe", { roomForSlide, { ix::lfoTarget, 2.0f }, { ix::lfoDepth, 0.02f } }));
    EXPECT_FALSE(shows("MadeForMpe", { roomForSlide, { ix::voiceMode, 0.0f }, { ix::arp, 1.0f } }));
    EXPECT_FALSE(shows("MadeForMpe", { roomForSlide }, 4));
    EXPECT_TRUE(shows("StepSequence", {}, 4));
}
