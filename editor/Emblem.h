#pragma once
// The product's identity in the window header: the recessed round badge holding the emblem
// image, and the Blade stroke alphabet the product word is written in. Both are drawn from
// constant data on every paint. Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

namespace brovik
{
// One letter of Blade (16 bytes): its code point, advance in cap-height units and its run
// of strokes in kBladeStrokes.
struct BladeGlyph
{
    int32_t code;
    float advance;
    int32_t firstStroke;
    int32_t strokeCount;
};

// One tapered stroke (48 bytes): a cubic Bézier p0, c1, c2, p3 in cap-height units (y down,
// 0 = cap line, 1 = baseline) and its width profile: w0 at the start, swelling to wm at the
// curve parameter tm, tapering to w1 at the end. A width w is a half-thickness of 14·w px.
struct BladeStroke
{
    float p0x, p0y, c1x, c1y, c2x, c2y, p3x, p3y;
    float w0, wm, tm, w1;
};

static_assert (sizeof (BladeGlyph) == 16, "BladeGlyph is a 16-byte record");
static_assert (sizeof (BladeStroke) == 48, "BladeStroke is a 48-byte record");

extern const BladeGlyph kBladeGlyphs[];
extern const int kBladeGlyphCount;
extern const BladeStroke kBladeStrokes[];
extern const int kBladeStrokeCount;

// The badge, centred on (40, 34) of the editor.
void drawEmblem (juce::Graphics& g);

// Writes `text` in the current colour, pen starting at (penX, top), `unit` px per cap height.
// Characters Blade lacks (spaces, lower case) draw nothing and advance 10 px.
void drawBladeText (juce::Graphics& g, const juce::String& text, float penX, float top, float unit);

// The pieces drawBladeText is made of, for layout and tests.
const BladeGlyph* findBladeGlyph (juce::juce_wchar c);
float bladeTextWidth (const juce::String& text, float unit);
float bladeStrokeWidth (const BladeStroke& s, float t);
juce::Path bladeStrokeOutline (const BladeStroke& s, float penX, float top, float unit);
} // namespace brovik
