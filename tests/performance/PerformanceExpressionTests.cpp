// Per-note expression through the performance: a controller's configuration message, its member
// channels' bend, pressure and slide, and everything as before without it.
#include "PerformanceFixture.h"

#include "parameters/Parameters.h"

namespace i = zendl::index;

namespace
{
// Registered parameter 6 with the member count as its data; 0 members switches the zone off. All
// three share sample 0, so their order in the list is what puts the selection before the data.
std::vector<zendl::MidiEvent> configure(int channel, int members)
{
    return { controller(0, 101, 0, channel), controller(0, 100, 6, channel), controller(0, 6, members, channel) };
}
zendl::MidiEvent bend(int sample, int channel, int wheel)
{
    // The wheel's 14 bits travel as two bytes of 7, the low one first: 8192 + 256 is 8448, sent as
    // 0 and 66. The channel goes into the status byte counted from 0.
    return midiEvent(sample, 0xe0 | (channel - 1), wheel & 127, wheel >> 7);
}
zendl::MidiEvent pressure(int sample, int channel, int value)
{
    zendl::MidiEvent event = midiEvent(sample, 0xd0 | (channel - 1), value, 0);
    // Channel pressure has a single data byte, so the message is two bytes long although midiEvent
    // takes two data values.
    event.size = 2;
    return event;
}
} // namespace

TEST(PerformanceExpression, AConfigurationMessageSwitchesItOnAndTheOptionShowsIt)
{
    Player player;
    player.block(64, configure(1, 4));
    EXPECT_EQ(player->expressionZone.load(), 4);
    EXPECT_EQ(player->engine.expressionMaster, 1);

    player.block(64, { bend(0, 2, 16383) });
    // The engine's channel arrays count from 0, so channel 2 is at index 1. The wheel's top is
    // 8191 of 8192, about 47.994 semitones, hence the tolerance.
    EXPECT_NEAR(player->engine.channelBend[1], 48.0f, 0.01f);
    player.block(64, configure(1, 0));
    EXPECT_EQ(player->expressionZone.load(), 0);
    EXPECT_EQ(player->engine.expressionMaster, 0);
    EXPECT_EQ(player->engine.channelBend[1], 0.0f) << "a member's bend does not stay on a plain channel";

    player->expressionZone.store(-15); // the window's or a loaded state's choice
    // No message arrives in this block; the stored zone alone has to reach the engine, with 16 as
    // the upper zone's master.
    player.block(64);
    EXPECT_EQ(player->engine.expressionMaster, 16);
}

TEST(PerformanceExpression, MemberNotesTakeTheirChannelsBendPressureAndSlide)
{
    Player player;
    player.block(64, configure(1, 15));
    // Channels 2 and 3 are members and channel 1 is the master, whose note must stay without
    // expression. The two members get different controllers, so a value landing on the wrong
    // channel would show.
    player.block(64, { noteOn(0, 60, 2), noteOn(0, 64, 3), noteOn(0, 67, 1),
                       bend(10, 2, 8192 + 256), pressure(10, 2, 127), controller(10, 74, 0, 3) });
    const auto& e = player->engine;
    EXPECT_EQ(e.channelBend[1], 1.5f) << "256 of 8192 over 48 semitones";
    EXPECT_EQ(e.channelPressure[1], 1.0f);
    // Slide runs from -1 at controller value 0, while pressure runs from 0 to 1.
    EXPECT_EQ(e.channelSlide[2], -1.0f);
    // A voice with ampStage 0 is idle and may hold leftovers, so it is passed over.
    for (const auto& v : e.voices)
        if (v.ampStage != 0)
            EXPECT_EQ(v.expressive, v.channel != 1) << v.baseNote;
    // Slide on a member is the note's own: the cutoff stays where the host has it.
    EXPECT_EQ(player->effectiveValues[(size_t) i::cutoff].load(), player.parameters[(size_t) i::cutoff]);
}

