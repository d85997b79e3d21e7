#include "performance/ControllerOverrides.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

// A controller's value on the audio thread and its way to the host, without JUCE: what the audio thread
// plays at each block's start, what the hand-over is given, and how a patch load cancels both. The
// hand-over here stands in for the plug-in's, which gives each value to a JUCE parameter.

namespace
{
namespace i = zendl::index;
using Map = zendl::ControllerMap;
using Values = std::array<float, zendl::numControls>;

// The raw parameter values a block reads, as the host holds them.
struct Host
{
    Values raw{};
    struct Handed
    {
        int parameter;
        float value;
    };
    std::vector<Handed> handed;
    // What the host's parameter turns a value into: the value itself unless a test says otherwise.
    float (*store)(float) = [](float value) { return value; };

    Host()
    {
        for (size_t p = 0; p < raw.size(); ++p)
            raw[p] = zendl::controls[p].defaultValue;
    }

    void takeHandOver(zendl::ControllerOverrides& controllers)
    {
        controllers.handOver(
            [this](int parameter, float value)
            {
                handed.push_back({ parameter, value });
                raw[(size_t) parameter] = store(value);
                return raw[(size_t) parameter];
            });
    }

    // A block's start: the raw values with the overrides that hold put over them.
    Values blockStart(zendl::ControllerOverrides& controllers) const
    {
        auto values = raw;
        controllers.overrideValues(values);
        return values;
    }
};

// Every value but `parameter`'s is the host's own.
void expectOnlyOverride(const Values& values, const Host& host, int parameter, float value)
{
    for (int p = 0; p < zendl::numControls; ++p)
        EXPECT_EQ(values[(size_t) p], p == parameter ? value : host.raw[(size_t) p]) << zendl::controls[(size_t) p].id;
}

float plainOf(int parameter, int value) { return Map::plainValue(parameter, value); }
} // namespace

//==============================================================================
// Which messages move a parameter, and which ones learning hears.
struct ApplyCase
{
    const char* what;
    int controller;
    int value;
    bool counted;    // learning hears it
    int parameter;   // the row it moves, or none
};

void PrintTo(const ApplyCase& c, std::ostream* os) { *os << c.what; }

class ControllerApply : public ::testing::TestWithParam<ApplyCase>
{
};

TEST_P(ControllerApply, MovesOnlyABoundParameterAndCountsEveryControllerInRange)
{
    const auto& c = GetParam();
    zendl::ControllerOverrides controllers;
    int earlierParameter = 0;
    float earlierPlain = 0.0f;
    // An unbound controller met before, so that "unchanged" shows.
    ASSERT_FALSE(controllers.apply(9, 5, earlierParameter, earlierPlain));
    ASSERT_EQ(controllers.lastControllerMet(), 9);
    const auto seenBefore = controllers.controllersMet();
    const int lastBefore = controllers.lastControllerMet();

    int parameter = -99;
    float plain = -99.0f;
    const bool moved = controllers.apply(c.controller, c.value, parameter, plain);

    EXPECT_EQ(moved, c.parameter != Map::none);
    EXPECT_EQ(controllers.controllersMet(), seenBefore + (c.counted ? 1u : 0u));
    EXPECT_EQ(controllers.lastControllerMet(), c.counted ? c.controller : lastBefore);
    if (moved)
    {
        EXPECT_EQ(parameter, c.parameter);
        EXPECT_EQ(plain, plainOf(c.parameter, c.value));
    }

    Host host;
    const auto values = host.blockStart(controllers);
    if (moved)
        expectOnlyOverride(values, host, c.parameter, plain);
    host.takeHandOver(controllers);
    ASSERT_EQ(host.handed.size(), moved ? 1u : 0u);
    if (moved)
    {
        EXPECT_EQ(host.handed[0].parameter, c.parameter);
        EXPECT_EQ(host.handed[0].value, plain);
    }
}

INSTANTIATE_TEST_SUITE_P(
    , ControllerApply,
    ::testing::Values(ApplyCase{ "CutoffClosed", 74, 0, true, i::cutoff },
                      ApplyCase{ "CutoffOpen", 74, 127, true, i::cutoff },
                      ApplyCase{ "PolesSwitch", 29, 100, true, i::poles },
                      ApplyCase{ "Unbound", 3, 64, true, Map::none },
                      ApplyCase{ "SustainPedal", 64, 127, true, Map::none },
                      ApplyCase{ "AllNotesOff", 123, 0, true, Map::none },
                      ApplyCase{ "ControllerBelowRange", -1, 10, false, Map::none },
                      ApplyCase{ "ControllerAboveRange", 128, 10, false, Map::none },
                      ApplyCase{ "ValueBelowRange", 74, -1, false, Map::none },
                      ApplyCase{ "ValueAboveRange", 74, 128, false, Map::none }),
    [](const auto& test) { return std::string(test.param.what); });

//==============================================================================
// The sound never waits for the host: the controller's value plays from the next block whether or not
// the hand-over has run, for as long as the host holds what it was handed.
TEST(ControllerOverrides, HoldUntilSomethingElseMovesTheParameter)
{
    zendl::ControllerOverrides controllers;
    Host host;
    int parameter = 0;
    float plain = 0.0f;
    ASSERT_TRUE(controllers.apply(74, 10, parameter, plain));
    ASSERT_NE(host.raw[i::cutoff], plain);

    for (int block = 0; block < 3; ++block)
        expectOnlyOverride(host.blockStart(controllers), host, i::cutoff, plain);

    host.takeHandOver(controllers);
    ASSERT_EQ(host.raw[i::cutoff], plain);
    for (int block = 0; block < 3; ++block)
        expectOnlyOverride(host.blockStart(controllers), host, i::cutoff, plain);

    // The host's automation moves it: the override ends.
    host.raw[i::cutoff] = 1000.0f;
    EXPECT_EQ(host.blockStart(controllers), host.raw);
}

