#include "sequencer/MotionSequencer.h"
#include "parameters/Parameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using zendl::MotionSequencer;

TEST(MotionSequencer, RecordRefusesWhatCannotCarryMotion)
{
    MotionSequencer m;
    struct Case
    {
        const char* name;
        int parameter, step;
        float value;
    };
    const Case cases[] = {
        { "keyboard octave", 34, 0, 0.5f },
        { "motion playback switch", 47, 0, 0.5f },
        { "motion smooth switch", 48, 0, 0.5f },
        { "negative parameter", -1, 0, 0.5f },
        { "parameter 49", 49, 0, 0.5f },
        { "step 16", 10, 16, 0.5f },
        { "negative step", 10, -1, 0.5f },
        { "NaN", 10, 0, std::numeric_limits<float>::quiet_NaN() },
        { "infinity", 10, 0, std::numeric_limits<float>::infinity() },
    };
    for (const auto& c : cases)
        EXPECT_FALSE(m.record(c.parameter, c.step, c.value, 0.0f)) << c.name;
    // A non-finite fill would spread over the whole new track and make the saved patch unloadable.
    EXPECT_FALSE(m.record(10, 0, 0.5f, std::numeric_limits<float>::quiet_NaN()));
    for (const auto& track : m.tracks)
        EXPECT_EQ(track.parameter.load(), -1);
}

TEST(MotionSequencer, NewSlotIsFilledAndValuesAreClamped)
{
    MotionSequencer m;
    ASSERT_TRUE(m.record(10, 3, 1.5f, 0.25f));
    const int slot = m.findSlot(10);
    ASSERT_EQ(slot, 0);
    for (int s = 0; s < 16; ++s)
        EXPECT_FLOAT_EQ(m.tracks[0].values[(size_t) s].load(), s == 3 ? 1.0f : 0.25f);
    ASSERT_TRUE(m.record(11, 0, 0.5f, 7.0f));
    EXPECT_FLOAT_EQ(m.tracks[1].values[9].load(), 1.0f) << "the fill is clamped too";
    ASSERT_TRUE(m.record(10, 4, -0.5f, 0.9f));
    EXPECT_FLOAT_EQ(m.tracks[0].values[4].load(), 0.0f);
    EXPECT_FLOAT_EQ(m.tracks[0].values[5].load(), 0.25f) << "an existing slot is not refilled";
}

TEST(MotionSequencer, NoFreeSlotRefusesANewParameterAndClearFreesThem)
{
    // There are exactly as many slots as recordable parameters, so a slot can only run out when one
    // holds something that is not live; take the last slot that way.
    MotionSequencer m;
    m.tracks[MotionSequencer::numSlots - 1].parameter = 47;
    int used = 0;
    for (int p = 0; p < zendl::numControls; ++p)
        if (zendl::isMotionRecordable(p) && p != 46)
            used += m.record(p, 0, 0.5f, 0.5f) ? 1 : 0;
    ASSERT_EQ(used, MotionSequencer::numSlots - 1);
    EXPECT_FALSE(m.record(46, 0, 0.5f, 0.5f));
    EXPECT_EQ(m.findSlot(46), -1);
    EXPECT_TRUE(m.record(0, 1, 0.1f, 0.5f)) << "a parameter that already has a slot still records";

    m.clear(7);
    EXPECT_EQ(m.tracks[7].parameter.load(), -1);
    EXPECT_TRUE(m.record(46, 0, 0.5f, 0.5f));
    EXPECT_EQ(m.findSlot(46), 7);
    m.clear(46); // out of range: nothing
    EXPECT_EQ(m.findSlot(46), 7);
    m.clear(-1);
    for (const auto& track : m.tracks)
        EXPECT_EQ(track.parameter.load(), -1);
}
