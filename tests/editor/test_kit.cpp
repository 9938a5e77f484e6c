// The visual kit: palette, embedded typefaces, knob / lamp key / rule painters, look-and-feel.
#include "editor/Assets.h"
#include "editor/LookAndFeel.h"
#include "editor/VisualKit.h"
#include "test_kit_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace brovik;

// The first two checks pin literal ARGB values, so a change to a source colour or to the way a
// shade is derived from it fails here. The other four compare one name with another, so they
// survive a palette change as long as both sides move together.
TEST (VisualKit, DerivedColoursFollowTheirSources)
{
    EXPECT_EQ (kit::phosOff.getARGB(), 0xFF432819u);
    EXPECT_EQ (theme::violetHi.getARGB(), 0xFFFF9051u);
    EXPECT_EQ (theme::violet, kit::phos);
    EXPECT_EQ (theme::sib, kit::rec);
    EXPECT_EQ (kit::unlitLamp (kit::rec), kit::recOff);
    EXPECT_EQ (kit::unlitLamp (kit::phos), kit::phosOff);
}

TEST (VisualKit, EmbeddedTypefacesAndEmblemLoad)
{
    auto* assets = kit::Assets::getInstance();
    // These are ASSERTs because the pointers are dereferenced just below; a failed EXPECT would
    // carry on into a null access.
    ASSERT_NE (assets->labelFace, nullptr);
    ASSERT_NE (assets->labelLightFace, nullptr);
    ASSERT_NE (assets->monoFace, nullptr);
    EXPECT_EQ (assets->labelFace->getName(), "Barlow Condensed");
    EXPECT_EQ (assets->labelLightFace->getName(), "Barlow Condensed");
    EXPECT_EQ (assets->monoFace->getName(), "IBM Plex Mono");
    // Compares pointers, not names: label() has to hand out the face held by the assets, and a
    // second copy loaded under the same name would fail.
    EXPECT_EQ (kit::label (20.0f).getTypefacePtr(), assets->labelFace);
    EXPECT_FLOAT_EQ (kit::mono (12.5f).getHeight(), 12.5f);

    // Text really renders (a machine without font configuration draws nothing at all).
    for (const auto& font : { kit::label (20.0f), kit::labelLight (20.0f), kit::mono (20.0f) })
    {
        const auto image = kittest::render (
            80, 30,
            [&] (juce::Graphics& g)
            {
                g.setColour (juce::Colours::white);
                g.setFont (font);
                g.drawText ("PAX", 0, 0, 80, 30, juce::Justification::centred);
            },
            juce::Colours::black);
        // Counts pixels above half brightness, so faint antialiased edges don't count. More than
        // 40 of the 2400 pixels have to be lit, which a blank image cannot reach.
        int lit = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 80; ++x)
                lit += image.getPixelAt (x, y).getBrightness() > 0.5f ? 1 : 0;
        EXPECT_GT (lit, 40) << font.getTypefaceName();
    }
    // Equal widths for narrow and wide letters show a fixed pitch; the next line expects the
    // opposite of the proportional label face. A silent fallback to another font would tend to
    // break one of the two.
    EXPECT_FLOAT_EQ (kit::mono (12.0f).getStringWidthFloat ("iiii"), kit::mono (12.0f).getStringWidthFloat ("MMMM"));
    EXPECT_LT (kit::label (12.0f).getStringWidthFloat ("iiii"), kit::label (12.0f).getStringWidthFloat ("MMMM"));

    ASSERT_TRUE (assets->emblem.isValid());
    EXPECT_EQ (assets->emblem.getWidth(), 250);
    EXPECT_EQ (assets->emblem.getHeight(), 256);
    EXPECT_TRUE (assets->emblem.hasAlphaChannel());
    // Transparent in the corner and opaque near the middle: the alpha channel has to carry the
    // shape, not merely exist.
    EXPECT_EQ (assets->emblem.getPixelAt (2, 2).getAlpha(), 0);
    EXPECT_EQ (assets->emblem.getPixelAt (125, 122).getAlpha(), 255);
}

namespace
{
// Expected look of a knob of one diameter: the number of ticks and teeth, and the pointer width in
// pixels without hover.
struct KnobCase
{
    float size;
    int ticks;
    int teeth;
    float pointer;
};

// JUCE measures rotary angles in radians clockwise from twelve o'clock. 1.25 pi is 225 degrees and
// 2.75 pi is 495, a sweep of 270 degrees whose midpoint, 2 pi, points straight up. The tests below
// rely on this when they pass 0.5 to get an upright pointer.
constexpr float kStart = 1.25f * juce::MathConstants<float>::pi;
constexpr float kEnd = 2.75f * juce::MathConstants<float>::pi;
} // namespace

