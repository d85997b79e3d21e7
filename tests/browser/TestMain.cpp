#include "JuceTestEnvironment.h"

#include <gtest/gtest.h>

// The browser's tests build real components and processors, so they need JUCE's GUI singletons and a
// message thread, but no display.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new JuceTestEnvironment);
    return RUN_ALL_TESTS();
}
