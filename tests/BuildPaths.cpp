#include "BuildPaths.h"

namespace zendl::test
{
const char* const vst3Bundle = ZENDL_VST3_BUNDLE;
const char* const lv2Bundle = ZENDL_LV2_BUNDLE;
const char* const vst3Presets = ZENDL_VST3_PRESETS;
const char* const starterSet = ZENDL_STARTER_SET;
} // namespace zendl::test
