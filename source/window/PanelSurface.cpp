/*
 * Forwards painting to a callback and draws nothing when none is set.
 */
#include "window/PanelSurface.h"

PanelSurface::PanelSurface() = default;

PanelSurface::~PanelSurface() = default;

void PanelSurface::paint(juce::Graphics& g)
{
    if (paintFunction)
        paintFunction(g);
}
