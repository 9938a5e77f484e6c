// The header badge and the Blade alphabet.
#include "editor/Emblem.h"
#include "editor/VisualKit.h"
#include "test_kit_support.h"

#include <gtest/gtest.h>

#include <set>

using namespace brovik;

TEST (Blade, TablesAreConsistent)
{
    // Collects the codes seen so far; insert() reports false for a repeat, which catches two
    // glyphs claiming the same letter.
    std::set<int32_t> codes;
    for (int i = 0; i < kBladeGlyphCount; ++i)
    {
        const auto& glyph = kBladeGlyphs[i];
        SCOPED_TRACE ((char) glyph.code);
        EXPECT_TRUE (glyph.code >= 'A' && glyph.code <= 'Z');
        EXPECT_TRUE (codes.insert (glyph.code).second);
        EXPECT_GE (glyph.strokeCount, 1);
        EXPECT_LE (glyph.strokeCount, 4);
        EXPECT_GE (glyph.firstStroke, 0);
        // A glyph owns a run of consecutive entries in the shared stroke table, and the run has to
        // end inside it. X starts at 32 with two strokes, so the table needs at least 34 entries.
        EXPECT_LE (glyph.firstStroke + glyph.strokeCount, kBladeStrokeCount);
        EXPECT_GE (glyph.advance, 0.2f);
        EXPECT_LE (glyph.advance, 1.0f);
        for (int k = 0; k < glyph.strokeCount; ++k)
        {
            const auto& s = kBladeStrokes[glyph.firstStroke + k];
            // tm is the place along the stroke, from 0 to 1, where the width reaches wm; w0 and w1
            // are the widths at its two ends.
            EXPECT_GE (s.tm, 0.0f);
            EXPECT_LE (s.tm, 1.0f);
            for (const float w : { s.w0, s.wm, s.w1 })
                EXPECT_TRUE (w >= 0.0f && w <= 0.25f);
        }
    }
    for (const char c : { 'P', 'A', 'X' })
        EXPECT_NE (findBladeGlyph (c), nullptr) << c;

    // Spot values for one letter catch what the range checks above cannot, such as stroke entries
    // shifted by one or fields swapped.
    const auto* x = findBladeGlyph ('X');
    ASSERT_NE (x, nullptr);
    EXPECT_FLOAT_EQ (x->advance, 0.74f);
    EXPECT_EQ (x->firstStroke, 32);
    ASSERT_EQ (x->strokeCount, 2);
    const auto& a = kBladeStrokes[x->firstStroke];
    const auto& b = kBladeStrokes[x->firstStroke + 1];
    EXPECT_FLOAT_EQ (a.p0x, -0.04f);
    EXPECT_FLOAT_EQ (a.c1y, 0.293f);
    EXPECT_FLOAT_EQ (a.p3y, 1.12f);
    EXPECT_FLOAT_EQ (a.wm, 0.16f);
    EXPECT_FLOAT_EQ (b.p0x, 0.78f);
    EXPECT_FLOAT_EQ (b.c2x, 0.233f);
    EXPECT_FLOAT_EQ (b.wm, 0.13f);
    EXPECT_FLOAT_EQ (b.tm, 0.5f);
}

TEST (Blade, PenAdvancesByTheAdvanceRuleAndTenPixelsForAMissingLetter)
{
    constexpr float unit = 25.0f, top = 15.0f;
    // Works out the pen step independently of the drawing code: X gives (0.74 * 0.94 + 0.09) * 25
    // = 19.64 px. The lookup is dereferenced unchecked, so pass only letters that have a glyph.
    auto advance = [&] (char c) { return (findBladeGlyph (c)->advance * 0.94f + 0.09f) * unit; };
    // Every picture gets the same size, colour and background, so two images differ only if the
    // strokes do.
    auto draw = [&] (const std::function<void (juce::Graphics&)>& paint)
    {
        return kittest::render (
            220, 60,
            [&] (juce::Graphics& g)
            {
                g.setColour (kit::ink);
                paint (g);
            },
            kit::face);
    };

    const auto word = draw ([&] (juce::Graphics& g) { drawBladeText (g, "PAX", 76.0f, top, unit); });
    // Places each letter by hand at the sum of the advances before it. A wrong step inside
    // drawBladeText would shift the later letters and break the match.
    const auto letters = draw (
        [&] (juce::Graphics& g)
        {
            drawBladeText (g, "P", 76.0f, top, unit);
            drawBladeText (g, "A", 76.0f + advance ('P'), top, unit);
            drawBladeText (g, "X", 76.0f + advance ('P') + advance ('A'), top, unit);
        });
    EXPECT_TRUE (kittest::sameImages (word, letters));
    // The width counts the full advance of the last letter too, including the 0.09 spacing after
    // it.
    EXPECT_FLOAT_EQ (bladeTextWidth ("PAX", unit), advance ('P') + advance ('A') + advance ('X'));

    const auto spaced = draw ([&] (juce::Graphics& g) { drawBladeText (g, "P a", 20.0f, top, unit); });
    const auto apart = draw ([&] (juce::Graphics& g) { drawBladeText (g, "P", 20.0f, top, unit); });
    EXPECT_TRUE (kittest::sameImages (spaced, apart)); // lower case draws nothing
    // A space has no glyph, yet the pen still moves, so A has to land one P advance plus 10 px to
    // the right.
    const auto withSpace = draw ([&] (juce::Graphics& g) { drawBladeText (g, "P A", 20.0f, top, unit); });
    const auto placed = draw (
        [&] (juce::Graphics& g)
        {
            drawBladeText (g, "P", 20.0f, top, unit);
            drawBladeText (g, "A", 20.0f + advance ('P') + 10.0f, top, unit);
        });
    EXPECT_TRUE (kittest::sameImages (withSpace, placed));

    // The word really inks its cell.
    int inked = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 220; ++x)
            inked += kittest::brightness (word.getPixelAt (x, y)) > 0.5f ? 1 : 0;
    // Two blank pictures would also match, so the comparisons above mean something only if the
    // word leaves visible ink.
    EXPECT_GT (inked, 150);
}

