#pragma once

#include "ProcessorFixture.h"
#include "WindowTestSupport.h"
#include "window/ZendlEditor.h"

#include <memory>
#include <stdexcept>

// A processor and its editor without a display, the editor's clock under the test's control.
struct EditorFixture
{
    std::unique_ptr<ZendlProcessor> processor = makeProcessor();
    std::unique_ptr<ZendlEditor> editor = std::make_unique<ZendlEditor>(*processor);
    double clock = 1000.0;

    EditorFixture() { useClock(); }

    // Closes the window and opens a new one on the same processor, as hosts do.
    void reopen()
    {
        editor.reset();
        editor = std::make_unique<ZendlEditor>(*processor);
        useClock();
    }

    juce::Image snapshot() { return editor->surface.createComponentSnapshot(editor->surface.getLocalBounds(), true, 1.0f); }

    // A pixel at a canvas position, at the default window size.
    juce::Colour at(const juce::Image& image, float canvasX, float canvasY) const
    {
        return image.getPixelAt((int) (canvasX * 1080.0f / 1448.0f), (int) (canvasY * 810.0f / 1086.0f));
    }

    ZendlEditor::Knob& knob(const char* id)
    {
        for (auto& k : editor->knobs)
            if (k.slider->getProperties()["parameterId"].toString() == id)
                return k;
        throw std::runtime_error(id);
    }

private:
    void useClock()
    {
        editor->now = [this] { return clock; };
    }
};

inline void set(ZendlProcessor& p, const char* id, float plain)
{
    setParameter(p, id, plain);
}
