#pragma once
// The drawing vocabulary of the plug-in window: the palette, the three embedded typefaces
// and the knob, lamp-key and section-rule painters that every custom-drawn part shares.
// Message thread only (the palette itself is immutable and may be read anywhere).

#include <juce_gui_basics/juce_gui_basics.h>

namespace brovik
{
namespace kit
{
    // Palette. Inline variables in one header initialise in the order written here, in every
    // translation unit, so the derived colours always see the ones they are computed from.
    inline const juce::Colour chassis{ 0xFF1B1D1C };
    inline const juce::Colour face{ 0xFF26292A };
    inline const juce::Colour key{ 0xFF1C1E1E };
    inline const juce::Colour keyDown{ 0xFF161818 };
    inline const juce::Colour edgeHi{ 0xFF35393A };
    inline const juce::Colour edgeLo{ 0xFF121313 };
    inline const juce::Colour screen{ 0xFF0D0C0A };
    inline const juce::Colour ink{ 0xFFD9D4C7 };
    inline const juce::Colour inkDim{ 0xFF9A958A };
    inline const juce::Colour inkMute{ 0xFF66635C };
    inline const juce::Colour phos{ 0xFFFF7A2F };
    inline const juce::Colour phosOff{ phos.interpolatedWith (juce::Colour (0xFF141414), 0.8f) };
    inline const juce::Colour rec{ 0xFFFF4B3E };
    inline const juce::Colour recOff{ 0xFF4A1F1B };

    // The colour of a lamp of the given colour when it is not lit: the record red has its own
    // unlit shade, every other lamp colour sinks 80 % towards near-black.
    juce::Colour unlitLamp (juce::Colour lamp);

    // Fonts on the embedded typefaces, `height` in pixels. The first call loads the typefaces.
    juce::Font label (float height);      // Barlow Condensed SemiBold
    juce::Font labelLight (float height); // Barlow Condensed Medium
    juce::Font mono (float height);       // IBM Plex Mono Medium

    // A complete knob face in r. proportion 0 … 1; angles in radians clockwise from 12 o'clock.
    // A knob whose half shorter side exceeds 40 px is drawn in the large variant.
    void drawKnob (juce::Graphics& g, juce::Rectangle<float> r, float proportion, float startAngle, float endAngle,
                   bool hover, bool enabled, bool bipolar);
    // drawKnob in its two parts: everything that stays (scale, centre mark, body, cap), then
    // the pointer that follows the value.
    void drawKnobFace (juce::Graphics& g, juce::Rectangle<float> r, float startAngle, float endAngle, bool bipolar);
    void drawKnobPointer (juce::Graphics& g, juce::Rectangle<float> r, float proportion, float startAngle,
                          float endAngle, bool hover, bool enabled);

    // The face of a flat key in r: a dark outline one pixel around it, the face and its top
    // edge (a highlight at rest, a dark line while pressed or latched).
    void drawKeyFace (juce::Graphics& g, juce::Rectangle<float> r, bool pressed, bool hover);

    // A flat key with a small signal lamp in its top-left corner and a centred caption.
    void drawLampKey (juce::Graphics& g, juce::Rectangle<float> r, const juce::String& text, bool on, bool hover,
                      bool down, juce::Colour lamp, float fontSize);

    // A section title at the left margin 28 and a hairline from after it to `right` at y.
    void drawRule (juce::Graphics& g, float right, float y, const juce::String& title);

    // The keyboard focus mark: a 1.5 px frame in the accent colour along the inside of r.
    void drawFocusRing (juce::Graphics& g, juce::Rectangle<float> r);

    // Geometry shared by the knob painter and its tests.
    namespace knob
    {
        inline constexpr float largeRadius = 40.0f; // R above this is a large knob
        inline bool isLarge (juce::Rectangle<float> r)
        {
            return 0.5f * juce::jmin (r.getWidth(), r.getHeight()) > largeRadius;
        }
        inline int tickCount (bool large) { return large ? 20 : 10; }
        inline int bodyVertices (bool large) { return large ? 80 : 56; }
        inline float pointerThickness (bool large, bool hover) { return (hover ? 2.6f : 2.2f) * (large ? 1.4f : 1.0f); }
        inline constexpr juce::uint32 body = 0xFF0F1010;
        inline constexpr juce::uint32 rim = 0xFF2A2D2D;
        inline constexpr juce::uint32 cap = 0xFF181A1A;
        inline constexpr juce::uint32 pointerLit = 0xFFF4F1EA;
        inline constexpr juce::uint8 shadowAlpha = 0x73;
    } // namespace knob
} // namespace kit

namespace theme
{
    inline const juce::Colour violet{ kit::phos };
    inline const juce::Colour violetHi{ kit::phos.brighter (0.2f) };
    inline const juce::Colour sib{ kit::rec };
    inline const juce::Colour stroke{ 0xFF151716 };
    inline const juce::Colour tail{ 0xFF4A4C4A };
} // namespace theme
} // namespace brovik