// A host may keep a value a little different from the one it was handed (its own rounding). The
// override holds while the host keeps that value, and the sound plays the controller's own.
TEST(ControllerOverrides, HoldWhileTheHostKeepsTheValueItMadeOfTheHandOver)
{
    zendl::ControllerOverrides controllers;
    Host host;
    host.store = [](float value) { return value * 0.5f; };
    int parameter = 0;
    float plain = 0.0f;
    ASSERT_TRUE(controllers.apply(74, 90, parameter, plain));
    host.takeHandOver(controllers);
    ASSERT_EQ(host.raw[i::cutoff], plain * 0.5f);
    expectOnlyOverride(host.blockStart(controllers), host, i::cutoff, plain);

    // Anything else moving it ends the override for good, even when the host's value comes back to
    // what it made of the hand-over.
    host.raw[i::cutoff] = 1000.0f;
    EXPECT_EQ(host.blockStart(controllers), host.raw);
    host.raw[i::cutoff] = plain * 0.5f;
    EXPECT_EQ(host.blockStart(controllers), host.raw);
}

// A controller moved again before the host heard of it: the new value plays, even though the hand-over
// already gave the host the older one.
TEST(ControllerOverrides, ALaterMoveWinsOverTheValueTheHostWasHanded)
{
    zendl::ControllerOverrides controllers;
    Host host;
    int parameter = 0;
    float first = 0.0f, second = 0.0f;
    ASSERT_TRUE(controllers.apply(74, 10, parameter, first));
    host.takeHandOver(controllers);
    ASSERT_TRUE(controllers.apply(74, 100, parameter, second));
    ASSERT_EQ(host.raw[i::cutoff], first);
    expectOnlyOverride(host.blockStart(controllers), host, i::cutoff, second);
    host.takeHandOver(controllers);
    EXPECT_EQ(host.raw[i::cutoff], second);
    expectOnlyOverride(host.blockStart(controllers), host, i::cutoff, second);
}

// The hand-over gives the host each moved parameter once, with its latest value, and nothing when
// nothing moved since.
TEST(ControllerOverrides, TheHandOverGivesEachMovedParameterItsLatestValueOnce)
{
    zendl::ControllerOverrides controllers;
    Host host;
    int parameter = 0;
    float plain = 0.0f;
    for (const auto [controller, value] : { std::pair{ 74, 10 }, std::pair{ 71, 5 }, std::pair{ 74, 20 }, std::pair{ 3, 9 } })
        controllers.apply(controller, value, parameter, plain);

    host.takeHandOver(controllers);
    ASSERT_EQ(host.handed.size(), 2u);
    // In row order, whatever the order of the messages.
    const int first = std::min(i::cutoff, i::resonance), second = std::max(i::cutoff, i::resonance);
    EXPECT_EQ(host.handed[0].parameter, first);
    EXPECT_EQ(host.handed[1].parameter, second);
    for (const auto& handed : host.handed)
        EXPECT_EQ(handed.value, handed.parameter == i::cutoff ? plainOf(i::cutoff, 20) : plainOf(i::resonance, 5));

    host.takeHandOver(controllers);
    EXPECT_EQ(host.handed.size(), 2u) << "nothing moved since";

    controllers.apply(74, 30, parameter, plain);
    host.takeHandOver(controllers);
    ASSERT_EQ(host.handed.size(), 3u);
    EXPECT_EQ(host.handed[2].parameter, i::cutoff);
    EXPECT_EQ(host.handed[2].value, plainOf(i::cutoff, 30));
}

// A patch load cancels what controllers moved before it, handed or not: the host is given none of it,
// the next block plays the loaded values, and a controller moved after the load works as before.
TEST(ControllerOverrides, ACancelDropsEveryOverrideAndWhatWasNotHanded)
{
    zendl::ControllerOverrides controllers;
    Host host;
    int parameter = 0;
    float plain = 0.0f;
    ASSERT_TRUE(controllers.apply(74, 0, parameter, plain));
    host.takeHandOver(controllers);
    ASSERT_TRUE(controllers.apply(71, 127, parameter, plain));
    ASSERT_TRUE(controllers.apply(29, 127, parameter, plain));
    const auto handedBefore = host.handed.size();

    controllers.cancel();
    host.takeHandOver(controllers);
    EXPECT_EQ(host.handed.size(), handedBefore) << "what was not handed never reaches the host";
    host.raw[i::cutoff] = 8000.0f; // the load's values
    EXPECT_EQ(host.blockStart(controllers), host.raw);
    EXPECT_EQ(host.blockStart(controllers), host.raw);

    ASSERT_TRUE(controllers.apply(71, 64, parameter, plain));
    expectOnlyOverride(host.blockStart(controllers), host, i::resonance, plain);
    host.takeHandOver(controllers);
    ASSERT_EQ(host.handed.size(), handedBefore + 1);
    EXPECT_EQ(host.handed.back().parameter, i::resonance);
    EXPECT_EQ(host.handed.back().value, plain);
}

// The map the overrides read is the one learning changes: a binding made or forgotten takes effect at
// the next message.
TEST(ControllerOverrides, FollowTheMapAsItChanges)
{
    zendl::ControllerOverrides controllers;
    int parameter = 0;
    float plain = 0.0f;
    ASSERT_TRUE(controllers.map.bind(3, i::delayMix));
    ASSERT_TRUE(controllers.apply(3, 127, parameter, plain));
    EXPECT_EQ(parameter, i::delayMix);
    ASSERT_TRUE(controllers.map.forget(3));
    EXPECT_FALSE(controllers.apply(3, 0, parameter, plain));
}
