// The canvas behind the controls: background, titles, labels, lines, wave icons, logo, LEDs and the
// text display. Everything but the display text, the REC label and the LEDs is painted once per
// window size into an image; those few parts are drawn over it, each within a region of its own that
// is repainted only when what it shows changed.

#include "look/TabletDrawing.h"
#include "TabletLayout.h"
#include "ZendlEditor.h"

namespace zendl::tablet
{
// Made on first call and handed out by reference. Its alpha is ff, fully opaque, and paintTablet
// counts on that when it fills the edge the cached image doesn't reach.
const juce::Colour& background()
{
    static const juce::Colour colour(0xffc3c3c1);
    return colour;
}

const juce::Colour& ink()
{
    static const juce::Colour colour(0xff111111);
    return colour;
}
} // namespace zendl::tablet

namespace
{
const juce::Colour dividerColour(0xff333333);
const juce::Colour displayInk(0xffb9d4df);
const juce::Colour ledLit(0xffd31320), ledHighlight(0xffffb3b3), ledUnlit(0xff090909);

// The panel's faces where they exist; on Linux the closest free equivalents (installed by the set-up
// script), and JUCE's defaults as the last resort. Picked once.
juce::String firstInstalled(std::initializer_list<const char*> names, const juce::String& fallback)
{
    // The installed names are listed once per call, and the first name in the caller's list that
    // is among them wins, so the order of the list is the order of preference.
    const auto installed = juce::Font::findAllTypefaceNames();
    for (const auto* name : names)
        if (installed.contains(name))
            return name;
    return fallback;
}

const juce::String& labelFace()
{
    // The static keeps the result, so the search through the installed fonts runs on the first
    // call and not for each label painted.
    static const auto face = firstInstalled({ "Helvetica Neue", "Nimbus Sans", "TeX Gyre Heros", "Liberation Sans" },
                                            juce::Font::getDefaultSansSerifFontName());
    return face;
}

const juce::String& displayFace()
{
    static const auto face =
        firstInstalled({ "Menlo", "DejaVu Sans Mono", "Liberation Mono" }, juce::Font::getDefaultMonospacedFontName());
    return face;
}

juce::Font labelFont(float size)
{
    return juce::Font(labelFace(), size, juce::Font::bold);
}

// Draws in whatever colour the context has, so the caller sets it first. The box is rounded to
// whole canvas units before any scaling (x 971.5 becomes 972), and the text may take two lines,
// which "KEY\nTRACK" needs.
void label(juce::Graphics& g, const juce::String& text, float x, float y, float w, float h, float size,
           juce::Justification justification = juce::Justification::centred)
{
    g.setFont(labelFont(size));
    g.drawFittedText(text, juce::roundToInt(x), juce::roundToInt(y), juce::roundToInt(w), juce::roundToInt(h),
                     justification, 2);
}

// Positions are canvas units on a 1448 by 1086 design; paintStaticCanvas scales them to the
// surface.
struct Title
{
    const char* text;
    float x, y, w, h;
};
const Title titles[] = {
    { "GLOBAL", 22, 106, 95, 24 },          { "VCO 1", 125, 106, 309, 24 },     { "VCO 2", 125, 263, 309, 24 },
    { "VCO 2 MODULATION", 125, 399, 309, 24 }, { "MIXER", 442, 106, 144, 24 }, { "FILTER", 594, 106, 195, 24 },
    { "AMP EG", 797, 106, 327, 24 },        { "EG", 797, 259, 327, 24 },        { "LFO", 797, 394, 509, 24 },
    { "DELAY", 1132, 106, 293, 24 },        { "ROUTING", 1132, 273, 174, 24 },  { "VOICE DEPTH", 1314, 274, 111, 24 },
    { "VOICE MODE", 22, 540, 697, 24 },     { "PITCH", 727, 544, 215, 24 },     { "OCTAVE", 950, 544, 141, 24 },
    { "SEQ TRANSPORT", 1099, 544, 326, 24 }, { "16 STEP SEQUENCER", 22, 674, 1403, 24 },
};

// No height here: paintStaticCanvas gives each of these a box 25 units tall at text size 14.
struct Label
{
    const char* text;
    float x, y, w;
};
// The gap between PLAY at 1117 and TIE at 1269 belongs to the REC label, which changes to EXIT and
// is therefore drawn live at 1193. Voice-mode names and step numbers are absent too, as loops in
// paintStaticCanvas place them.
const Label labels[] = {
    { "MASTER", 26, 228, 78 },    { "TEMPO", 26, 352, 78 },      { "HOLD", 26, 499, 78 },
    { "PITCH", 272, 211, 78 },    { "PITCH", 272, 356, 78 },     { "SHAPE", 346, 211, 78 },
    { "SHAPE", 346, 356, 78 },    { "VCO 1", 475, 211, 78 },     { "VCO 2", 475, 356, 78 },
    { "NOISE", 475, 500, 78 },    { "CROSS MOD", 123, 500, 102 }, { "PITCH EG", 213, 500, 90 },
    { "CUTOFF", 634, 240, 110 },  { "RESONANCE", 597, 332, 100 }, { "EG INT", 700, 332, 78 },
    { "SYNC", 306, 499, 64 },     { "RING", 374, 499, 64 },      { "4-POLE", 590, 377, 70 },
    { "2-POLE", 590, 484, 70 },   { "KEY\nTRACK", 663, 484, 60 }, { "VELOCITY", 717, 484, 74 },
    { "WAVE", 797, 499, 60 },     { "EG MOD", 874, 499, 74 },    { "TARGET", 1149, 499, 78 },
    { "PITCH BEND", 764, 627, 140 }, { "<", 971.5f, 627, 35 },   { ">", 1029.5f, 627, 35 },
    { "PLAY", 1117, 620, 70 },    { "TIE", 1269, 620, 70 },      { "CLEAR", 1345, 620, 70 },
    { "INIT", 1136, 9, 64 },      { "LOAD", 1233, 9, 64 },       { "SAVE", 1329, 9, 64 },
    { "ATTACK", 801, 211, 78 },   { "ATTACK", 801, 356, 78 },    { "DECAY", 882, 211, 78 },
    { "DECAY", 882, 356, 78 },    { "SUSTAIN", 963, 211, 78 },   { "SUSTAIN", 963, 356, 78 },
    { "RELEASE", 1043, 211, 78 }, { "RELEASE", 1043, 356, 78 },  { "RATE", 974, 500, 78 },
    { "INT", 1068, 500, 78 },     { "TIME", 1140, 211, 74 },     { "FEEDBACK", 1213, 211, 74 },
    { "MIX", 1286, 211, 74 },     { "HI PASS", 1358, 211, 74 },  { "DEPTH", 1338, 389, 78 },
    { "WAVE", 120, 222, 60 },     { "WAVE", 120, 371, 60 },      { "OCTAVE", 192, 222, 74 },
    { "OCTAVE", 192, 371, 74 },
};

// Each row is x1, y1, x2, y2 in canvas units.
const float dividers[][4] = {
    { 18, 94, 1429, 94 },     { 18, 526, 1429, 526 },   { 18, 661, 1429, 661 },   { 121, 110, 121, 516 },
    { 438, 110, 438, 516 },   { 590, 110, 590, 516 },   { 793, 110, 793, 516 },   { 1128, 110, 1128, 390 },
    { 1310, 277, 1310, 510 }, { 137, 256, 422, 256 },   { 137, 401, 422, 401 },   { 809, 246, 1112, 246 },
    { 810, 390, 1293, 390 },  { 1145, 257, 1428, 257 }, { 723, 548, 723, 644 },   { 946, 548, 946, 644 },
    { 1095, 548, 1095, 644 },
};

// Strokes a saw, a triangle and a square below one another, each 18 wide and 10 tall. x and y give
// the top left of the saw and s the distance from one icon to the next: with y = 151 and s = 25
// the tops lie at 151, 176 and 201. The current colour is used.
void waveIcons(juce::Graphics& g, float x, float y, float s)
{
    juce::Path saw, triangle, square;
    saw.startNewSubPath(x, y + 10);
    saw.lineTo(x + 9, y);
    saw.lineTo(x + 9, y + 10);
    saw.lineTo(x + 18, y);
    triangle.startNewSubPath(x, y + s + 10);
    triangle.lineTo(x + 9, y + s);
    triangle.lineTo(x + 18, y + s + 10);
    triangle.closeSubPath();
    square.startNewSubPath(x, y + 2 * s + 10);
    square.lineTo(x, y + 2 * s);
    square.lineTo(x + 9, y + 2 * s);
    square.lineTo(x + 9, y + 2 * s + 10);
    square.lineTo(x + 18, y + 2 * s + 10);
    const juce::PathStrokeType stroke(1.7f);
    for (const auto* path : { &saw, &triangle, &square })
        g.strokePath(*path, stroke);
}

// The parts of the canvas that move, in canvas units, each with room for its antialiased edges.
enum class LivePart
{
    // A new part needs a rectangle in liveRegion, a comparison in repaintCanvasState and a
    // drawPart call in paintTablet; without the comparison, a change of its value wouldn't request
    // a repaint.
    display,
    recLabel,
    routingLeds,
    lfoTargetLeds,
    octaveLeds
};

// The rectangles follow from the coordinates paintTablet draws at, so the two must be changed
// together or the drawing is cut off. Three routing LEDs, 12 tall and 26 apart, span 2 * 26 + 12 =
// 64; the LFO targets, 27 apart, span 66; five octave LEDs, 20 apart, span 92.
juce::Rectangle<float> liveRegion(LivePart part)
{
    switch (part)
    {
        case LivePart::display:
            return juce::Rectangle<float>(617, 25, 215, 48).expanded(2.0f);
        case LivePart::recLabel:
            return juce::Rectangle<float>(1193, 620, 70, 25).expanded(2.0f);
        case LivePart::routingLeds:
            return juce::Rectangle<float>(1188, 308, 12, 64).expanded(2.0f);
        case LivePart::lfoTargetLeds:
            return juce::Rectangle<float>(1214, 423, 12, 66).expanded(2.0f);
        case LivePart::octaveLeds:
            // Leaves the switch for the return below it, which gives the function a result on each
            // path.
            break;
    }
    return juce::Rectangle<float>(978, 572, 92, 12).expanded(2.0f);
}

// Both the repaint request and the clip while painting use this rectangle, so what is invalidated
// is the area that gets redrawn.
juce::Rectangle<int> livePixels(LivePart part, const juce::Component& surface)
{
    return zendl::tablet::toPixels(liveRegion(part), surface.getWidth() / zendl::tablet::canvasWidth,
                                   surface.getHeight() / zendl::tablet::canvasHeight);
}

// x and y are the top left corner of a 12-unit circle, not its centre. A lit LED gets a small
// highlight above and left of the middle.
void led(juce::Graphics& g, float x, float y, bool lit)
{
    g.setColour(lit ? ledLit : ledUnlit);
    g.fillEllipse(x, y, 12, 12);
    if (lit)
    {
        g.setColour(ledHighlight);
        g.fillEllipse(x + 3.36f, y + 1.44f, 2.64f, 2.64f);
    }
}
} // namespace

