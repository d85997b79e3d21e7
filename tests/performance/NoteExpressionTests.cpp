// Per-note expression's set-up: the configuration message, the zone's channels and the bend ranges.
#include "performance/NoteExpression.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using zendl::NoteExpression;

namespace
{
// Channels count from 1 to 16 here, as the tests of the master and members expect. The order of
// the fields matters, because the cases fill them by position.
struct Controller
{
    int channel, number, value;
};

// A registered parameter's value as a controller sends it: select, then data entry.
std::vector<Controller> rpn(int channel, int parameter, int semitones, int cents = -1)
{
    // The selection must come before the data, which applies to whatever is selected at that
    // moment. For parameter 6 the data is a member count, not semitones: rpn(1, 6, 3) sends 101 =
    // 0, 100 = 6 and 6 = 3 on channel 1, a lower zone of three.
    std::vector<Controller> messages{ { channel, 101, 0 }, { channel, 100, parameter }, { channel, 6, semitones } };
    // Zero cents is a value worth sending, so a negative number is what leaves the fine data entry
    // out.
    if (cents >= 0)
        messages.push_back({ channel, 38, cents });
    return messages;
}

// Keeps the order of both lists, which the cases need: a later configuration can replace or switch
// off what an earlier one set.
std::vector<Controller> operator+(std::vector<Controller> a, const std::vector<Controller>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct ZoneCase
{
    const char* name;
    std::vector<Controller> messages;
    // The sign gives the side: 3 is the lower zone with master 1 and members 2 to 4, -5 the upper
    // zone with master 16 and members 11 to 15. With no zone both numbers are 0.
    int zone, master;
    std::vector<int> members; // a few channels that must be members
    std::vector<int> others;  // and a few that must not
};

class NoteExpressionZones : public ::testing::TestWithParam<ZoneCase>
{
};
} // namespace

TEST_P(NoteExpressionZones, TheConfigurationMessageSetsTheZone)
{
    const auto& c = GetParam();
    NoteExpression expression;
    // Nothing but controllers reaches the object, so the zone has to come out of the message
    // sequence alone.
    for (const auto& m : c.messages)
        expression.controller(m.channel, m.number, m.value);
    EXPECT_EQ(expression.zone(), c.zone);
    EXPECT_EQ(expression.master(), c.master);
    for (int ch : c.members)
        EXPECT_TRUE(expression.isMember(ch)) << ch;
    for (int ch : c.others)
        EXPECT_FALSE(expression.isMember(ch)) << ch;
}

// The member lists sit on the zone's edges: three members from channel 1 include 4 but not 5. The
// count is capped at 15, so 40 reads as 15. A count of 0 switches off only the zone of the channel
// it arrives on, which is why 0 on channel 1 leaves the upper zone of four alone. In the last case
// 127 on both selectors deselects the parameter; without that, the 0 after it would switch the
// zone off.
INSTANTIATE_TEST_SUITE_P(
    Messages, NoteExpressionZones,
    ::testing::Values(ZoneCase{ "Nothing", {}, 0, 0, {}, { 1, 2, 16 } },
                      ZoneCase{ "LowerThree", rpn(1, 6, 3), 3, 1, { 2, 3, 4 }, { 1, 5, 16 } },
                      ZoneCase{ "LowerAll", rpn(1, 6, 15), 15, 1, { 2, 9, 16 }, { 1 } },
                      ZoneCase{ "UpperFive", rpn(16, 6, 5), -5, 16, { 15, 11 }, { 16, 10, 1 } },
                      ZoneCase{ "UpperAll", rpn(16, 6, 15), -15, 16, { 1, 15 }, { 16 } },
                      ZoneCase{ "MoreThanFifteenIsFifteen", rpn(1, 6, 40), 15, 1, { 16 }, { 1 } },
                      ZoneCase{ "LowerOff", rpn(1, 6, 7) + rpn(1, 6, 0), 0, 0, {}, { 2, 8 } },
                      ZoneCase{ "OffForTheOtherZoneKeepsThisOne", rpn(16, 6, 4) + rpn(1, 6, 0), -4, 16, { 12 }, { 11 } },
                      ZoneCase{ "TheOtherZoneReplacesIt", rpn(1, 6, 4) + rpn(16, 6, 2), -2, 16, { 14, 15 }, { 2, 13 } },
                      ZoneCase{ "OnlyChannelsOneAndSixteenConfigure", rpn(5, 6, 4), 0, 0, {}, { 6 } },
                      ZoneCase{ "AnotherParameterIsNotAZone", rpn(1, 5, 4), 0, 0, {}, { 2 } },
                      ZoneCase{ "DataWithNoneSelected",
                                rpn(1, 6, 4) + std::vector<Controller>{ { 1, 101, 127 }, { 1, 100, 127 }, { 1, 6, 0 } },
                                4, 1, { 5 }, { 6 } }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NoteExpression, BendRangesStartAtFortyEightForMembersAndTwoForTheMaster)
{
    NoteExpression expression;
    // The wheel rests at 8192, and the distance from there over 8192 is the share of the range:
    // 4096 up is half, so 1 of 2 semitones.
    EXPECT_EQ(expression.bendSemitones(2, 8192 + 4096), 1.0f); // off: every channel bends by two
    expression.setZone(15);
    EXPECT_EQ(expression.bendSemitones(2, 8192 + 4096), 24.0f);
    // Wheel 0 is the full way down and reaches the range exactly. The way up ends at 16383, just
    // short of it.
    EXPECT_EQ(expression.bendSemitones(16, 8192 - 8192), -48.0f);
    EXPECT_EQ(expression.bendSemitones(1, 8192 + 4096), 1.0f);
    // The upper zone of three has channels 13 to 15 as members, so channel 2 falls back to two
    // semitones.
    expression.setZone(-3);
    EXPECT_EQ(expression.bendSemitones(2, 8192 + 4096), 1.0f) << "outside the upper zone";
    EXPECT_EQ(expression.bendSemitones(14, 8192 + 4096), 24.0f);
}

TEST(NoteExpression, TheBendRangeParameterSetsTheZonesRangesAndAZoneStartsThemAfresh)
{
    NoteExpression expression;
    for (const auto& m : rpn(2, 0, 12)) // before any zone: the plain wheel stays as it is
        expression.controller(m.channel, m.number, m.value);
    // With the wheel at 0 the result is the range itself, negated. The checks below read the
    // ranges the same way.
    EXPECT_EQ(expression.bendSemitones(2, 0), -2.0f);

    expression.setZone(15);
    // Channel 3 is a member and sets 12 semitones and 50 cents for the members; channel 1 is the
    // master and sets 7 for itself alone.
    for (const auto& m : rpn(3, 0, 12, 50) + rpn(1, 0, 7))
        expression.controller(m.channel, m.number, m.value);
    EXPECT_EQ(expression.bendSemitones(9, 0), -12.5f) << "one member's range is every member's";
    EXPECT_EQ(expression.bendSemitones(1, 0), -7.0f);

    // The zone is already fifteen, yet configuring it again puts both ranges back to 48 and 2.
    for (const auto& m : rpn(1, 6, 15))
        expression.controller(m.channel, m.number, m.value);
    EXPECT_EQ(expression.bendSemitones(9, 0), -48.0f);
    EXPECT_EQ(expression.bendSemitones(1, 0), -2.0f);
}

namespace
{
// Data entry after a non-registered parameter's selection (99, 98) is that parameter's, never ours;
// selecting a registered one again (101 or 100) is read as before.
struct NonRegisteredCase
{
    const char* name;
    // Leaves a registered parameter selected, so that data wrongly taken for it would show.
    std::vector<Controller> setUp;
    std::vector<Controller> nonRegistered; // selection and data entry
    std::vector<Controller> again;         // a registered parameter selected again, and its data
    // The zone after the last list. The first two lists are judged against a second object
    // instead.
    int zone;
    float memberRange; // semitones, after `again`
};

// Each case below goes through three lists in turn: set-up, foreign data, and a registered
// parameter again.
class NoteExpressionNonRegistered : public ::testing::TestWithParam<NonRegisteredCase>
{
};

void send(NoteExpression& expression, const std::vector<Controller>& messages)
{
    for (const auto& m : messages)
        expression.controller(m.channel, m.number, m.value);
}
} // namespace

TEST_P(NoteExpressionNonRegistered, ItsDataChangesNothingUntilARegisteredOneIsSelected)
{
    const auto& c = GetParam();
    // The twin gets the set-up alone and shows what the state must still be once the
    // non-registered data has gone by.
    NoteExpression before, expression;
    send(before, c.setUp);
    send(expression, c.setUp);
    send(expression, c.nonRegistered);
    EXPECT_EQ(expression.zone(), before.zone());
    // Channel 2 is a member in each case's set-up, so its full downward bend gives the members'
    // range.
    EXPECT_EQ(expression.bendSemitones(2, 0), before.bendSemitones(2, 0));

    // Where this list sends one selector only, the other half of the number still stands from the
    // set-up. In the last case 101 = 0 joins the earlier 100 = 6, so the 2 that follows is a
    // member count. In the cents case 38 = 25 replaces the 50 and keeps the 12 semitones, giving
    // 12.25.
    send(expression, c.again);
    EXPECT_EQ(expression.zone(), c.zone);
    EXPECT_FLOAT_EQ(expression.bendSemitones(2, 0), -c.memberRange);
}

INSTANTIATE_TEST_SUITE_P(Messages, NoteExpressionNonRegistered,
                         ::testing::Values(
                             // A configuration message sent without the null RPN after it.
                             NonRegisteredCase{ "ZoneLeftSelected",
                                                rpn(1, 6, 15),
                                                { { 1, 99, 0 }, { 1, 98, 6 }, { 1, 6, 3 } },
                                                { { 1, 101, 0 }, { 1, 100, 6 }, { 1, 6, 5 } },
                                                5,
                                                48.0f },
                             NonRegisteredCase{ "BendRangeOnAMember",
                                                rpn(1, 6, 15) + rpn(2, 0, 12),
                                                { { 2, 99, 1 }, { 2, 98, 2 }, { 2, 6, 96 } },
                                                { { 2, 100, 0 }, { 2, 6, 24 } },
                                                15,
                                                24.0f },
                             NonRegisteredCase{ "CentsOnAMember",
                                                rpn(1, 6, 15) + rpn(2, 0, 12, 50),
                                                { { 2, 99, 1 }, { 2, 38, 99 } },
                                                { { 2, 101, 0 }, { 2, 38, 25 } },
                                                15,
                                                12.25f },
                             NonRegisteredCase{ "EitherHalfOfItsNumberSelectsIt",
                                                rpn(1, 6, 15),
                                                { { 1, 98, 6 }, { 1, 6, 3 } },
                                                { { 1, 101, 0 }, { 1, 6, 2 } },
                                                2,
                                                48.0f }),
                         [](const auto& info) { return std::string(info.param.name); });
