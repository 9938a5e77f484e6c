/*
 * Paints a round badge with an image in its middle, and renders capital letters as filled pen
 * strokes. Text is handled one character at a time: a lookup in the glyph table gives an advance
 * and a run of strokes, each stroke is a cubic curve with a varying width, and the curve is
 * sampled into a closed outline that is filled. Measuring and drawing text are separate passes
 * that must add up the same advances, or measured text no longer matches drawn text. The tables
 * are constant, so the functions keep no state between calls; whatever colour the graphics context
 * holds paints the letters.
 */
#include "editor/Emblem.h"

#include "editor/Assets.h"
#include "editor/VisualKit.h"

#include <cmath>

namespace brovik
{
// Blade: condensed calligraphic capitals, each one to four tapered strokes. Coordinates in
// cap-height units (y down, baseline at 1); strokes overshoot the cell a little so that their
// hairline ends read as pen entries and exits.
// clang-format off
// The stroke runs follow the alphabet from A to M, then X (at stroke 32), then N to Z.
const BladeStroke kBladeStrokes[] = {
    // A
    {    0.4f,   -0.1f,  0.248f,  0.289f,  0.108f,  0.682f,  -0.02f,   1.08f,    0.0f,   0.09f,   0.45f,    0.0f },
    {   0.36f,   -0.1f,  0.518f,  0.289f,  0.665f,  0.682f,    0.8f,   1.08f,    0.0f,   0.16f,    0.5f,    0.0f },
    {   0.12f,   0.67f,    0.3f,   0.65f,   0.48f,   0.63f,   0.66f,   0.61f,    0.0f,  0.075f,    0.4f,    0.0f },
    // B
    {   0.08f,  -0.08f,  0.073f,  0.307f,  0.067f,  0.693f,   0.06f,   1.08f,    0.0f,   0.15f,    0.4f,    0.0f },
    {   0.02f,   0.03f,   0.72f,  -0.07f,   0.74f,   0.47f,   0.08f,   0.48f,   0.02f,    0.1f,    0.5f,   0.01f },
    {   0.06f,   0.48f,   0.88f,    0.4f,   0.88f,   1.06f,   0.02f,   0.98f,   0.01f,   0.13f,    0.5f,    0.0f },
    // C
    {    0.7f,   0.13f,   0.12f,  -0.22f,   -0.3f,   1.22f,    0.7f,    0.9f,   0.02f,   0.16f,    0.5f,   0.01f },
    // D
    {   0.08f,  -0.08f,  0.073f,  0.307f,  0.067f,  0.693f,   0.06f,   1.08f,    0.0f,   0.15f,    0.4f,    0.0f },
    {   0.02f,   0.02f,    1.0f,   -0.1f,    1.0f,    1.1f,   0.02f,   0.98f,   0.01f,   0.14f,    0.5f,    0.0f },
    // E
    {   0.08f,  -0.06f,  0.077f,  0.313f,  0.073f,  0.687f,   0.07f,   1.06f,    0.0f,   0.15f,    0.4f,    0.0f },
    {   0.04f,   0.02f,   0.22f,   0.02f,   0.42f,   0.02f,    0.6f,  -0.05f,    0.0f,   0.09f,    0.3f,   0.01f },
    {   0.06f,   0.48f,  0.193f,  0.477f,  0.327f,  0.473f,   0.46f,   0.47f,    0.0f,   0.07f,   0.35f,    0.0f },
    {   0.04f,   0.98f,   0.24f,   0.98f,   0.46f,   0.98f,   0.64f,    0.9f,    0.0f,    0.1f,   0.35f,   0.01f },
    // F
    {   0.08f,  -0.06f,  0.077f,   0.32f,  0.073f,    0.7f,   0.07f,   1.08f,    0.0f,   0.15f,    0.4f,    0.0f },
    {   0.04f,   0.02f,   0.22f,   0.02f,   0.42f,   0.02f,    0.6f,  -0.05f,    0.0f,   0.09f,    0.3f,   0.01f },
    {   0.06f,    0.5f,  0.193f,  0.497f,  0.327f,  0.493f,   0.46f,   0.49f,    0.0f,   0.07f,   0.35f,    0.0f },
    // G
    {    0.7f,   0.13f,   0.12f,  -0.22f,   -0.3f,   1.22f,   0.68f,   0.92f,   0.02f,   0.16f,    0.5f,   0.01f },
    {   0.38f,   0.58f,   0.62f,   0.56f,   0.72f,   0.56f,    0.7f,   1.04f,    0.0f,   0.11f,    0.6f,    0.0f },
    // H
    {   0.08f,  -0.08f,  0.073f,  0.307f,  0.067f,  0.693f,   0.06f,   1.08f,    0.0f,   0.15f,   0.45f,    0.0f },
    {   0.68f,  -0.08f,  0.673f,  0.307f,  0.667f,  0.693f,   0.66f,   1.08f,    0.0f,   0.15f,   0.45f,    0.0f },
    {   0.04f,    0.5f,  0.267f,  0.493f,  0.493f,  0.487f,   0.72f,   0.48f,    0.0f,   0.07f,    0.5f,    0.0f },
    // I
    {    0.1f,   -0.1f,  0.093f,    0.3f,  0.087f,    0.7f,   0.08f,    1.1f,    0.0f,   0.16f,   0.45f,    0.0f },
    // J
    {   0.38f,   -0.1f,    0.4f,    0.7f,   0.42f,    1.1f,  -0.02f,    0.9f,    0.0f,   0.15f,   0.45f,   0.01f },
    // K
    {   0.08f,  -0.08f,  0.073f,  0.307f,  0.067f,  0.693f,   0.06f,   1.08f,    0.0f,   0.15f,   0.45f,    0.0f },
    {   0.72f,  -0.08f,  0.507f,  0.147f,  0.293f,  0.373f,   0.08f,    0.6f,    0.0f,   0.09f,    0.5f,    0.0f },
    {   0.26f,   0.42f,  0.427f,   0.64f,  0.593f,   0.86f,   0.76f,   1.08f,    0.0f,   0.15f,    0.5f,    0.0f },
    // L
    {   0.08f,  -0.08f,  0.077f,   0.28f,  0.073f,   0.64f,   0.07f,    1.0f,    0.0f,   0.15f,    0.4f,   0.02f },
    {   0.04f,   0.98f,   0.24f,   0.98f,   0.44f,   0.98f,   0.62f,    0.9f,    0.0f,    0.1f,   0.35f,   0.01f },
    // M
    {   0.06f,  -0.06f,  0.053f,   0.32f,  0.047f,    0.7f,   0.04f,   1.08f,    0.0f,   0.08f,    0.5f,    0.0f },
    {   0.08f,  -0.06f,  0.207f,   0.28f,  0.333f,   0.62f,   0.46f,   0.96f,    0.0f,   0.15f,    0.5f,    0.0f },
    {   0.84f,  -0.06f,  0.713f,   0.28f,  0.587f,   0.62f,   0.46f,   0.96f,    0.0f,   0.08f,    0.5f,    0.0f },
    {   0.84f,  -0.08f,  0.847f,  0.307f,  0.853f,  0.693f,   0.86f,   1.08f,    0.0f,   0.15f,   0.45f,    0.0f },
    // X
    {  -0.04f,  -0.12f,  0.233f,  0.293f,  0.507f,  0.707f,   0.78f,   1.12f,    0.0f,   0.16f,    0.5f,    0.0f },
    {   0.78f,  -0.12f,  0.507f,  0.293f,  0.233f,  0.707f,  -0.04f,   1.12f,    0.0f,   0.13f,    0.5f,    0.0f },
    // N
    {   0.07f,  -0.06f,  0.067f,   0.32f,  0.063f,    0.7f,   0.06f,   1.08f,    0.0f,   0.08f,    0.5f,    0.0f },
    {   0.06f,  -0.08f,  0.273f,  0.307f,  0.487f,  0.693f,    0.7f,   1.08f,    0.0f,   0.15f,    0.5f,    0.0f },
    {    0.7f,  -0.08f,  0.697f,    0.3f,  0.693f,   0.68f,   0.69f,   1.06f,    0.0f,   0.08f,    0.5f,    0.0f },
    // O
    {   0.42f,  -0.02f,  -0.14f,  -0.02f,  -0.14f,   1.02f,   0.42f,   1.02f,   0.01f,   0.15f,    0.5f,   0.01f },
    {   0.38f,  -0.02f,   0.96f,  -0.02f,   0.96f,   1.02f,   0.38f,   1.02f,   0.01f,   0.09f,    0.5f,   0.01f },
    // P
    {   0.08f,  -0.08f,   0.07f,  0.307f,   0.06f,  0.693f,   0.05f,   1.08f,    0.0f,   0.15f,   0.35f,    0.0f },
    {   0.02f,   0.04f,   0.84f,  -0.08f,   0.86f,    0.6f,   0.06f,   0.54f,   0.02f,   0.12f,   0.42f,    0.0f },
    // Q
    {   0.42f,  -0.02f,  -0.14f,  -0.02f,  -0.14f,   1.02f,   0.42f,   1.02f,   0.01f,   0.15f,    0.5f,   0.01f },
    {   0.38f,  -0.02f,   0.96f,  -0.02f,   0.96f,   1.02f,   0.38f,   1.02f,   0.01f,   0.09f,    0.5f,   0.01f },
    {   0.42f,   0.76f,  0.567f,   0.88f,  0.713f,    1.0f,   0.86f,   1.12f,    0.0f,   0.12f,    0.4f,    0.0f },
    // R
    {   0.08f,  -0.08f,  0.073f,  0.307f,  0.067f,  0.693f,   0.06f,   1.08f,    0.0f,   0.15f,   0.35f,    0.0f },
    {   0.02f,   0.04f,   0.82f,  -0.08f,   0.84f,   0.56f,   0.06f,   0.52f,   0.02f,   0.12f,   0.42f,    0.0f },
    {    0.3f,   0.52f,  0.465f,  0.697f,  0.618f,  0.884f,   0.76f,   1.08f,    0.0f,   0.15f,   0.55f,    0.0f },
    // S
    {   0.62f,   0.12f,   0.46f,  -0.06f,   0.02f,  -0.04f,   0.06f,   0.24f,    0.0f,   0.07f,    0.5f,    0.1f },
    {   0.06f,   0.24f,    0.1f,    0.5f,   0.58f,   0.46f,   0.58f,   0.74f,    0.1f,   0.15f,    0.5f,   0.08f },
    {   0.58f,   0.74f,    0.6f,   1.04f,   0.14f,   1.06f,  -0.02f,   0.86f,   0.08f,   0.08f,    0.0f,    0.0f },
    // T
    {  -0.02f,   0.04f,   0.22f,   0.01f,   0.46f,    0.0f,    0.7f,  -0.02f,    0.0f,   0.08f,    0.5f,   0.01f },
    {   0.34f,   0.02f,  0.337f,   0.38f,  0.333f,   0.74f,   0.33f,    1.1f,    0.0f,   0.15f,    0.4f,    0.0f },
    // U
    {   0.08f,  -0.08f,   0.04f,   1.22f,    0.7f,   1.18f,   0.68f,  -0.06f,    0.0f,   0.15f,    0.4f,   0.01f },
    {   0.68f,  -0.06f,  0.687f,  0.313f,  0.693f,  0.687f,    0.7f,   1.06f,    0.0f,   0.08f,    0.5f,    0.0f },
    // V
    {  -0.02f,   -0.1f,   0.11f,  0.293f,   0.24f,  0.687f,   0.37f,   1.08f,    0.0f,   0.16f,    0.5f,    0.0f },
    {   0.76f,   -0.1f,  0.627f,  0.293f,  0.493f,  0.687f,   0.36f,   1.08f,    0.0f,   0.09f,    0.5f,    0.0f },
    // W
    {  -0.02f,   -0.1f,  0.067f,  0.287f,  0.153f,  0.673f,   0.24f,   1.06f,    0.0f,   0.15f,    0.5f,    0.0f },
    {    0.5f,   0.02f,  0.413f,  0.367f,  0.327f,  0.713f,   0.24f,   1.06f,    0.0f,   0.08f,    0.5f,    0.0f },
    {    0.5f,   0.02f,  0.587f,  0.367f,  0.673f,  0.713f,   0.76f,   1.06f,    0.0f,   0.15f,    0.5f,    0.0f },
    {   1.02f,   -0.1f,  0.933f,  0.287f,  0.847f,  0.673f,   0.76f,   1.06f,    0.0f,   0.08f,    0.5f,    0.0f },
    // Y
    {  -0.02f,   -0.1f,  0.107f,  0.113f,  0.233f,  0.327f,   0.36f,   0.54f,    0.0f,   0.15f,   0.55f,   0.02f },
    {   0.76f,   -0.1f,  0.627f,  0.113f,  0.493f,  0.327f,   0.36f,   0.54f,    0.0f,   0.09f,    0.5f,   0.02f },
    {   0.36f,   0.48f,  0.357f,  0.687f,  0.353f,  0.893f,   0.35f,    1.1f,   0.02f,   0.14f,    0.4f,    0.0f },
    // Z
    {   0.02f,   0.03f,   0.24f,   0.01f,   0.46f,    0.0f,   0.66f,    0.0f,    0.0f,   0.08f,    0.5f,   0.02f },
    {   0.66f,    0.0f,  0.447f,  0.327f,  0.233f,  0.653f,   0.02f,   0.98f,   0.01f,   0.15f,    0.5f,   0.01f },
    {    0.0f,   0.98f,   0.24f,   0.98f,   0.48f,   0.98f,    0.7f,   0.95f,   0.02f,   0.09f,    0.5f,    0.0f },
};

// Sorted by character code.
const BladeGlyph kBladeGlyphs[] = {
    { 'A', 0.76f, 0, 3 },
    { 'B', 0.66f, 3, 3 },
    { 'C', 0.7f, 6, 1 },
    { 'D', 0.76f, 7, 2 },
    { 'E', 0.58f, 9, 4 },
    { 'F', 0.56f, 13, 3 },
    { 'G', 0.74f, 16, 2 },
    { 'H', 0.74f, 18, 3 },
    { 'I', 0.24f, 21, 1 },
    { 'J', 0.46f, 22, 1 },
    { 'K', 0.7f, 23, 3 },
    { 'L', 0.56f, 26, 2 },
    { 'M', 0.92f, 28, 4 },
    { 'N', 0.76f, 34, 3 },
    { 'O', 0.8f, 37, 2 },
    { 'P', 0.66f, 39, 2 },
    { 'Q', 0.8f, 41, 3 },
    { 'R', 0.7f, 44, 3 },
    { 'S', 0.62f, 47, 3 },
    { 'T', 0.66f, 50, 2 },
    { 'U', 0.74f, 52, 2 },
    { 'V', 0.74f, 54, 2 },
    { 'W', 1.0f, 56, 4 },
    { 'X', 0.74f, 32, 2 },
    { 'Y', 0.72f, 60, 3 },
    { 'Z', 0.68f, 63, 3 },
};
// clang-format on

const int kBladeStrokeCount = (int) (sizeof (kBladeStrokes) / sizeof (kBladeStrokes[0]));
// Both counts come from the array sizes, 66 strokes and 26 glyphs here, so they follow the tables.
// The stroke indices inside the glyph table do not: a stroke inserted into B's run would move C's
// from 6 to 7, and every glyph with a higher index would need the same shift.
const int kBladeGlyphCount = (int) (sizeof (kBladeGlyphs) / sizeof (kBladeGlyphs[0]));

namespace
{
    // Applies to the x coordinates of the strokes and to the glyph advances alike; changing it in
    // only one place would make letters collide or drift apart.
    constexpr float condense = 0.94f;    // the alphabet is drawn at 94 % of its width
    // Pixels, not cap heights: a width of 0.15 gives 14 × 0.15 = 2.1 px on each side, 4.2 px in
    // all, whatever unit the letter is drawn at. Larger text therefore gets taller but not bolder.
    constexpr float halfWidthPx = 14.0f; // half-thickness in px per width unit
    // Pixels the pen moves for a character without a glyph, the space included. It does not scale
    // with the text's unit.
    constexpr float missingAdvance = 10.0f;
    // Curve steps per stroke; each side of an outline gets one point more than this, 29.
    constexpr int samples = 28;