juce::String ZendlEditor::displayText() const
{
    // An expired message isn't erased here; once now() reaches statusUntil it is passed over and
    // the next case decides the text.
    if (statusText.isNotEmpty() && now() < statusUntil)
        return statusText;
    if (processor.performance.motionEraseMode.load())
        return motionEraseByTouch ? "CLEAR MOTION\nTOUCH CONTROL" : "CLEAR MOTION\nCLICK CONTROL";
    // While MIDI learn waits, what it waits for stays on the display: turning the knob to be learned
    // shows its value for a moment, and then the prompt to move a controller comes back.
    if (processor.learning.isLearning())
    {
        using News = zendl::ControllerNews;
        // If the latest news is of another kind, a substitute of the learning kind, with -1 in its
        // last two fields, is passed on, so the text is still the learning one.
        const auto& news = processor.learning.news();
        return controllerNewsText(news.kind == News::learning ? news : News{ 0, News::learning, -1, -1 });
    }

    // Both flags are read once into locals, so the choice of step and the word in front of it rest
    // on the same values even if the flags change meanwhile.
    const auto& sequencer = processor.performance.sequencer;
    const bool playing = sequencer.playing.load(), recording = sequencer.recording.load();
    if (!playing && !recording && !stepEditMode)
        return processor.getPatchName();

    // Playing takes precedence for the position, even while recording, when the text starts with
    // "REC". A negative play step counts as step 0 and is shown as 1.
    const int step = playing ? std::max(sequencer.playStep.load(), 0) : sequencer.recordStep.load();
    // The clamp keeps the index inside the sixteen steps.
    const auto word = sequencer.steps[(size_t) juce::jlimit(0, 15, step)].load();
    juce::String text = recording ? "REC " : playing ? "PLAY " : "STEP ";
    text << (step + 1);
    const auto notes = stepNotesText(word);
    if (notes.isNotEmpty())
        text << " " << notes;
    // Bit 63 of the step word marks a tie. A step index of 4 being recorded with three notes and
    // that bit set reads "REC 5 C3 E3 G3 TIE".
    if ((word >> 63) != 0)
        text << " TIE";
    return text;
}