TEST(PerformanceExpression, WithoutItEveryChannelPlaysAsBefore)
{
    Player player;
    // Much the same messages as in the zone test, but with no configuration: the bend covers two
    // semitones, 4096 of 8192 giving 1, and pressure and slide do not reach the channel.
    player.block(64, { noteOn(0, 60, 2), bend(10, 2, 8192 + 4096), pressure(10, 2, 127), controller(10, 74, 0, 2) });
    const auto& e = player->engine;
    EXPECT_EQ(e.channelBend[1], 1.0f);
    EXPECT_EQ(e.channelPressure[1], 0.0f);
    EXPECT_EQ(e.channelSlide[1], 0.0f);
    EXPECT_FALSE(e.voices[0].expressive);
    EXPECT_EQ(player->effectiveValues[(size_t) i::cutoff].load(), zendl::fromNormalised(i::cutoff, 0.0f))
        << "CC 74 moves the cutoff";
}

TEST(PerformanceExpression, TheMastersControllersAndPedalSpeakForTheZone)
{
    Player player;
    player.block(64, configure(1, 15));
    // The sample positions matter: the pedal goes down at 1, before the keys come up at 2. The
    // other way round the notes would be released before it could hold them.
    player.block(64, { noteOn(0, 60, 2), noteOn(0, 64, 3), controller(1, 64, 127, 1), noteOff(2, 60, 2),
                       noteOff(2, 64, 3), controller(3, 74, 0, 1) });
    // Counting the voices keeps the loop from passing with nothing sounding.
    int held = 0;
    for (const auto& v : player->engine.voices)
        if (v.ampStage != 0)
        {
            ++held;
            // Stage 4 is the release.
            EXPECT_NE(v.ampStage, 4) << "the master's pedal holds note " << v.baseNote;
        }
    EXPECT_EQ(held, 2);
    EXPECT_EQ(player->effectiveValues[(size_t) i::cutoff].load(), zendl::fromNormalised(i::cutoff, 0.0f))
        << "CC 74 on the master moves the cutoff";

    // The pedal comes up on the master alone, and the notes on channels 2 and 3 must follow.
    player.block(64, { controller(0, 64, 0, 1) });
    for (const auto& v : player->engine.voices)
        if (v.ampStage != 0)
            EXPECT_EQ(v.ampStage, 4) << "released with the pedal: " << v.baseNote;
}

TEST(PerformanceExpression, SequencerNotesCarryNoExpression)
{
    // The upper zone of fifteen takes channel 1, the sequencer's, as a member.
    Player player;
    player->expressionZone.store(-15);
    // Each step plays the same note, so it does not matter which one the blocks below fall in.
    for (int s = 0; s < zendl::StepSequencer::numSteps; ++s)
        player->sequencer.steps[(size_t) s] =
            zendl::SequenceStep{ { { 60, -1, -1, -1 } }, { { 1.0f, 0, 0, 0 } }, 0.9f, false }.pack();
    player->sequencer.playing = true;
    // All three expressions are pushed to their ends on the sequencer's own channel, so a note
    // that took any of them would be marked expressive.
    player.block(64, { bend(0, 1, 16383), pressure(0, 1, 127), controller(0, 74, 127, 1) });
    // Without this the test would also pass if the sequencer played nothing.
    bool sounded = false;
    for (int b = 0; b < 20; ++b)
    {
        player.block(256);
        for (const auto& v : player->engine.voices)
            if (v.ampStage != 0)
            {
                sounded = true;
                EXPECT_FALSE(v.expressive);
            }
    }
    EXPECT_TRUE(sounded);
}

namespace
{
// All Notes Off on the zone's master speaks for the zone, as its pedal does; a channel outside the zone
// keeps its note.
struct ZoneNotesOffCase
{
    const char* name;
    int master, members;
    std::vector<int> zoneChannels; // each plays a note
    int outside;                   // plays a note too; 0: none (the zone takes every channel)
};

class PerformanceExpressionNotesOff : public ::testing::TestWithParam<ZoneNotesOffCase>
{
};

// The voice of a key on a channel, or null.
const zendl::Engine::Voice* voiceOf(const zendl::Engine& engine, int note, int channel)
{
    // The channel is compared as well, since the same key can sound on several channels. The
    // result points into the engine, and later blocks may give that voice to another note.
    for (const auto& v : engine.voices)
        if (v.baseNote == note && v.channel == channel && v.ampStage != 0)
            return &v;
    return nullptr;
}
} // namespace

