// MIDI as the performance plays it: notes, velocity, the pitch wheel, the pedal, the HOLD latch, the
// channel-mode messages, and the window's requests taken at a block's start.

#include "PerformanceFixture.h"

TEST(PerformanceMidi, VelocityZeroNoteOnReleasesTheNote)
{
    Player p;
    p.block(64, { noteOn(0, 60) });
    ASSERT_TRUE(voiceHoldsKey(*p, 60));
    p.block(64, { noteOn(0, 60, 1, 0) });
    EXPECT_FALSE(voiceHoldsKey(*p, 60));
    EXPECT_FALSE(p->keysDown()[0][60]);
}

TEST(PerformanceMidi, PitchWheelSetsTheChannelsBend)
{
    Player p;
    p.block(16, { midiEvent(0, 0xe2, 0x7f, 0x7f) });
    EXPECT_FLOAT_EQ(p->engine.channelBend[2], 1.999755859375f);
    EXPECT_FLOAT_EQ(p->engine.channelBend[0], 0.0f);
    p.block(16, { midiEvent(0, 0xe2, 0, 0) });
    EXPECT_FLOAT_EQ(p->engine.channelBend[2], -2.0f);
}

TEST(PerformanceMidi, SustainPedalThresholdIsBetween63And64)
{
    Player p;
    p.block(16, { controller(0, 64, 64, 2) });
    EXPECT_TRUE(p->engine.sustainPedal[1]);
    p.block(16, { controller(0, 64, 63, 2) });
    EXPECT_FALSE(p->engine.sustainPedal[1]);
}

TEST(PerformanceMidi, HoldLatchesReleasedKeysUntilPressedAgainOrSwitchedOff)
{
    Player p;
    p->hold = true;
    p.block(64, { noteOn(0, 60), noteOff(10, 60), noteOn(20, 64), noteOff(30, 64) });
    EXPECT_TRUE(voiceHoldsKey(*p, 60));
    EXPECT_TRUE(voiceHoldsKey(*p, 64));
    EXPECT_TRUE(p->latchedNotes[60].load());

    // Pressing the latched C4 again lets go of it without a new note.
    const auto stampsBefore = p->engine.stampCounter;
    p.block(64, { noteOn(0, 60) });
    EXPECT_FALSE(voiceHoldsKey(*p, 60));
    EXPECT_EQ(p->engine.stampCounter, stampsBefore);
    EXPECT_FALSE(p->latchedNotes[60].load());
    EXPECT_TRUE(voiceHoldsKey(*p, 64));

    p->hold = false;
    p.block(64);
    EXPECT_FALSE(voiceHoldsKey(*p, 64));
    EXPECT_FALSE(p->latchedNotes[64].load());
}

TEST(PerformanceMidi, OutOfRangeMidiReachesNeitherEngineNorSequencer)
{
    Player p;
    p->sequencer.recording = true;
    // A malformed note-on whose note byte has the top bit set.
    p.block(64, { midiEvent(0, 0x90, 0xC8, 0x64) });
    EXPECT_EQ(p->engine.heldCount, 0);
    EXPECT_EQ(p->sequencer.recordKeyCount, 0);
}

TEST(PerformanceMidi, ZeroSampleBlockConsumesRequests)
{
    Player p;
    p.block(64, { noteOn(0, 60) });
    p->resetRequested = true;
    p->clearSequenceRequested = true;
    p->motionEraseRequest = ~std::uint64_t{ 0 };
    p.block(0);
    EXPECT_FALSE(p->resetRequested.load());
    EXPECT_FALSE(p->clearSequenceRequested.load());
    EXPECT_EQ(p->motionEraseRequest.load(), 0u);
    EXPECT_EQ(p->engine.heldCount, 0);
}

TEST(PerformanceMidi, AllNotesOffOnChannelOneStopsTheSequencerButKeepsTheSteps)
{
    Player p;
    p->sequencer.steps[0] = zendl::SequenceStep{ { { 60, -1, -1, -1 } }, { { 1.0f, 0, 0, 0 } }, 0.5f, false }.pack();
    p->sequencer.playing = true;
    p.block(64);
    ASSERT_TRUE(p->sequenceNotes()[60]);
    p.block(64, { controller(0, 123, 0, 1) });
    EXPECT_FALSE(p->sequencer.playing.load());
    EXPECT_FALSE(p->sequenceNotes()[60]);
    EXPECT_NE(p->sequencer.steps[0].load(), zendl::emptyStepWord);
}

TEST(PerformanceMidi, KeyboardAndSequencerShareAChannelOneNoteUntilBothLetGo)
{
    Player p;
    p->sequencer.steps[0] = zendl::SequenceStep{ { { 60, -1, -1, -1 } }, { { 1.0f, 0, 0, 0 } }, 0.1f, false }.pack();
    p.block(16, { noteOn(0, 60) });
    p->sequencer.playing = true;
    // The sequencer's step starts and its gate (0.1 of 6000 samples) ends while the key stays down.
    p.block(1000);
    EXPECT_FALSE(p->sequenceNotes()[60]);
    EXPECT_TRUE(voiceHoldsKey(*p, 60));

    // Now the other way round: the key goes up while the sequencer still holds the note.
    p->sequencer.steps[1] = zendl::SequenceStep{ { { 60, -1, -1, -1 } }, { { 1.0f, 0, 0, 0 } }, 0.9f, false }.pack();
    p.block(5100); // into step 2
    ASSERT_TRUE(p->sequenceNotes()[60]);
    p.block(16, { noteOff(0, 60) });
    EXPECT_TRUE(voiceHoldsKey(*p, 60));
}