// Leaves its scale on the context it is given, so callers pass a context of their own or save the
// state around the call.
void ZendlEditor::paintStaticCanvas(juce::Graphics& g) const
{
    g.fillAll(zendl::tablet::background());
    // From here on coordinates are canvas units: on a surface 724 by 543 both factors are 0.5.
    // Width and height scale independently.
    g.addTransform(juce::AffineTransform::scale((float) (surface.getWidth() / 1448.0),
                                                (float) (surface.getHeight() / 1086.0)));

    // Without a logo the rest of the canvas is painted as usual.
    if (const auto* logo = zendl::tablet::logo())
        logo->drawWithin(g, { 40.0f, 24.0f, 329.0f, 46.2f }, juce::RectanglePlacement::centred, 1.0f);

    g.setColour(dividerColour);
    for (const auto& line : dividers)
        g.drawLine(line[0], line[1], line[2], line[3], 1.2f);

    // label() sets no colour, so this one holds for all the text and the wave icons below, until
    // black is set for the panels.
    g.setColour(zendl::tablet::ink());
    for (const auto& title : titles)
        label(g, title.text, title.x, title.y, title.w, title.h, 17.0f);
    for (const auto& l : labels)
        label(g, l.text, l.x, l.y, l.w, 25.0f, 14.0f);
    for (int i = 0; i < 8; ++i)
        label(g, voiceModeName(i), 35.5f + 81.7f * (float) i, 622.0f, 81.0f, 25.0f, 14.0f);
    for (int i = 0; i < 16; ++i)
        label(g, juce::String(i + 1), 38.0f + 86.5f * (float) i, 765.0f, 73.0f, 25.0f, 14.0f);

    const auto left = juce::Justification::centredLeft;
    const char* const feet[] = { "16'", "8'", "4'", "2'" };
    // One set of four rows for each VCO: the first starts at 139, the second at 288, both 21
    // apart.
    for (int k = 0; k < 4; ++k)
    {
        label(g, feet[k], 250.0f, 139.0f + 21.0f * (float) k, 34.0f, 18.0f, 11.0f, left);
        label(g, feet[k], 250.0f, 288.0f + 21.0f * (float) k, 34.0f, 18.0f, 11.0f, left);
    }
    const char* const egMod[] = { "INT", "RATE", "OFF" };
    const char* const routing[] = { "POST FILTER", "PRE FILTER", "BYPASS" };
    const char* const targets[] = { "PITCH", "SHAPE", "CUTOFF" };
    // Routing and target rows are centred on the LEDs paintTablet draws beside them: 304 + 20 / 2
    // and 308 + 12 / 2 both give 314. Moving one means moving the other.
    for (int k = 0; k < 3; ++k)
    {
        label(g, egMod[k], 934.0f, 425.0f + 26.0f * (float) k, 40.0f, 18.0f, 12.0f, left);
        label(g, routing[k], 1209.0f, 304.0f + 26.0f * (float) k, 96.0f, 20.0f, 12.0f, left);
        label(g, targets[k], 1235.0f, 419.0f + 27.0f * (float) k, 66.0f, 20.0f, 12.0f, left);
    }

    waveIcons(g, 174, 151, 25);
    waveIcons(g, 174, 300, 25);
    waveIcons(g, 850, 432, 22);

    // The second rectangle is the display's black ground. It belongs to the static picture, so
    // repainting it from the cache wipes the old text before the new is drawn.
    g.setColour(juce::Colours::black);
    g.fillRoundedRectangle(18, 798, 1412, 267, 3);
    g.fillRoundedRectangle(617, 25, 215, 48, 3);
}