TEST_P(PerformanceExpressionNotesOff, AllNotesOffOnTheMasterReleasesEveryMembersNotes)
{
    const auto& c = GetParam();
    Player player;
    player.block(64, configure(c.master, c.members));
    std::vector<zendl::MidiEvent> keys;
    // Each channel gets its own key: 60 on channel 2, 73 on channel 15. Key 50 lies below them
    // all, so the outside note cannot be mistaken for one of these.
    for (int ch : c.zoneChannels)
        keys.push_back(noteOn(0, 58 + ch, ch));
    if (c.outside != 0)
        keys.push_back(noteOn(0, 50, c.outside));
    player.block(64, keys);
    // Sent on the master only; the members' channels receive nothing themselves.
    player.block(64, { controller(0, 123, 0, c.master) });

    for (int ch : c.zoneChannels)
    {
        const auto* v = voiceOf(player->engine, 58 + ch, ch);
        // The voice must still be there, in its release: 64 samples are too few for it to fall
        // silent.
        ASSERT_NE(v, nullptr) << "channel " << ch;
        EXPECT_FALSE(v->keyDown) << "channel " << ch;
        EXPECT_EQ(v->ampStage, 4) << "channel " << ch;
        // The record of held keys has to be cleared along with the voice, or the key would still
        // count as down.
        EXPECT_FALSE(player->keysDown()[(size_t) (ch - 1)][(size_t) (58 + ch)]) << "channel " << ch;
    }
    if (c.outside != 0)
        EXPECT_TRUE(voiceHoldsKey(*player, 50)) << "channel " << c.outside << " is outside the zone";
}

// The outside channels are 9, well clear of members 2 to 4, and 11, right next to members 12 to
// 15. Fifteen members and the master leave no channel outside.
INSTANTIATE_TEST_SUITE_P(Zones, PerformanceExpressionNotesOff,
                         ::testing::Values(ZoneNotesOffCase{ "LowerOfFifteen", 1, 15, { 2, 3, 4 }, 0 },
                                           ZoneNotesOffCase{ "LowerOfThree", 1, 3, { 2, 4 }, 9 },
                                           ZoneNotesOffCase{ "UpperOfFour", 16, 4, { 15, 14, 12 }, 11 }),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PerformanceExpression, ResetAllControllersOnAMemberReturnsItsExpressionToRest)
{
    // The same keys, once with channel 2's expression pushed to its ends and reset, once without it.
    auto play = [](bool expressed)
    {
        Player player;
        player.block(64, configure(1, 15));
        // Channel 3's bend is in both runs, 1024 of 8192 over 48 semitones, which makes 6. It
        // shows that the reset stays on its own channel.
        std::vector<zendl::MidiEvent> events{ noteOn(0, 60, 2), noteOn(0, 64, 3), bend(0, 3, 8192 + 1024) };
        // The reset comes at sample 32, after the expression at 0, so there is something to undo.
        if (expressed)
            for (const auto& e :
                 { bend(0, 2, 16383), pressure(0, 2, 127), controller(0, 74, 127, 2), controller(32, 121, 0, 2) })
                events.push_back(e);
        player.block(64, events);
        player.block(4800); // the pressure's and slide's glides to rest all done
        return player;
    };
    // The plain run is the yardstick: the comparisons below are exact, so even a small remainder
    // of the expression fails.
    auto expressed = play(true), plain = play(false);
    const auto& e = expressed->engine;
    EXPECT_EQ(e.channelBend[1], 0.0f);
    EXPECT_EQ(e.channelPressure[1], 0.0f);
    EXPECT_EQ(e.channelSlide[1], 0.0f);
    // Inside this loop i is the voice number and hides the namespace alias of the same name.
    for (int i = 0; i < zendl::Engine::voiceCount; ++i)
    {
        // Voices are compared slot by slot, which has meaning only if both runs gave each slot the
        // same note.
        ASSERT_EQ(e.voices[(size_t) i].baseNote, plain->engine.voices[(size_t) i].baseNote);
        EXPECT_EQ(e.lanes.semis[i], plain->engine.lanes.semis[i]) << "note " << e.voices[(size_t) i].baseNote;
        EXPECT_EQ(e.lanes.cutoffOct[i], plain->engine.lanes.cutoffOct[i]) << "note " << e.voices[(size_t) i].baseNote;
    }
    EXPECT_EQ(e.channelBend[2], 6.0f) << "channel 3 keeps its own bend";
}
