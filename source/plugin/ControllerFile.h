#pragma once

#include "performance/ControllerMap.h"

#include <juce_core/juce_core.h>

#include <cstddef>

namespace zendl
{

// The text of the user's controller settings file: every binding, in controller order, as XML. Where
// the file lives and when it is read is the learning's business (ControllerLearning.h).
struct ControllerFile
{
    static constexpr std::size_t maxBytes = 65536;

    static juce::String toText(const ControllerMap& map);
    // The table a settings file describes. Entries naming a controller that cannot be bound, an
    // unknown parameter ID, a number out of range, or a controller or parameter already named are left
    // out. False for bytes that are not a settings document at all (damaged, truncated, another
    // file's content, larger than `maxBytes`).
    static bool parse(const void* bytes, std::size_t numBytes, ControllerMap::Table& result);
};

} // namespace zendl