// The values are listed in the order CanvasState declares its members, since they are matched by
// position. The choice parameters are loaded as numbers and cut to int.
ZendlEditor::CanvasState ZendlEditor::canvasState() const
{
    const auto raw = [this](int index) { return (int) processor.rawValues[(size_t) index]->load(); };
    return { displayText(), processor.performance.motionEraseMode.load(), raw(zendl::index::delayRouting),
             raw(zendl::index::lfoTarget), raw(zendl::index::keyboardOctave) };
}

// Compares the current state with the one seen at the last call and requests a repaint for the
// parts that differ. It draws nothing itself; paintTablet reads the state afresh when the paint
// comes.
void ZendlEditor::repaintCanvasState()
{
    // The bool and its padding take the room of one int, and the three LED values make up the
    // other three.
    static_assert(sizeof(CanvasState) == sizeof(juce::String) + 4 * sizeof(int),
                  "a new part of the canvas state needs its region and its comparison here");
    const auto state = canvasState();
    const auto repaintIf = [this](bool changed, LivePart part)
    {
        if (changed)
            surface.repaint(livePixels(part, surface));
    };
    repaintIf(state.display != shownCanvas.display, LivePart::display);
    repaintIf(state.exitLabel != shownCanvas.exitLabel, LivePart::recLabel);
    repaintIf(state.routing != shownCanvas.routing, LivePart::routingLeds);
    repaintIf(state.lfoTarget != shownCanvas.lfoTarget, LivePart::lfoTargetLeds);
    repaintIf(state.octave != shownCanvas.octave, LivePart::octaveLeds);
    // Stored after the comparisons, which need the old values. The initial -1 values match no
    // valid choice, so the first call repaints the LED columns.
    shownCanvas = state;
}

