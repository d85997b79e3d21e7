#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdlib>
#include <vector>

// A mouse event on `component` at a point in its own coordinates, from the main mouse source, as a
// peer would deliver it; no window is needed.
inline juce::MouseEvent mouseAt(juce::Component& component, juce::Point<float> position, int clicks = 1,
                                juce::ModifierKeys mods = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier),
                                bool dragged = false)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                            juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &component, &component,
                            now, position, now, clicks, dragged);
}

// Paints a component (with its children and look and feel) into a fresh transparent image.
inline juce::Image snapshot(juce::Component& component)
{
    juce::Image image(juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
    juce::Graphics g(image);
    component.paintEntireComponent(g, true);
    return image;
}

// Colours within a small distance per channel, so antialiasing and gradient rounding don't matter.
inline bool coloursNear(juce::Colour a, juce::Colour b, int tolerance = 12)
{
    return std::abs(a.getRed() - b.getRed()) <= tolerance && std::abs(a.getGreen() - b.getGreen()) <= tolerance &&
           std::abs(a.getBlue() - b.getBlue()) <= tolerance && std::abs(a.getAlpha() - b.getAlpha()) <= tolerance;
}

inline void setFaceFractions(juce::Component& component, float x, float y, float w, float h)
{
    auto& properties = component.getProperties();
    properties.set("faceX", x);
    properties.set("faceY", y);
    properties.set("faceW", w);
    properties.set("faceH", h);
}

// A window without a display. JUCE asks a component's window (its peer) whether a point lies inside
// it, so without one a component never finds anything under the pointer: an on-screen keyboard key
// can't be pressed and no accessibility handler is created. Components added to a HeadlessWindow get
// a peer that says yes to points within its bounds and draws nothing. Every repaint a component inside
// asks for reaches the peer, which keeps the rectangles (in the window's coordinates) for tests to read.
// The window deletes the children it holds when it goes, so add components it may own (`new`, or a
// released unique_ptr), or take them out first.
class HeadlessWindow final : public juce::Component
{
public:
    // The repaints asked for since the window opened or since forgetRepaints.
    const std::vector<juce::Rectangle<int>>& repaints() const { return repainted; }
    void forgetRepaints() { repainted.clear(); }

    explicit HeadlessWindow(juce::Rectangle<int> bounds)
    {
        setBounds(bounds);
        setVisible(true);
        addToDesktop(0);
    }

    ~HeadlessWindow() override
    {
        deleteAllChildren();
        removeFromDesktop();
    }

    juce::ComponentPeer* createNewPeer(int peerStyle, void*) override
    {
        return new Peer(*this, peerStyle, repainted);
    }

private:
    std::vector<juce::Rectangle<int>> repainted;

    class Peer final : public juce::ComponentPeer
    {
    public:
        Peer(juce::Component& owner, int peerStyle, std::vector<juce::Rectangle<int>>& repaintsAskedFor) :
            juce::ComponentPeer(owner, peerStyle), repaints(repaintsAskedFor)
        {
        }

        void* getNativeHandle() const override { return const_cast<Peer*>(this); }
        void setVisible(bool) override {}
        void setTitle(const juce::String&) override {}
        void setBounds(const juce::Rectangle<int>& newBounds, bool) override { area = newBounds; }
        juce::Rectangle<int> getBounds() const override { return area; }
        using juce::ComponentPeer::globalToLocal;
        using juce::ComponentPeer::localToGlobal;
        juce::Point<float> localToGlobal(juce::Point<float> p) override { return p + area.getPosition().toFloat(); }
        juce::Point<float> globalToLocal(juce::Point<float> p) override { return p - area.getPosition().toFloat(); }
        void setMinimised(bool) override {}
        bool isMinimised() const override { return false; }
        void setFullScreen(bool) override {}
        bool isFullScreen() const override { return false; }
        void setIcon(const juce::Image&) override {}
        bool contains(juce::Point<int> localPos, bool) const override
        {
            return area.withZeroOrigin().contains(localPos);
        }
        OptionalBorderSize getFrameSizeIfPresent() const override { return {}; }
        juce::BorderSize<int> getFrameSize() const override { return {}; }
        bool setAlwaysOnTop(bool) override { return false; }
        void toFront(bool) override {}
        void toBehind(juce::ComponentPeer*) override {}
        bool isFocused() const override { return false; }
        void grabFocus() override {}
        void repaint(const juce::Rectangle<int>& asked) override { repaints.push_back(asked); }
        void performAnyPendingRepaintsNow() override {}
        void setAlpha(float) override {}
        juce::StringArray getAvailableRenderingEngines() override { return { "Software Renderer" }; }
        void textInputRequired(juce::Point<int>, juce::TextInputTarget&) override {}

    private:
        juce::Rectangle<int> area;
        std::vector<juce::Rectangle<int>>& repaints;
    };
};
