#pragma once

// A state kept in a file: the blob a host stores (as `zendrel-render --save-state` and the Standalone's
// "Save current state..." write it), or a .vstpreset file, whose component chunk is the same blob. The
// render tool and the Standalone's --state read it here, and both refuse what the processor would refuse.

#include <juce_core/juce_core.h>

#include <optional>

namespace zendl::state
{

// The component state a .vstpreset file holds (its "Comp" chunk), or nothing when the bytes are not a
// well-formed preset file.
std::optional<juce::MemoryBlock> ofVstPreset(const juce::MemoryBlock& file);

// The state `file` holds; a .vstpreset gives its component chunk. Nothing, with `error` saying why,
// when the file cannot be read or is not a well-formed .vstpreset.
std::optional<juce::MemoryBlock> readFile(const juce::File& file, juce::String& error);

// Why the processor would refuse `state` read from `file`, or empty when it takes it. Checked with
// the processor's own validation on an instance of its own, so nothing is applied anywhere: a host
// learns nothing when a plug-in ignores a state, so a tool has to ask first to say so. Message thread.
juce::String refusal(const juce::MemoryBlock& state, const juce::File& file);

} // namespace zendl::state