void ZendlEditor::paintTablet(juce::Graphics& g)
{
    const int width = surface.getWidth(), height = surface.getHeight();
    // An empty surface has nothing to show and would ask for a cache image without pixels.
    if (width <= 0 || height <= 0)
        return;

    if (cacheCanvas)
    {
        // The cache is sized in physical pixels to stay sharp on a scaled display: a surface 1000
        // wide at scale 1.5 gets an image 1500 wide.
        const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
        const int cacheWidth = juce::roundToInt((float) width * scale), cacheHeight = juce::roundToInt((float) height * scale);
        // The scale is compared besides the size, because two nearby scales can round to the same
        // number of pixels.
        if (canvasCache.isNull() || canvasCache.getWidth() != cacheWidth || canvasCache.getHeight() != cacheHeight
            || canvasCacheScale != scale)
        {
            canvasCache = juce::Image(juce::Image::ARGB, cacheWidth, cacheHeight, true);
            canvasCacheScale = scale;
            juce::Graphics cacheGraphics(canvasCache);
            // Takes surface units to cache pixels; paintStaticCanvas then adds its own step from
            // canvas units to surface units.
            cacheGraphics.addTransform(juce::AffineTransform::scale(scale));
            paintStaticCanvas(cacheGraphics);
        }
        if (scale == 1.0f)
        {
            // Filled with the image, the repainted rectangles are copied one by one; drawing the image
            // would first rasterise a mask as large as all of them together with what lies between.
            juce::Graphics::ScopedSaveState saved(g);
            // With no transform on the fill, the image starts at the surface's origin and one
            // image pixel covers one unit, which is right because the scale is 1 here.
            g.setFillType(juce::FillType(canvasCache, {}));
            g.fillRect(g.getClipBounds());
        }
        else
        {
            // The surface is opaque, so nothing is painted behind it: where the image falls a fraction
            // of a pixel short of the edge, the canvas colour fills that edge.
            if ((float) cacheWidth != (float) width * scale || (float) cacheHeight != (float) height * scale)
                g.fillAll(zendl::tablet::background());
            // Undoes the enlargement of the cache, so that one cache pixel covers one physical
            // pixel.
            g.drawImageTransformed(canvasCache, juce::AffineTransform::scale(1.0f / scale));
        }
    }
    else
    {
        // Takes back the scale paintStaticCanvas adds; otherwise the live parts below would be
        // scaled twice.
        juce::Graphics::ScopedSaveState state(g);
        paintStaticCanvas(g);
    }

    // Has to give the same scale as paintStaticCanvas, or the LEDs and the REC label would drift
    // away from the static labels around them.
    const auto canvasScale = juce::AffineTransform::scale((float) (width / zendl::tablet::canvasWidth),
                                                          (float) (height / zendl::tablet::canvasHeight));
    // Read once, so that all parts of this paint show the same moment.
    const auto state = canvasState();

    // A part is drawn only when this paint reaches its region, and clipped to that region: a shape is
    // rasterised over the height of the clip it is given, and a repaint's clip may span the window
    // from the display to the step keys.
    const auto drawPart = [&](LivePart part, auto&& draw)
    {
        const auto area = livePixels(part, surface);
        if (!g.clipRegionIntersects(area))
            return;
        juce::Graphics::ScopedSaveState saved(g);
        // The area is in surface units, so the clip is set before the canvas scale is added; the
        // other way round it would be scaled a second time.
        g.reduceClipRegion(area);
        g.addTransform(canvasScale);
        draw();
    };

    drawPart(LivePart::recLabel,
             [&]
             {
                 g.setColour(zendl::tablet::ink());
                 label(g, state.exitLabel ? "EXIT" : "REC", 1193, 620, 70, 25, 14.0f);
             });
    drawPart(LivePart::display,
             [&]
             {
                 g.setColour(displayInk);
                 g.setFont(juce::Font(displayFace(), 16.0f, juce::Font::plain));
                 // The text box sits inside the black ground, 7 units from its left and 6 from its
                 // top, and holds two lines, as the erase prompts need.
                 g.drawFittedText(state.display, 624, 31, 201, 35, juce::Justification::centredLeft, 2);
             });
    drawPart(LivePart::routingLeds,
             [&]
             {
                 // The column runs against the parameter's values: 2 lights the top LED, POST
                 // FILTER, and 0 the bottom one, BYPASS.
                 for (int k = 0; k < 3; ++k)
                     led(g, 1188, 308.0f + 26.0f * (float) k, state.routing == 2 - k);
             });
    drawPart(LivePart::lfoTargetLeds,
             [&]
             {
                 // Reversed as well: 2 lights PITCH at the top, 1 SHAPE and 0 CUTOFF.
                 for (int k = 0; k < 3; ++k)
                     led(g, 1214, 423.0f + 27.0f * (float) k, state.lfoTarget == 2 - k);
             });
    drawPart(LivePart::octaveLeds,
             [&]
             {
                 // This row runs with the value, from left to right: 0 lights the LED at 978, 2
                 // the middle one at 1018 and 4 the last at 1058.
                 for (int k = 0; k < 5; ++k)
                     led(g, 978.0f + 20.0f * (float) k, 572, state.octave == k);
             });
}