TEST (VisualKit, KnobVariantSwitchesAboveEightyPixels)
{
    // 80 px is R = 40: still small. 82 px is large.
    for (const auto& k : { KnobCase{ 80.0f, 11, 28, 2.2f }, KnobCase{ 82.0f, 21, 40, 2.2f * 1.4f } })
    {
        SCOPED_TRACE (k.size);
        constexpr float up = 4.0f; // measure at four times the size
        // Outer radius and body radius in unscaled pixels: 80 px gives R = 40 and Rb = 28.8. Radii
        // and the centre are multiplied by the scale before they are used on the enlarged image.
        const float R = 0.5f * k.size, Rb = 0.72f * R;
        const juce::Point<float> c (up * R, up * R);

        auto face = [&] (juce::Colour background)
        {
            return kittest::render (
                (int) k.size, (int) k.size,
                [&] (juce::Graphics& g) {
                    // Value 0 turns the pointer to the start angle at the lower left. The three
                    // flags are hover, enabled and bipolar.
                    kit::drawKnob (g, { 0, 0, k.size, k.size }, 0.0f, kStart, kEnd, false, true, false);
                },
                background, up);
        };
        // Light ticks on black; the dark teeth against the shadow on white.
        EXPECT_EQ (kittest::runsOnCircle (face (juce::Colours::black), c, up * 0.92f * R,
                                          [] (juce::Colour p) { return kittest::brightness (p) > 0.2f; }),
                   k.ticks);
        // Samples just inside the edge of the body: for 80 px that is 0.975 * 28.8 = 28.08 px, or
        // about 112 px in the enlarged image. Each separate dark stretch on that circle counts as
        // one tooth.
        EXPECT_EQ (kittest::runsOnCircle (face (juce::Colours::white), c, up * 0.975f * Rb,
                                          [] (juce::Colour p) { return kittest::brightness (p) < 0.3f; }),
                   k.teeth);

        for (const bool hover : { false, true })
        {
            // Pointer straight up; sum its coverage across one row over the dark body.
            const auto image = kittest::render (
                (int) k.size, (int) k.size,
                [&] (juce::Graphics& g) {
                    // Value 0.5 stands the pointer upright, so a horizontal row crosses it at a
                    // right angle and the covered length equals its width.
                    kit::drawKnob (g, { 0, 0, k.size, k.size }, 0.5f, kStart, kEnd, hover, true, false);
                });
            // A row through the upper part of the body. For 80 px it is 40 - 0.82 * 28.8 = 16.4,
            // so row 16; for 82 px it is 16.8, so row 17.
            const int row = juce::roundToInt (R - 0.82f * Rb);
            const float bodyB = kittest::brightness (juce::Colour (kit::knob::body));
            const float lit = kittest::brightness (juce::Colour (kit::knob::pointerLit));
            float width = 0.0f;
            // Each pixel adds its share of the step from body to pointer brightness: 0 for bare
            // body, 1 for full cover, about 0.5 for a half-covered edge. The sum is a width with
            // fractions of a pixel. Clamping at zero stops pixels darker than the body from
            // subtracting.
            for (int x = (int) R - 8; x <= (int) R + 8; ++x)
                width += juce::jmax (0.0f, kittest::brightness (image.getPixelAt (x, row)) - bodyB) / (lit - bodyB);
            // Hover widens 2.2 px to 2.6 px and 3.08 px to 3.64 px. The tolerance of 0.12 is well
            // below both steps, so a missing hover effect is caught.
            EXPECT_NEAR (width, k.pointer * (hover ? 2.6f / 2.2f : 1.0f), 0.12f) << "hover " << hover;
        }
    }
}

TEST (VisualKit, DisabledKnobPointerIsMuted)
{
    // With R = 30 the body radius is 21.6, so the sample 18 px above the centre lies at 0.83 of
    // it, on the upright pointer.
    const auto image =
        kittest::render (60, 60,
                         [] (juce::Graphics& g) {
                             kit::drawKnob (g, { 0, 0, 60, 60 }, 0.5f, kStart, kEnd, false, false, false);
                         });
    // Centre column of the pointer, between cap and teeth.
    EXPECT_TRUE (kittest::near (image.getPixelAt (30, 30 - 18), kit::inkMute, 24));
}