    // The point at angle a (radians clockwise from 12 o'clock) on the circle of radius rho around the badge centre.
    juce::Point<float> onBadge (float rho, float a)
    {
        return { 40.0f + rho * std::sin (a), 34.0f - rho * std::cos (a) };
    }

    // Builds an open polyline of short chords, 0.05 radians apart, running clockwise as the angle
    // grows. Negative angles start left of 12 o'clock. A span of one step or less becomes a single
    // straight segment.
    juce::Path badgeArc (float rho, float from, float to)
    {
        juce::Path p;
        p.startNewSubPath (onBadge (rho, from));
        // Stepping by index keeps float error from adding a near-duplicate last point.
        for (int k = 1;; ++k)
        {
            const float a = from + 0.05f * (float) k;
            // The tolerance catches a step that lands just short of the end through rounding. From
            // -2.6 to 0.5 is 62 steps; step 62 stops the loop and the line after it adds the end
            // point exactly once.
            if (a >= to - 1.0e-4f)
                break;
            p.lineTo (onBadge (rho, a));
        }
        p.lineTo (onBadge (rho, to));
        return p;
    }
} // namespace

// Works in fixed coordinates around the centre (40, 34), the same centre that onBadge uses, so a
// different position needs a transform on the graphics context or a change to all of these numbers
// together. Later layers cover earlier ones: disc, rims, then image.
void drawEmblem (juce::Graphics& g)
{
    g.setColour (juce::Colour (0xFF1A1C1C));
    g.fillEllipse (16.0f, 10.0f, 48.0f, 48.0f);

    // The dark upper-left and light lower-right rims make the disc read as recessed.
    g.setColour (juce::Colour (0xFF0C0D0D));
    // A 2 px stroke on radius 23 covers radii 22 to 24 and so ends flush with the disc's edge. The
    // light rim below does the same with 1 px on radius 23.5.
    g.strokePath (badgeArc (23.0f, -2.6f, 0.5f),
                  juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    g.setColour (kit::edgeHi.brighter (0.15f));
    g.strokePath (badgeArc (23.5f, 0.9f, 3.6f),
                  juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    const auto& image = kit::Assets::getInstance()->emblem;
    // Without an image the badge still shows its disc and rims.
    if (image.isNull())
        return;

    // Restores the clip region and the resampling quality on return, so neither affects what the
    // caller draws next.
    juce::Graphics::ScopedSaveState save (g);
    juce::Path well;
    well.addEllipse (18.5f, 12.5f, 43.0f, 43.0f);
    // The clip circle has radius 21.5, just inside the dark rim. It is needed because the square
    // image box reaches about 25 px from the centre at its corners, which would otherwise paint
    // over the rims.
    g.reduceClipRegion (well);

    constexpr float box = 35.52f, boxX = 22.24f, boxY = 16.24f;
    const float iw = (float) image.getWidth(), ih = (float) image.getHeight();
    // The smaller ratio fits the whole image without distortion, and the translation below centres
    // what is left over. A 200 × 100 image gets a scale of 0.1776, is drawn 35.52 × 17.76, and
    // sits 8.88 px below the top of the box.
    const float s = juce::jmin (box / iw, box / ih);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImageTransformed (image, juce::AffineTransform::scale (s).translated (boxX + 0.5f * (box - s * iw),
                                                                                boxY + 0.5f * (box - s * ih)));
}

// Matches the exact character code with no case folding, so 'a' gives nullptr just as a digit or a
// space does. The result points into the constant table and must not be freed.
const BladeGlyph* findBladeGlyph (juce::juce_wchar c)
{
    for (int i = 0; i < kBladeGlyphCount; ++i)
        if (kBladeGlyphs[i].code == (int32_t) c)
            return &kBladeGlyphs[i];
    return nullptr;
}

// Sums the pen advances that drawBladeText makes; keep the two formulas equal. At unit 20, "AB" is
// (0.76 × 0.94 + 0.09) × 20 + (0.66 × 0.94 + 0.09) × 20 = 16.09 + 14.21 = 30.30 px. The gap of
// 0.09 units after the last letter is included, and an empty string gives 0. This is not an ink
// bound, as strokes can overshoot their cell.
float bladeTextWidth (const juce::String& text, float unit)
{
    float width = 0.0f;
    for (const auto c : text)
        if (const auto* glyph = findBladeGlyph (c))
            width += (glyph->advance * condense + 0.09f) * unit;
        else
            width += missingAdvance;
    return width;
}

// Width at curve position t from 0 to 1: rises from w0 to wm at tm, then falls or rises to w1. The
// sine and cosine quarter waves are both flat at tm, so the two halves join without a kink. With
// w0 = 0, wm = 0.15, tm = 0.4 and w1 = 0, both t = 0.2 and t = 0.7 give about 0.106.
float bladeStrokeWidth (const BladeStroke& s, float t)
{
    constexpr float halfPi = juce::MathConstants<float>::halfPi;
    // A peak at the very start has no rising part; handling it here also avoids dividing by a tm
    // of zero below. The last stroke of S uses this.
    if (s.tm <= 0.0f)
        return s.wm + (s.w1 - s.wm) * (1.0f - std::cos (t * halfPi));
    if (t <= s.tm)
        return s.w0 + (s.wm - s.w0) * std::sin ((t / s.tm) * halfPi);
    // The test on tm guards the division when the peak lies at the very end.
    const float ease = s.tm < 1.0f ? 1.0f - std::cos (((t - s.tm) / (1.0f - s.tm)) * halfPi) : 1.0f;
    return s.wm + (s.w1 - s.wm) * ease;
}

// Samples the centre line, offsets each point by half the width to both sides along the normal,
// and joins the two sides into one closed shape. penX and top are the pixel position of the glyph
// cell's upper left corner; y = 1 in the table lands on top + unit, the baseline.
juce::Path bladeStrokeOutline (const BladeStroke& s, float penX, float top, float unit)
{
    juce::Point<float> left[samples + 1], right[samples + 1];
    for (int i = 0; i <= samples; ++i)
    {
        const float t = (float) i / (float) samples, u = 1.0f - t;
        const float b0 = u * u * u, b1 = 3.0f * u * u * t, b2 = 3.0f * u * t * t, b3 = t * t * t;
        const float bx = b0 * s.p0x + b1 * s.c1x + b2 * s.c2x + b3 * s.p3x;
        const float by = b0 * s.p0y + b1 * s.c1y + b2 * s.c2y + b3 * s.p3y;
        // Derivative of the cubic: 3[(c1 − p0)u² + 2(c2 − c1)ut + (p3 − c2)t²].
        const float dx = 3.0f * ((s.c1x - s.p0x) * u * u + 2.0f * (s.c2x - s.c1x) * u * t + (s.p3x - s.c2x) * t * t);
        const float dy = 3.0f * ((s.c1y - s.p0y) * u * u + 2.0f * (s.c2y - s.c1y) * u * t + (s.p3y - s.c2y) * t * t);

        const juce::Point<float> centre (penX + unit * condense * bx, top + unit * by);
        // The tangent is condensed like the points, so the normal is square to the curve as drawn
        // and the stroke keeps its full thickness. The unit is left out because it scales both
        // components equally and cancels in the normalising.
        const float tx = condense * dx, ty = dy;
        // The floor prevents a division by zero where the derivative vanishes; the two sides then
        // meet at the centre point.
        const float length = juce::jmax (1.0e-6f, std::sqrt (tx * tx + ty * ty));
        const juce::Point<float> normal (-ty / length, tx / length);
        const float half = halfWidthPx * bladeStrokeWidth (s, t);
        left[i] = centre + normal * half;
        right[i] = centre - normal * half;
    }

    juce::Path outline;
    outline.startNewSubPath (left[0]);
    for (int i = 1; i <= samples; ++i)
        outline.lineTo (left[i]);
    // The second side runs backwards, so the outline goes round the stroke instead of crossing
    // from end to start.
    for (int i = samples; i >= 0; --i)
        outline.lineTo (right[i]);
    outline.closeSubPath();
    // Where a tight bend makes the outline overlap itself, even-odd filling could leave holes.
    outline.setUsingNonZeroWinding (true);
    return outline;
}

// Each stroke is filled on its own, so with a translucent colour the places where strokes cross
// would come out denser. penX is a local copy that moves along the text; a caller continuing the
// line has to add bladeTextWidth itself.
void drawBladeText (juce::Graphics& g, const juce::String& text, float penX, float top, float unit)
{
    for (const auto c : text)
    {
        const auto* glyph = findBladeGlyph (c);
        if (glyph == nullptr)
        {
            // Leaves a blank gap and draws no substitute shape.
            penX += missingAdvance;
            continue;
        }
        for (int k = 0; k < glyph->strokeCount; ++k)
            g.fillPath (bladeStrokeOutline (kBladeStrokes[glyph->firstStroke + k], penX, top, unit));
        penX += (glyph->advance * condense + 0.09f) * unit;
    }
}
} // namespace brovik
