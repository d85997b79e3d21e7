#pragma once

#include <cstddef>

// The starter set file (presets/Starter.zendlbank) compiled in at build time, byte for byte, so that
// ADD STARTER SOUNDS imports exactly the file the source tree holds, and an installed plug-in needs
// no file beside it. A zero byte follows the last one; it is not counted.
namespace zendl::starter
{
extern const unsigned char setFile[];
extern const std::size_t setFileBytes;
} // namespace zendl::starter