TEST (VisualKit, UnlitLampsUseTheirOwnShades)
{
    struct Case
    {
        juce::Colour lamp;
        bool on;
        juce::uint32 expected;
    };
    // The two lamp colours with their own unlit shade are pinned to literals, both off and on. Ink
    // stands for the remaining colours: its unlit shade is expected 80 percent of the way to a
    // near-black.
    for (const auto& k :
         { Case{ kit::rec, false, 0xFF4A1F1B }, Case{ kit::phos, false, 0xFF432819 },
           Case{ kit::rec, true, 0xFFFF4B3E }, Case{ kit::phos, true, 0xFFFF7A2F },
           Case{ kit::ink, false, kit::ink.interpolatedWith (juce::Colour (0xFF141414), 0.8f).getARGB() } })
    {
        const auto image =
            kittest::render (100, 40,
                             [&] (juce::Graphics& g) {
                                 kit::drawLampKey (g, { 10, 10, 80, 24 }, "KEY", k.on, false, false, k.lamp, 13.5f);
                             });
        // The lamp is (15, 15, 8, 3).
        EXPECT_EQ (image.getPixelAt (19, 16).getARGB(), k.expected) << k.lamp.toString() << " on " << k.on;
        EXPECT_EQ (image.getPixelAt (14, 14), kit::edgeLo); // bezel
    }
}

TEST (VisualKit, CaptionDropsBelowTheLampFromTwentyThreePixels)
{
    // Returns the height of the caption's centre in unscaled pixels, as the mean row weighted by
    // brightness, or -1 when nothing was drawn.
    auto captionCentre = [] (float h)
    {
        // Four times the size: text snaps to whole device pixels, which would blur a 1 px shift.
        constexpr float up = 4.0f;
        const auto image = kittest::render (
            140, 40,
            [&] (juce::Graphics& g) {
                kit::drawLampKey (g, { 4, 4, 130, h }, "HHHH", false, false, false, kit::phos, 13.5f);
            },
            kit::face, up);
        const float faceB = kittest::brightness (kit::key);
        double sum = 0.0, moment = 0.0;
        // Starts 2 px below the top of the key and at x = 30 so that the top edge and the lamp at
        // the left stay out of the average.
        for (int y = (int) (6 * up); y < (int) ((4 + h) * up); ++y)
            for (int x = (int) (30 * up); x < (int) (130 * up); ++x)
            {
                // Subtracts the key's own brightness plus a small margin, so the plain surface
                // weighs nothing and only the lettering pulls the mean.
                const double v = juce::jmax (0.0f, kittest::brightness (image.getPixelAt (x, y)) - faceB - 0.02f);
                sum += v;
                // Half a pixel is added to use the middle of the row, then the scale is divided
                // out: row 59 becomes 59.5 / 4 = 14.875.
                moment += v * (y + 0.5) / up;
            }
        return sum > 0.0 ? moment / sum : -1.0;
    };
    // 22 px: box centred on the whole key (4 + 11); 23 px: box from 5 below the top (4 + 5 + 9).
    EXPECT_NEAR (captionCentre (23.0f) - captionCentre (22.0f), 3.0, 0.35);
    // The looser tolerance allows for letters that do not sit exactly in the middle of their text
    // box. That offset is the same at both heights and cancels in the difference above, which can
    // therefore be held to 0.35.
    EXPECT_NEAR (captionCentre (22.0f), 4.0 + 11.0, 1.5);
}

TEST (VisualKit, RuleWithoutTitleIsOnlyTheHairlineFromTheMargin)
{
    const auto image = kittest::render (
        200, 40, [] (juce::Graphics& g) { kit::drawRule (g, 180.0f, 20.0f, {}); }, kit::chassis);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 200; ++x)
        {
            const bool onLine = y == 20 && x >= 28 && x < 180;
            const auto expected =
                onLine ? kit::chassis.overlaidWith (kit::ink.withAlpha ((juce::uint8) 0x47)) : kit::chassis;
            // ASSERT stops at the first wrong pixel; a misplaced line could otherwise report
            // thousands of failures from the 8000 checked.
            ASSERT_TRUE (kittest::near (image.getPixelAt (x, y), expected, 1)) << x << ", " << y;
        }

    // With a title the hairline starts 8 px after it.
    const float tw = kit::label (14.0f).getStringWidthFloat ("OUTPUT");
    const auto titled = kittest::render (
        200, 40, [] (juce::Graphics& g) { kit::drawRule (g, 180.0f, 20.0f, "OUTPUT"); }, kit::chassis);
    // First whole column past the title and its gap. One pixel further on has to show the line,
    // while four pixels back falls inside the 8 px gap and has to be bare.
    const int x0 = (int) std::ceil (28.0f + tw + 8.0f);
    EXPECT_GT (kittest::brightness (titled.getPixelAt (x0 + 1, 20)), kittest::brightness (kit::chassis) + 0.05f);
    EXPECT_TRUE (kittest::near (titled.getPixelAt (x0 - 4, 20), kit::chassis, 1));
}

