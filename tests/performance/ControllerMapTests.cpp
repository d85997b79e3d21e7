#include "performance/ControllerMap.h"

#include <gtest/gtest.h>

#include <array>
#include <utility>

// The controller map alone: its default bindings, binding and forgetting, and a controller's value as
// a parameter's plain value. The settings file's text is the plug-in's (tests/plugin/ControllerTests.cpp).

namespace
{
namespace i = zendl::index;
using Map = zendl::ControllerMap;
} // namespace

TEST(ControllerMap, DefaultMapHoldsTheCommonControllersAndNeverAReservedOne)
{
    const auto& defaults = Map::defaults();
    const std::pair<int, int> expected[] = {
        { 74, i::cutoff }, { 71, i::resonance }, { 73, i::attack },
        { 72, i::release }, { 1, i::lfoDepth },  { 7, i::gain },
    };
    for (const auto& [controller, parameter] : expected)
        EXPECT_EQ(defaults[(size_t) controller], parameter) << "CC " << controller;

    std::array<int, zendl::numControls> controllersOf{};
    for (int c = 0; c < Map::numControllers; ++c)
    {
        const int parameter = defaults[(size_t) c];
        if (parameter == Map::none)
            continue;
        EXPECT_TRUE(Map::isBindable(c)) << "CC " << c;
        ASSERT_GE(parameter, 0);
        ASSERT_LT(parameter, zendl::numControls);
        ++controllersOf[(size_t) parameter];
    }
    for (int parameter = 0; parameter < zendl::numControls; ++parameter)
        EXPECT_LE(controllersOf[(size_t) parameter], 1) << zendl::controls[(size_t) parameter].id;

    // Every knob and switch of the panel answers a controller by default; the rest are the legacy
    // arpeggiator pair, the keyboard octave and the motion switches.
    int covered = 0;
    for (int count : controllersOf)
        covered += count;
    EXPECT_EQ(covered, zendl::numControls - 5);

    for (int reserved : { 0, 6, 32, 38, 64, 96, 101, 120, 121, 123, 127 })
        EXPECT_FALSE(Map::isBindable(reserved)) << "CC " << reserved;
}

TEST(ControllerMap, BindingMovesAParameterAwayFromItsOldControllerAndRefusesReservedOnes)
{
    Map map;
    EXPECT_TRUE(map.bind(3, i::cutoff));
    EXPECT_EQ(map.parameterFor(3), i::cutoff);
    EXPECT_EQ(map.parameterFor(74), Map::none) << "one controller per parameter";
    EXPECT_EQ(map.controllerFor(i::cutoff), 3);

    for (int bad : { 64, 120, 123, -1, 128 })
        EXPECT_FALSE(map.bind(bad, i::resonance)) << "CC " << bad;
    EXPECT_FALSE(map.bind(9, zendl::numControls));
    EXPECT_FALSE(map.bind(9, -1));
    EXPECT_EQ(map.controllerFor(i::resonance), 71);

    EXPECT_TRUE(map.forget(3));
    EXPECT_FALSE(map.forget(3));
    EXPECT_EQ(map.controllerFor(i::cutoff), Map::none);
    map.reset();
    EXPECT_EQ(map.table(), Map::defaults());
}

// Every row, every value: a continuous parameter climbs from its minimum to its maximum without a step
// back; a choice parameter gives each choice an equal share of the travel, in order, ending on the last.
TEST(ControllerMap, PlainValuesCoverEachRowsRangeInOrder)
{
    for (int parameter = 0; parameter < zendl::numControls; ++parameter)
    {
        const auto& row = zendl::controls[(size_t) parameter];
        SCOPED_TRACE(row.id);
        EXPECT_EQ(Map::plainValue(parameter, 0), row.minimum);
        EXPECT_EQ(Map::plainValue(parameter, 127), row.maximum);
        const int choices = (int) (row.maximum - row.minimum) + 1;
        for (int value = 1; value <= 127; ++value)
        {
            const float previous = Map::plainValue(parameter, value - 1);
            const float plain = Map::plainValue(parameter, value);
            if (!row.isChoice())
            {
                ASSERT_GT(plain, previous) << "value " << value;
                continue;
            }
            ASSERT_EQ(plain, (float) (int) plain) << "a choice is a whole number, value " << value;
            // The choice changes exactly where its share of the 128 values begins.
            const int chosen = (int) (plain - row.minimum);
            const bool shareStarts = value == (chosen * 128 + choices - 1) / choices;
            ASSERT_EQ(plain != previous, shareStarts) << "value " << value;
            if (plain != previous)
                ASSERT_EQ(plain, previous + 1.0f) << "no choice is skipped, value " << value;
        }
    }
}

TEST(ControllerMap, AssigningATableLeavesOutWhatCannotBeBound)
{
    Map::Table table;
    table.fill((std::int8_t) Map::none);
    table[3] = (std::int8_t) i::cutoff;
    table[64] = (std::int8_t) i::resonance;         // the sustain pedal keeps its meaning
    table[120] = (std::int8_t) i::gain;             // a channel-mode message
    table[9] = (std::int8_t) zendl::numControls;    // no such row
    table[10] = (std::int8_t) -7;                   // nor this one
    table[11] = (std::int8_t) i::attack;

    Map map;
    map.assign(table);
    Map::Table expected;
    expected.fill((std::int8_t) Map::none);
    expected[3] = (std::int8_t) i::cutoff;
    expected[11] = (std::int8_t) i::attack;
    EXPECT_EQ(map.table(), expected);
    EXPECT_EQ(map.parameterFor(-1), Map::none);
    EXPECT_EQ(map.parameterFor(Map::numControllers), Map::none);
}
