// Per-note expression through the built VST3 and LV2: a controller configures the zone, and each
// member channel's bend, pressure and slide reach only the note played on it.

#include "HostFixture.h"

#include <complex>

namespace
{
constexpr double rate = 48000.0;
constexpr double twoPi = 6.283185307179586;

double hzOf(int key) { return 440.0 * std::pow(2.0, (key - 69) / 12.0); }

// The Hann-windowed spectrum of channel 0 at `hz` over `n` samples from `from`, in phase with
// absolute time, so that two windows' phases tell how far a tone is from `hz`.
std::complex<double> spectrumAt(const juce::AudioBuffer<float>& audio, int from, int n, double hz)
{
    std::complex<double> sum;
    for (int i = 0; i < n; ++i)
    {
        const double window = 0.5 - 0.5 * std::cos(twoPi * (i + 0.5) / n);
        sum += (double) audio.getSample(0, from + i) * window * std::polar(1.0, -twoPi * hz * (from + i) / rate);
    }
    return sum;
}

// The frequency of the tone near `guess` (within a few hertz) over `n` samples from `from`: from the
// phase it gains between two overlapping windows, which other tones a few dozen hertz away hardly
// touch.
double toneHz(const juce::AudioBuffer<float>& audio, int from, int n, double guess)
{
    const int gap = n / 4;
    double hz = guess;
    for (int pass = 0; pass < 3; ++pass)
    {
        const auto a = spectrumAt(audio, from, n - gap, hz), b = spectrumAt(audio, from + gap, n - gap, hz);
        hz += std::arg(b / a) / (twoPi * gap / rate);
    }
    return hz;
}

double levelDb(const juce::AudioBuffer<float>& audio, int from, int n, double hz)
{
    return 20.0 * std::log10(std::abs(spectrumAt(audio, from, n, hz)) + 1e-30);
}



// The configuration message of the lower zone with fifteen member channels, as a controller sends it.
// A VST3 host hands controllers to a plug-in as parameter values, and those that arrive together lose
// their order (JUCE's hosting gives a block's at its start, ordered by parameter): a message of three
// only keeps its order where its parts come a block or more apart, as here.
void configureZone(juce::MidiMessageSequence& midi)
{
    midi.addEvent(juce::MidiMessage::controllerEvent(1, 101, 0), 0.0);
    midi.addEvent(juce::MidiMessage::controllerEvent(1, 100, 6), 0.015);
    midi.addEvent(juce::MidiMessage::controllerEvent(1, 6, 15), 0.03);
}

constexpr int low = 57, high = 62; // 220 Hz and 293.7 Hz: their harmonics stay apart

class HostedExpression : public ::testing::TestWithParam<Format>
{
};
} // namespace

TEST_P(HostedExpression, ABendOnOneMemberChannelMovesOnlyItsNoteByTheCentsAsked)
{
    auto loaded = loadBuilt(GetParam());
    ASSERT_NE(loaded.instance, nullptr) << loaded.error;
    auto& plugin = *loaded.instance;
    sinePatch(plugin);
    juce::MidiMessageSequence midi;
    configureZone(midi);
    midi.addEvent(juce::MidiMessage::noteOn(2, low, 0.9f), 0.06);
    midi.addEvent(juce::MidiMessage::noteOn(3, high, 0.9f), 0.06);
    // 256 steps of the wheel's 8192 over a member's 48 semitones: 150 cents up.
    midi.addEvent(juce::MidiMessage::pitchWheel(2, 8192 + 256), 0.6);
    midi.sort();
    const auto audio = zendl::host::render(plugin, midi, rate, 512, 1.2);

    const int before = (int) (0.2 * rate), after = (int) (0.8 * rate), n = (int) (0.3 * rate);

    EXPECT_NEAR(cents(toneHz(audio, before, n, hzOf(low)), hzOf(low)), 0.0, 0.1) << formatName(GetParam());
    EXPECT_NEAR(cents(toneHz(audio, after, n, hzOf(low) * std::pow(2.0, 1.5 / 12.0)), hzOf(low)), 150.0, 0.1)
        << formatName(GetParam());
    EXPECT_NEAR(cents(toneHz(audio, after, n, hzOf(high)), hzOf(high)), 0.0, 0.1)
        << formatName(GetParam()) << ": the other note stays";
}