TEST (VisualKit, LookAndFeelDrawsTheBipolarMarkOnlyWhenAsked)
{
    BrovikLookAndFeel laf;
    EXPECT_EQ (laf.findColour (juce::PopupMenu::highlightedBackgroundColourId),
               kit::phos.withAlpha ((juce::uint8) 0x38));
    EXPECT_EQ (laf.findColour (juce::TextEditor::focusedOutlineColourId), kit::phos);
    EXPECT_EQ (laf.getPopupMenuFont().getTypefacePtr(), kit::Assets::getInstance()->labelFace);

    // The slider only supplies its properties and state here. Position and bounds go straight to
    // drawRotarySlider, so it needs no size or parent.
    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    // Renders afresh on each call, so the second call sees the property set in between. Position 0
    // keeps the pointer away from the top, where the mark is measured.
    auto markPixel = [&]
    {
        const auto image = kittest::render (
            100, 100, [&] (juce::Graphics& g) { laf.drawRotarySlider (g, 10, 10, 80, 80, 0.0f, kStart, kEnd, slider); },
            juce::Colours::black);
        // The mark is centred 0.99 R above the centre, (50, 10.4); the middle tick ends lower.
        return kittest::brightness (image.getPixelAt (50, 9));
    };
    EXPECT_LT (markPixel(), 0.05f);
    slider.getProperties().set ("bipolar", true);
    EXPECT_GT (markPixel(), 0.3f);
}

TEST (VisualKit, SliderInsideADisabledParentGetsTheMutedPointer)
{
    BrovikLookAndFeel laf;
    juce::Component parent;
    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    parent.addAndMakeVisible (slider);
    auto pointerPixel = [&]
    {
        const auto image = kittest::render (
            60, 60, [&] (juce::Graphics& g) { laf.drawRotarySlider (g, 0, 0, 60, 60, 0.5f, kStart, kEnd, slider); });
        return image.getPixelAt (30, 30 - 18);
    };
    EXPECT_TRUE (kittest::near (pointerPixel(), juce::Colour (kit::knob::pointerLit), 24));
    // Only the parent is disabled. JUCE's isEnabled() also looks at the parents, so the slider
    // reports itself disabled although its own flag is untouched.
    parent.setEnabled (false);
    EXPECT_TRUE (kittest::near (pointerPixel(), kit::inkMute, 24));
}

TEST (VisualKit, AssetsAreCreatedOnceEvenWhenFirstUsedFromTwoThreads)
{
    // Clears whatever earlier tests left behind. The next line creates the assets again to make a
    // font, and the second delete then removes them while that font is still held.
    kit::Assets::deleteInstance();
    const auto font = kit::mono (12.0f); // fonts made earlier outlive the assets
    kit::Assets::deleteInstance();
    EXPECT_EQ (kit::Assets::getInstanceWithoutCreating(), nullptr);
    EXPECT_GT (font.getStringWidthFloat ("PAX"), 0.0f);

    std::atomic<kit::Assets*> seen[2]{};
    std::atomic<int> ready{ 0 };
    // Each thread announces itself and spins until the other has arrived, so that both call
    // getInstance() at nearly the same moment. Without this, the first thread could finish before
    // the second had started.
    auto first = [&] (int i)
    {
        ++ready;
        while (ready.load() < 2)
        {
        }
        seen[i] = kit::Assets::getInstance();
    };
    std::thread a (first, 0), b (first, 1);
    a.join();
    b.join();
    EXPECT_NE (seen[0].load(), nullptr);
    EXPECT_EQ (seen[0].load(), seen[1].load());
    EXPECT_NE (kit::Assets::getInstance()->labelFace, nullptr);
}
