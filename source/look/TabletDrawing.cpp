/*
 * Paints the panel's knobs, switches, buttons, pitch lever and keyboard keys from embedded SVG
 * pictures and plain shapes. The painters that take a component first turn its stored fractions
 * into a pixel rectangle with face(), then fill shapes or hand a picture and an area to
 * drawArtwork; key() is given its rectangle directly. Pictures come from ArtworkCache, the one
 * state shared between calls, which has no lock and so relies on a single drawing thread.
 * Component properties select the variants, and a missing one reads as false or zero.
 */
#include "look/TabletDrawing.h"

#include "ZendlArtwork.h"

#include <array>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <utility>

namespace zendl::tablet
{

namespace
{
// Colours are written 0xAARRGGBB and all are opaque here; key() lowers the alpha of keyDownTint
// when it uses it.
const juce::Colour motionEraseColour(0xffd51b29);
const juce::Colour switchBodyColour(0xff070707);
const juce::Colour leverTrackColour(0xff080808);
const juce::Colour leverThumbLight(0xff323232);
const juce::Colour leverThumbDark(0xff171717);
const juce::Colour blackKeyBody(0xff080808);
const juce::Colour blackKeyTopLight(0xff383838);
const juce::Colour blackKeyTopDark(0xff171717);
const juce::Colour whiteKeyShade(0xffeeeeec);
const juce::Colour whiteKeyLight(0xfffdfdfd);
const juce::Colour keyDownTint(0xffab111c);

enum class Artwork
{
    knob,
    lever,
    buttonOff,
    buttonOn,
    logo,
    // Not a picture: it gives the cache its number of slots, so a new picture goes before it.
    count
};

using Replacements = std::initializer_list<std::pair<const char*, const char*>>;

// The pictures carry their fills as style classes; JUCE's SVG reader is given explicit fills instead,
// so what is drawn never depends on how it reads style sheets.
std::unique_ptr<juce::Drawable> parseArtwork(const char* data, int size, Replacements replacements)
{
    // The explicit size means the embedded data is read by length, not up to a terminator.
    auto text = juce::String::fromUTF8(data, size);
    // Pairs are applied in order, each to the result of the one before, and each replaces every
    // occurrence in the picture.
    for (const auto& [from, to] : replacements)
        text = text.replace(from, to);
    // Text that is not well-formed XML gives null, which drawArtwork later treats as nothing to
    // draw.
    const auto xml = juce::parseXML(text);
    if (xml == nullptr)
        return {};
    return juce::Drawable::createFromSVG(*xml);
}

// The same class name stands for different fills in different pictures (st0 is a flat colour in
// the knob but a gradient reference in the lever), so each picture has its own replacement list.
std::unique_ptr<juce::Drawable> loadArtwork(Artwork which)
{
    switch (which)
    {
    case Artwork::knob:
        return parseArtwork(BinaryData::knobwhite_svg, BinaryData::knobwhite_svgSize,
                            { { "class=\"st0\"", "fill=\"#2F2F30\"" },
                              { "class=\"st1\"", "fill=\"#F0F2F2\"" },
                              { "class=\"st2\"", "fill=\"#111111\"" },
                              { "class=\"st3\"", "fill=\"#7E7E7F\"" } });
    case Artwork::lever:
        return parseArtwork(
            BinaryData::trigger_svg, BinaryData::trigger_svgSize,
            { { "class=\"st0\"", "fill=\"url(#SVGID_1_)\"" }, { "class=\"st1\"", "fill=\"#2F2F30\"" } });
    case Artwork::buttonOff:
        return parseArtwork(BinaryData::button_svg, BinaryData::button_svgSize,
                            { { "class=\"st0\"", "fill=\"#1C1C1C\"" },
                              { "class=\"st1\"", "fill=\"#595758\"" },
                              { "class=\"st2\"", "fill=\"#0F0F0F\"" } });
    case Artwork::buttonOn:
        return parseArtwork(BinaryData::buttonon_svg, BinaryData::buttonon_svgSize,
                            { { "class=\"st0\"", "fill=\"url(#SVGID_1_)\"" },
                              { "class=\"st1\"", "fill=\"#595758\"" },
                              { "class=\"st2\"", "fill=\"#0F0F0F\"" } });
    case Artwork::logo:
        return parseArtwork(BinaryData::LOGO_svg, BinaryData::LOGO_svgSize, {});
    case Artwork::count:
        break;
    }
    return {};
}

// Parsed pictures, made on first use: the window redraws its controls twenty times a second. Deleted
// when JUCE shuts down (the plug-in's unload), while the GUI classes they use still exist.
class ArtworkCache final : private juce::DeletedAtShutdown
{
public:
    static const juce::Drawable* get(Artwork which)
    {
        if (instance == nullptr)
            instance = new ArtworkCache();
        // A reference, so that the parse result below is stored in the cache and not in a copy.
        auto& slot = instance->drawables[(size_t) which];
        if (!slot.parsed)
        {
            slot.drawable = loadArtwork(which);
            // Set even when loading returned null, so a picture that fails to parse is tried once
            // and not again on every repaint.
            slot.parsed = true;
        }
        // The cache keeps ownership; callers borrow the pointer and must not delete it or hold it
        // past shutdown.
        return slot.drawable.get();
    }

