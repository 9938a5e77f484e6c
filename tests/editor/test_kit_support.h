#pragma once
// Rendering into images and reading pixels back, for the visual kit and control tests.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kittest
{
// Paints into a fresh w × h image filled with `background`, optionally scaled up so that
// sub-pixel geometry can be measured.
inline juce::Image render (int w, int h, const std::function<void (juce::Graphics&)>& paint,
                           juce::Colour background = juce::Colours::white, float scale = 1.0f)
{
    juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) w * scale), juce::roundToInt ((float) h * scale),
                       true);
    juce::Graphics g (image);
    g.fillAll (background);
    g.addTransform (juce::AffineTransform::scale (scale));
    paint (g);
    return image;
}

inline float brightness (juce::Colour c) { return (c.getFloatRed() + c.getFloatGreen() + c.getFloatBlue()) / 3.0f; }

inline bool near (juce::Colour a, juce::Colour b, int tolerance = 2)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

// How many separate runs of `inside` pixels lie on the circle of radius rho around c
// (image pixels, sampled finely all the way round). A change of state only counts once it
// has held for `settle` samples, so anti-aliased edges don't flicker into extra runs.
inline int runsOnCircle (const juce::Image& image, juce::Point<float> c, float rho,
                         const std::function<bool (juce::Colour)>& inside, int settle = 12)
{
    constexpr int steps = 7200;
    auto sample = [&] (int i)
    {
        const float a = juce::MathConstants<float>::twoPi * (float) (i % steps) / (float) steps;
        return inside (image.getPixelAt (juce::roundToInt (c.x + rho * std::sin (a)),
                                         juce::roundToInt (c.y - rho * std::cos (a))));
    };
    // Start from a settled state: the first stretch of `settle` equal samples.
    int start = 0;
    for (int run = 0; start < steps && run < settle; ++start)
        run = sample (start) == sample (start + 1) ? run + 1 : 0;
    bool state = sample (start);
    int runs = 0, pending = 0;
    for (int i = start + 1; i <= start + steps; ++i)
    {
        if (sample (i) == state)
        {
            pending = 0;
            continue;
        }
        if (++pending < settle)
            continue;
        state = !state;
        pending = 0;
        runs += state ? 1 : 0;
    }
    return runs;
}

inline bool sameImages (const juce::Image& a, const juce::Image& b)
{
    if (a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}
} // namespace kittest
