// The engine playing through a tuning: each key at the pitch its table gives, a chord's notes as keys of
// the tuning, sub-octaves as true octaves, a key left out silent, and the standard table the sound as
// it always was.

#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zendl::test
{
namespace
{
// Nineteen equal steps to the octave, key 60 at middle C.
std::array<double, 128> nineteen()
{
    std::array<double, 128> pitches{};
    for (int k = 0; k < 128; ++k)
        pitches[(std::size_t) k] = 60.0 + 12.0 * (k - 60) / 19.0;
    return pitches;
}

// A pure sine from VCO 1 alone, the filter open and still, so zero crossings give the pitch.
Engine sineEngine()
{
    auto e = makeEngine();
    e.wave1 = 0;
    e.shape1 = 1.0f;
    e.level2 = 0.0f;
    e.egAmount = 0.0f;
    e.cutoff = 20000.0f;
    return e;
}

double measuredHz(Engine& e)
{
    skip(e, 4800);
    return zeroCrossingHz(render(e, 48000), 48000.0);
}

double cents(double hz, double reference) { return 1200.0 * std::log2(hz / reference); }
double noteHz(double note) { return 440.0 * std::pow(2.0, (note - 69.0) / 12.0); }
} // namespace

TEST(EngineTuning, EachKeySoundsAtItsTablesPitch)
{
    for (const int key : { 41, 60, 61, 79, 90 })
    {
        auto e = sineEngine();
        e.keyPitch = nineteen();
        e.noteOn(key, 1.0f, 1);
        EXPECT_NEAR(cents(measuredHz(e), noteHz(e.keyPitch[(std::size_t) key])), 0.0, 0.1) << "key " << key;
    }
}

// Without a tuning every voice plays exactly its note number, as before there were tunings: the lanes
// get the same pitch to the last bit in every voice mode that moves notes.
TEST(EngineTuning, TheStandardTableIsTheNoteNumberExactly)
{
    for (const int mode : { 0, 3, 4 }) // poly with inversions, mono with sub-octaves, chord
    {
        auto e = makeEngine();
        e.voiceMode = mode;
        e.voiceDepth = 0.8f;
        e.noteOn(60, 0.9f, 1);
        if (mode == 0)
            e.noteOn(64, 0.7f, 1);
        skip(e, 64);
        int sounding = 0;
        for (int i = 0; i < Engine::voiceCount; ++i)
            if (e.voices[(std::size_t) i].ampStage != 0)
            {
                ++sounding;
                EXPECT_EQ(e.soundingPitchOf(i), (double) e.voices[(std::size_t) i].note) << "mode " << mode;
            }
        EXPECT_GE(sounding, 2) << "mode " << mode;
    }
}

TEST(EngineTuning, AKeyTheTuningLeavesOutPlaysNothing)
{
    auto e = makeEngine();
    e.keyPitch[61] = unmappedKeyPitch;
    e.noteOn(61, 1.0f, 1);
    EXPECT_EQ(e.heldCount, 0);
    const auto out = render(e, 2000);
    EXPECT_EQ(*std::max_element(out.begin(), out.end()), 0.0f);
}

// In chord mode the chord's intervals are keys of the tuning; in mono the sub-octaves are octaves.
TEST(EngineTuning, ChordsFollowTheScaleAndSubOctavesStayOctaves)
{
    auto chord = makeEngine();
    chord.keyPitch = nineteen();
    chord.voiceMode = 4;
    chord.voiceDepth = 0.0f; // the first chord row
    chord.noteOn(60, 1.0f, 1);
    skip(chord, 64);
    auto mono = makeEngine();
    mono.keyPitch = nineteen();
    mono.voiceMode = 3;
    mono.voiceDepth = 1.0f;
    mono.noteOn(62, 1.0f, 1);
    skip(mono, 64);

    EXPECT_EQ(chord.activeMode, 4);
    int chordNotes = 0, monoNotes = 0;
    for (int i = 0; i < Engine::voiceCount; ++i)
    {
        const auto& v = chord.voices[(std::size_t) i];
        if (v.ampStage == 0)
            continue;
        ++chordNotes;
        const int key = v.note; // the key the chord's interval reaches
        EXPECT_DOUBLE_EQ(chord.soundingPitchOf(i), chord.keyPitch[(std::size_t) key]) << "voice " << i;
    }
    for (int i = 0; i < Engine::voiceCount; ++i)
    {
        const auto& v = mono.voices[(std::size_t) i];
        if (v.ampStage == 0)
            continue;
        ++monoNotes;
        const double octaves = (v.note - v.baseNote) / 12.0;
        EXPECT_DOUBLE_EQ(mono.soundingPitchOf(i), mono.keyPitch[62] + 12.0 * octaves) << "voice " << i;
    }
    EXPECT_GE(chordNotes, 3);
    EXPECT_EQ(monoNotes, 4) << "the key and three sub-octave voices";
}

} // namespace zendl::test