    // Clearing the pointer keeps get() from using a deleted cache; a later call would build a new
    // one.
    ~ArtworkCache() override { instance = nullptr; }

private:
    ArtworkCache() = default;

    struct Slot
    {
        std::unique_ptr<juce::Drawable> drawable;
        bool parsed = false;
    };
    std::array<Slot, (size_t) Artwork::count> drawables;
    static inline ArtworkCache* instance = nullptr;
};

// The picture is stretched to fill the area without keeping its proportions, so a caller that
// needs it undistorted passes a square, as knob() and toggle() do. An empty area or a missing
// picture draws nothing.
void drawArtwork(juce::Graphics& g, Artwork which, juce::Rectangle<float> area)
{
    if (area.isEmpty())
        return;
    if (const auto* drawable = ArtworkCache::get(which))
        drawable->drawWithin(g, area, juce::RectanglePlacement::stretchToFit, 1.0f);
}

bool flag(const juce::Component& component, const char* property)
{
    return (bool) component.getProperties().getWithDefault(property, false);
}

// A component without the property gets 0, which makes its face empty, and drawArtwork then skips
// it.
float faceFraction(const juce::Component& component, const char* property)
{
    return (float) (double) component.getProperties().getWithDefault(property, 0.0);
}
} // namespace

// Fractions are of the component's current size, so the face follows every resize. A component 100
// wide with faceX 0.1 and faceW 0.8 has a face from x = 10 to x = 90.
juce::Rectangle<float> face(const juce::Component& component)
{
    const auto width = (float) component.getWidth();
    const auto height = (float) component.getHeight();
    return { faceFraction(component, "faceX") * width, faceFraction(component, "faceY") * height,
             faceFraction(component, "faceW") * width, faceFraction(component, "faceH") * height };
}

void knob(juce::Graphics& g, juce::Rectangle<float> /*bounds*/, float position, juce::Slider& slider)
{
    const auto f = face(slider);
    // A face of 60 by 40 gives a 40 by 40 square in its middle.
    const auto side = juce::jmin(f.getWidth(), f.getHeight());
    const auto square = juce::Rectangle<float>(side, side).withCentre(f.getCentre());

    {
        // The marker sweeps 270 degrees, pointing straight up at the middle of the travel.
        const juce::Graphics::ScopedSaveState saved(g);
        // Position 0 gives -0.5 * 1.5 * pi, or -135 degrees, and position 1 gives +135. Clamping
        // first keeps the marker within that sweep.
        const auto angle = (juce::jlimit(0.0f, 1.0f, position) - 0.5f) * 1.5f * juce::MathConstants<float>::pi;
        g.addTransform(juce::AffineTransform::rotation(angle, square.getCentreX(), square.getCentreY()));
        drawArtwork(g, Artwork::knob, square);
    }

    if (flag(slider, "motionEraseAvailable"))
    {
        g.setColour(motionEraseColour);
        // The stroke is centred on its outline, so it reaches 2 + 1.25 = 3.25 pixels beyond the
        // knob; the component needs that much room around it to show the whole ring.
        g.drawEllipse(square.expanded(2.0f), 2.5f);
    }
}

void toggle(juce::Graphics& g, juce::Button& button, float position)
{
    const auto f = face(button);
    g.setColour(switchBodyColour);
    // A corner radius of half the width rounds the ends of a tall body into semicircles.
    g.fillRoundedRectangle(f, f.getWidth() / 2.0f);

    const auto side = 0.82f * f.getWidth();
    // The lever's centre stops 0.65 of its side from each end, while its picture reaches only 0.5,
    // leaving a gap of 0.15. With a face 20 wide and 50 high, side is 16.4 and the centre travels
    // from 10.66 to 39.34 below the face's top, passing 25 at position 0.5.
    const auto top = f.getY() + 0.65f * side;
    const auto bottom = f.getBottom() - 0.65f * side;
    const auto centreY = top + juce::jlimit(0.0f, 1.0f, position) * (bottom - top);
    drawArtwork(g, Artwork::lever, juce::Rectangle<float>(side, side).withCentre({ f.getCentreX(), centreY }));

    if (flag(button, "motionEraseAvailable"))
    {
        g.setColour(motionEraseColour);
        g.drawRoundedRectangle(f.expanded(2.0f), f.getWidth() / 2.0f, 2.0f);
    }
}

void slider(juce::Graphics& g, juce::Slider& slider)
{
    const auto f = face(slider);
    const auto centreY = f.getCentreY();
    g.setColour(leverTrackColour);
    g.fillRoundedRectangle(f.getX(), centreY - 3.0f, f.getWidth(), 6.0f, 3.0f);

    // The second limit keeps the thumb's diameter within 80 percent of the component's height,
    // even when the face is taller than that.
    const auto radius = juce::jmin(f.getHeight() / 2.0f, 0.4f * (float) slider.getHeight());
    const auto value = (float) slider.getValue();
    // Maps -1..+1 onto the track less one radius at each end, so the thumb stays inside the face.
    // With a width of 100 and a radius of 10, -1 gives 10, 0 gives 50 and +1 gives 90. The value
    // is not clamped here, so the slider's own range must be -1 to +1.
    const auto centreX = f.getX() + radius + (value + 1.0f) * (f.getWidth() - 2.0f * radius) / 2.0f;
    const auto thumb = juce::Rectangle<float>(2.0f * radius, 2.0f * radius).withCentre({ centreX, centreY });

    g.setGradientFill(
        juce::ColourGradient(leverThumbLight, thumb.getTopLeft(), leverThumbDark, thumb.getBottomRight(), false));
    g.fillEllipse(thumb);
    g.setColour(juce::Colours::black.withAlpha(0.6f));
    g.drawEllipse(thumb, 0.8f);
}

void button(juce::Graphics& g, juce::Button& button, bool down)
{
    // The display control lies over the display text and must let it show.
    if (flag(button, "displayControl"))
        return;

    const auto f = face(button);
    if (flag(button, "keyboardOctave"))
    {
        // Two halves with a 4 pixel gap: a face 44 wide gives halves of 20, the right one starting
        // at 24.
        const auto half = (f.getWidth() - 4.0f) / 2.0f;
        const juce::Rectangle<float> left(f.getX(), f.getY(), half, f.getHeight());
        const juce::Rectangle<float> right(f.getX() + half + 4.0f, f.getY(), half, f.getHeight());
        // Only a press asks where the pointer is: painting an idle window needs no pointer at all.
        const auto pointerOnLeft = down && (float) button.getMouseXYRelative().x < (float) button.getWidth() / 2.0f;
        drawArtwork(g, down && pointerOnLeft ? Artwork::buttonOn : Artwork::buttonOff, left);
        drawArtwork(g, down && !pointerOnLeft ? Artwork::buttonOn : Artwork::buttonOff, right);
    }
    else
    {
        // Any one of the three lights the button, so a filled step or a switched-on toggle stays
        // lit after the press ends.
        const auto lit = down || button.getToggleState() || flag(button, "stepFilled");
        drawArtwork(g, lit ? Artwork::buttonOn : Artwork::buttonOff, f);
    }

    if (flag(button, "motionEraseAvailable"))
    {
        g.setColour(motionEraseColour);
        g.drawRoundedRectangle(f.expanded(1.0f), 2.0f, 2.0f);
    }
}

void key(juce::Graphics& g, juce::Rectangle<float> area, bool black, bool lit)
{
    // The inset leaves a dark gap between neighbouring keys and above the keyboard's lower edge.
    const juce::Rectangle<float> body(area.getX() + 0.7f, area.getY(), juce::jmax(area.getWidth() - 1.4f, 0.0f),
                                      juce::jmax(juce::jmax(area.getHeight(), 0.0f) - 2.0f, 0.0f));

    if (black)
    {
        g.setColour(blackKeyBody);
        g.fillRoundedRectangle(body, 2.0f);
        // The raised top sits 3 pixels in from the sides, 1 from the upper edge and 6 from the
        // lower one, so more of the body shows at the front. The limits at zero keep a very small
        // key from getting a negative size.
        const juce::Rectangle<float> top(body.getX() + 3.0f, body.getY() + 1.0f,
                                         juce::jmax(body.getWidth() - 6.0f, 0.0f),
                                         juce::jmax(juce::jmax(body.getHeight() - 2.0f, 0.0f) - 5.0f, 0.0f));
        g.setGradientFill(
            juce::ColourGradient(blackKeyTopLight, top.getTopLeft(), blackKeyTopDark, top.getBottomRight(), false));
        g.fillRoundedRectangle(top, 2.0f);
    }
    else
    {
        g.setGradientFill(
            juce::ColourGradient(whiteKeyShade, body.getTopLeft(), whiteKeyLight, body.getBottomRight(), false));
        g.fillRoundedRectangle(body, 3.0f);
    }

    if (lit)
    {
        // The tint goes on last and is translucent, so the shading still shows through; black keys
        // get a stronger one.
        g.setColour(keyDownTint.withAlpha(black ? 0.48f : 0.27f));
        g.fillRoundedRectangle(body, 2.0f);
    }
}

// Shares the cache with the controls, so the first call parses and later ones return the same
// pointer.
const juce::Drawable* logo()
{
    return ArtworkCache::get(Artwork::logo);
}

} // namespace zendl::tablet