TEST_P(HostedExpression, PressureAndSlideChangeOnlyTheirNotesVoice)
{
    // Both instances are loaded before either plays, as the controller tests do.
    auto first = loadBuilt(GetParam()), second = loadBuilt(GetParam());
    ASSERT_NE(first.instance, nullptr) << first.error;
    ASSERT_NE(second.instance, nullptr) << second.error;
    const auto play = [](juce::AudioPluginInstance& plugin, bool expressed)
    {
        // A saw through a filter at 2 kHz: the slide can take the low note's harmonics away.
        setPlain(plugin, "wave1", 0.0f);
        setPlain(plugin, "shape1", 0.0f);
        setPlain(plugin, "level2", 0.0f);
        setPlain(plugin, "egAmount", 0.0f);
        setPlain(plugin, "keyTrack", 0.0f);
        setPlain(plugin, "cutoff", 2000.0f);
        setPlain(plugin, "delayMix", 0.0f);
        setPlain(plugin, "sustain", 1.0f);
        juce::MidiMessageSequence midi;
        configureZone(midi);
        midi.addEvent(juce::MidiMessage::noteOn(2, low, 0.9f), 0.06);
        midi.addEvent(juce::MidiMessage::noteOn(3, high, 0.9f), 0.06);
        if (expressed)
        {
            midi.addEvent(juce::MidiMessage::controllerEvent(2, 74, 0), 0.3); // the slide at its bottom
            midi.addEvent(juce::MidiMessage::channelPressureChange(2, 127), 0.3);
        }
        midi.sort();
        return zendl::host::render(plugin, midi, rate, 512, 1.5);
    };
    const auto plain = play(*first.instance, false), expressed = play(*second.instance, true);
    const int from = (int) (0.5 * rate), n = (int) (0.8 * rate);

    // The slide closes the low note's filter three octaves: its third harmonic all but goes.
    EXPECT_LT(levelDb(expressed, from, n, 3 * hzOf(low)), levelDb(plain, from, n, 3 * hzOf(low)) - 20.0)
        << formatName(GetParam());
    for (int harmonic : { 1, 2 }) // the third would meet the low note's fourth, 880 Hz
        EXPECT_NEAR(levelDb(expressed, from, n, harmonic * hzOf(high)), levelDb(plain, from, n, harmonic * hzOf(high)), 0.5)
            << formatName(GetParam()) << ": the other note's harmonic " << harmonic;

    // Pressure is the low note's vibrato; the other note holds its pitch. Over windows of 50 ms its
    // partials swinging past blur the other note's by a cent at most; a vibrato of its own would swing
    // it fifty times that.
    const auto swing = [&](int key)
    {
        double lowest = 1e9, highest = -1e9;
        for (int w = 0; w < 16; ++w)
        {
            const double c = cents(toneHz(expressed, from + w * 2400, 2400, hzOf(key)), hzOf(key));
            lowest = std::min(lowest, c);
            highest = std::max(highest, c);
        }
        return highest - lowest;
    };
    EXPECT_GT(swing(low), 50.0) << formatName(GetParam());
    EXPECT_LT(swing(low), 100.0) << formatName(GetParam()) << ": half a semitone either way at most";
    EXPECT_LT(swing(high), 2.5) << formatName(GetParam());
    // And over longer windows, which the swinging partials hardly reach, it stays to a tenth of a cent.
    for (int w = 0; w < 4; ++w)
        EXPECT_NEAR(cents(toneHz(expressed, from + w * 9600, 9600, hzOf(high)), hzOf(high)), 0.0, 0.1)
            << formatName(GetParam()) << ", window " << w;
}

TEST_P(HostedExpression, WithoutItAMemberChannelsControllersActAsBefore)
{
    // No zone: channel 2's wheel bends by two semitones at most, and CC 74 on it is the cutoff's.
    auto first = loadBuilt(GetParam()), second = loadBuilt(GetParam()), third = loadBuilt(GetParam());
    for (const auto* loaded : { &first, &second, &third })
        ASSERT_NE(loaded->instance, nullptr) << loaded->error;
    const auto play = [](juce::AudioPluginInstance& plugin, std::initializer_list<juce::MidiMessage> messages)
    {
        sinePatch(plugin);
        juce::MidiMessageSequence midi;
        midi.addEvent(juce::MidiMessage::noteOn(2, low, 0.9f), 0.06);
        for (const auto& message : messages)
            midi.addEvent(message, 0.1);
        midi.sort();
        return zendl::host::render(plugin, midi, rate, 512, 1.0);
    };
    const int from = (int) (0.5 * rate), n = (int) (0.4 * rate);
    const auto bent = play(*first.instance, { juce::MidiMessage::pitchWheel(2, 8192 + 2048) });
    EXPECT_NEAR(cents(toneHz(bent, from, n, hzOf(low) * std::pow(2.0, 0.5 / 12.0)), hzOf(low)), 50.0, 0.1)
        << formatName(GetParam());
    const auto plain = play(*second.instance, {}),
               closed = play(*third.instance, { juce::MidiMessage::controllerEvent(2, 74, 0) });
    EXPECT_LT(levelDb(closed, from, n, hzOf(low)), levelDb(plain, from, n, hzOf(low)) - 20.0)
        << formatName(GetParam()) << ": CC 74 closed the filter";
}

INSTANTIATE_TEST_SUITE_P(Formats, HostedExpression, ::testing::Values(Format::vst3, Format::lv2),
                         [](const auto& info) { return std::string(formatName(info.param)); });
