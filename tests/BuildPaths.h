#pragma once

// Where this build put what the tests load. Only BuildPaths.cpp holds these paths, so every other
// test file compiles the same in any checkout and build folder, and the compiler cache serves it
// from one clone to the next.
namespace zendl::test
{
extern const char* const vst3Bundle;  // the built VST3 bundle
extern const char* const lv2Bundle;   // the built LV2 bundle
extern const char* const vst3Presets; // the starter sounds written as .vstpreset files
extern const char* const starterSet;  // the set the build writes from the sounds' source files
extern const char* const releasedStarterSet; // presets/Starter.zendlbank in the checkout: the set as released
extern const char* const soundFolder;        // presets/sounds in the checkout
} // namespace zendl::test
