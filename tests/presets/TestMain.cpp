#include <gtest/gtest.h>

// Defined in PresetProcessTests.cpp: the roles this binary plays when a test starts it as a child
// process. Returns -1 when the arguments name no role.
int runChildRole(int argc, char** argv);

int main(int argc, char** argv)
{
    if (const int childResult = runChildRole(argc, argv); childResult >= 0)
        return childResult;

    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
