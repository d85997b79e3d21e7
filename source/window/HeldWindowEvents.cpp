#include "HeldWindowEvents.h"

#if defined(__linux__)
 // JUCE's own X11 declarations, so the connection is the one JUCE reads and its functions the ones it
 // loaded; and its event loop's entry for a file descriptor that has work, as a host's run loop calls it.
 #define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
 #include <juce_gui_basics/juce_gui_basics.h>
 #include <juce_events/native/juce_linux_EventLoopInternal.h>
#endif

void zendl::dispatchHeldWindowEvents()
{
#if defined(__linux__)
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr)
        return;
    auto* x11 = juce::X11Symbols::getInstance();
    int held = 0;
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        // QueuedAlready: counts what Xlib holds without reading the socket, so a quiet window costs
        // no system call.
        held = x11->xEventsQueued(display, QueuedAlready);
    }
    if (held > 0)
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd(x11->xConnectionNumber(display));
#endif
}