TEST (Blade, WidthProfileAndDegenerateStrokes)
{
    struct Case
    {
        const char* name;
        BladeStroke stroke;
        float widthAtStart, widthAtEnd;
    };
    // The first eight numbers of a stroke are its four points, followed by w0, wm, tm and w1. With
    // tm at 0 or 1 the peak coincides with an end and wins there: the second case starts at 0.15
    // although its w0 is 0.
    const Case cases[] = {
        { "all points equal",
          { 0.3f, 0.5f, 0.3f, 0.5f, 0.3f, 0.5f, 0.3f, 0.5f, 0.02f, 0.15f, 0.5f, 0.01f },
          0.02f,
          0.01f },
        { "tm 0: starts at the peak",
          { 0, 0, 0.2f, 0.3f, 0.4f, 0.7f, 0.5f, 1, 0.0f, 0.15f, 0.0f, 0.03f },
          0.15f,
          0.03f },
        { "tm 1: ends at the peak", { 0, 0, 0.2f, 0.3f, 0.4f, 0.7f, 0.5f, 1, 0.04f, 0.15f, 1.0f, 0.0f }, 0.04f, 0.15f },
        { "start point repeated",
          { 0.2f, 0.2f, 0.2f, 0.2f, 0.6f, 0.9f, 0.7f, 1, 0.0f, 0.12f, 0.4f, 0.0f },
          0.0f,
          0.0f },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        EXPECT_NEAR (bladeStrokeWidth (k.stroke, 0.0f), k.widthAtStart, 1.0e-6f);
        EXPECT_NEAR (bladeStrokeWidth (k.stroke, 1.0f), k.widthAtEnd, 1.0e-6f);
        // With tm at either end, the checks above already cover the peak.
        if (k.stroke.tm > 0.0f && k.stroke.tm < 1.0f)
        {
            EXPECT_NEAR (bladeStrokeWidth (k.stroke, k.stroke.tm), k.stroke.wm, 1.0e-6f);
        }

        const auto outline = bladeStrokeOutline (k.stroke, 76.0f, 15.0f, 25.0f);
        int points = 0, closes = 0;
        // Each path element other than the closing one counts as a point, and only its first
        // coordinate pair is examined.
        for (juce::Path::Iterator it (outline); it.next();)
        {
            if (it.elementType == juce::Path::Iterator::closePath)
            {
                ++closes;
                continue;
            }
            ++points;
            // Coinciding points leave a stroke without a direction at that spot. Normalising a
            // zero-length tangent would give NaN, which this check would expose.
            EXPECT_TRUE (std::isfinite (it.x1) && std::isfinite (it.y1));
        }
        EXPECT_EQ (points, 58); // 29 samples down each side
        EXPECT_EQ (closes, 1);
        // A wide stroke on a tight bend can fold its outline over itself; non-zero winding keeps
        // the overlap filled where even-odd would cut a hole.
        EXPECT_TRUE (outline.isUsingNonZeroWinding());
        EXPECT_TRUE (std::isfinite (outline.getBounds().getWidth()));
    }
}

TEST (Emblem, BadgeIsARecessedDiscHoldingTheStar)
{
    const auto image = kittest::render (
        80, 70, [] (juce::Graphics& g) { drawEmblem (g); }, kit::face);
    // Chrome around the centre: bright facets beside darker ones.
    float brightest = 0.0f, mean = 0.0f;
    // A 9 x 9 block around the badge centre (40, 34), hence the division by 81 for the mean. The
    // peak demands a bright facet, the mean that it is not a lone speck.
    for (int y = 30; y <= 38; ++y)
        for (int x = 36; x <= 44; ++x)
        {
            const float b = kittest::brightness (image.getPixelAt (x, y));
            brightest = juce::jmax (brightest, b);
            mean += b / 81.0f;
        }
    EXPECT_GT (brightest, 0.75f);
    EXPECT_GT (mean, 0.35f);
    EXPECT_TRUE (kittest::near (image.getPixelAt (40, 66), kit::face, 0));                 // outside the disc
    EXPECT_TRUE (kittest::near (image.getPixelAt (27, 47), juce::Colour (0xFF1A1C1C), 8)); // disc, between two arms
    // Dark rim at the upper left, light rim at the lower right.
    const float d = 23.0f / std::sqrt (2.0f), e = 23.5f / std::sqrt (2.0f);
    // Both samples lie on the diagonal through the centre: 23 px out at the upper left is pixel
    // (24, 18), and 23.5 px out at the lower right is (57, 51).
    EXPECT_LT (kittest::brightness (image.getPixelAt (juce::roundToInt (40 - d), juce::roundToInt (34 - d))),
               kittest::brightness (juce::Colour (0xFF1A1C1C)) - 0.015f);
    EXPECT_GT (kittest::brightness (image.getPixelAt (juce::roundToInt (40 + e), juce::roundToInt (34 + e))),
               kittest::brightness (juce::Colour (0xFF1A1C1C)) + 0.05f);
}
