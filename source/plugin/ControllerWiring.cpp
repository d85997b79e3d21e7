// How the processor puts its MIDI controller parts together and takes them apart: the audio thread's
// overrides (zendl::ControllerOverrides), the host hand-over (zendl::HostHandOver) and learning with the
// settings file (zendl::ControllerLearning).

#include "PluginProcessor.h"

// The last step of the constructor: every parameter exists, the settings file has been read.
void ZendlProcessor::startControllers()
{
    learning.listenTo(parameterObjects);
    handOver.start(parameterObjects, rawValues, [this](double nowMs) { learning.service(nowMs); });
    if (wrapperType != wrapperType_Undefined)
        handOver.startHandOverThread();
}

// The first step of the destructor. First the hand-over thread and the clock, waiting for any hand-over
// or tick under way, and the gestures still open; then learning stops hearing the parameters. The
// destructor then holds the message thread until the last member is gone.
void ZendlProcessor::stopControllers()
{
    handOver.stop();
    learning.stopListening();
}
