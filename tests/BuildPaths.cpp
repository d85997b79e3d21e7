#include "BuildPaths.h"

namespace zendl::test
{
const char* const vst3Bundle = ZENDL_VST3_BUNDLE;
const char* const lv2Bundle = ZENDL_LV2_BUNDLE;
const char* const vst3Presets = ZENDL_VST3_PRESETS;
const char* const starterSet = ZENDL_STARTER_SET;
const char* const releasedStarterSet = ZENDL_RELEASED_STARTER_SET;
const char* const soundFolder = ZENDL_SOUND_FOLDER;
} // namespace zendl::test
