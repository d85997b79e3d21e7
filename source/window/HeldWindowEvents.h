#pragma once

namespace zendl
{
// Hands JUCE the window-system events its connection already holds. Any request that waits for the
// X server's answer (JUCE asks where the pointer is, for example, whenever a tooltip looks or a
// button checks that the pointer is still over it) reads every event that came before the answer
// into Xlib's own queue, where the host's event loop, which only watches the connection's socket,
// never sees them: a click made of a press and a release and nothing after could wait there until
// the pointer next moves. Called from the window's display refresh. No effect off Linux.
void dispatchHeldWindowEvents();
} // namespace zendl
