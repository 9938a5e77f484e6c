// pax-emblem: draws the product emblem, a chrome four-pointed star on a transparent ground,
// and writes it as the 250 × 256 RGBA PNG that the editor's header badge shows.
//
//   pax-emblem <output.png>
//
// The star is a height field (a pyramid over a concave superellipse, ridged along its arms)
// shaded per pixel as polished metal: each surface normal reflects the viewer into a studio
// environment (bright sky, a hot horizon band, dark warm floor) plus a key-light highlight.
// It is supersampled 5 × 5, laid over a soft blurred shadow, and given a glint on the upper arm.

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <iostream>
#include <vector>

namespace
{
constexpr int kWidth = 250;
constexpr int kHeight = 256;
constexpr int kSuper = 5;

// Geometry in image pixels.
constexpr double cx = 125.0, cy = 121.0;
constexpr double reachX = 108.0, reachY = 115.0; // tip distances from the centre
// Each arm is a roof: its ridge falls from the centre to the tip as (1 − s)^ridgeBow, its
// sides fall away from the ridge with slope sideSlope. A bow above 1 makes the sides concave.
constexpr double ridgeBow = 1.45;
constexpr double sideSlope = 2.15;
constexpr double relief = 0.34; // peak height relative to the reach

struct Vec
{
    double x, y, z;
};
Vec operator+ (Vec a, Vec b) { return { a.x + b.x, a.y + b.y, a.z + b.z }; }
Vec operator* (Vec a, double s) { return { a.x * s, a.y * s, a.z * s }; }
double dot (Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec normalised (Vec a)
{
    const double l = std::sqrt (dot (a, a));
    return l > 0.0 ? a * (1.0 / l) : Vec{ 0, 0, 1 };
}

double smooth (double e0, double e1, double x)
{
    const double t = juce::jlimit (0.0, 1.0, (x - e0) / (e1 - e0));
    return t * t * (3.0 - 2.0 * t);
}

// Height of one arm's roof at (s along the arm, t across it), both in reach units.
// Behind the centre (s < 0) the roof falls away as steeply as across, so that it ends there.
double roof (double s, double t)
{
    if (s < 0.0)
        return 1.0 + sideSlope * s - sideSlope * std::abs (t);
    // Part linear (a crisp ridge), part quadratic (the sides curve over, so each facet sweeps
    // through the reflected studio instead of showing one flat tone).
    const double a = std::abs (t);
    return std::pow (1.0 - juce::jmin (1.0, s), ridgeBow)
           - sideSlope * (0.45 * a + 0.55 * a * a * 4.0 / (1.0 + 3.0 * a));
}

// Normalised height: 1 at the peak, 0 on the outline, negative outside. The highest of the
// four roofs wins, which gives ridges along the arms and creases along the diagonals.
double surface (double x, double y)
{
    const double ux = (x - cx) / reachX, uy = (y - cy) / reachY;
    const double mx = (x - cx) / reachY, my = (y - cy) / reachX; // across-arm distances keep one scale per arm
    return juce::jmax (juce::jmax (roof (-uy, mx), roof (uy, mx)), juce::jmax (roof (-ux, my), roof (ux, my)));
}

double height (double x, double y) { return relief * reachY * juce::jmax (0.0, surface (x, y)); }

Vec normalAt (double x, double y)
{
    constexpr double d = 0.05;
    const double hx = (height (x + d, y) - height (x - d, y)) / (2.0 * d);
    const double hy = (height (x, y + d) - height (x, y - d)) / (2.0 * d);
    return normalised ({ -hx, -hy, 1.0 });
}

struct Rgb
{
    double r, g, b;
};
Rgb mix (Rgb a, Rgb b, double t) { return { a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t }; }
Rgb add (Rgb a, Rgb b) { return { a.r + b.r, a.g + b.g, a.b + b.b }; }
Rgb scale (Rgb a, double s) { return { a.r * s, a.g * s, a.b * s }; }

// The studio the metal reflects, by reflected direction (image y points down): a pale sky
// with a softbox to the upper left, a hot horizon line, a dark warm floor.
Rgb environment (Vec r)
{
    const double up = -r.y;
    const Rgb zenith{ 0.30, 0.33, 0.38 }, sky{ 0.82, 0.84, 0.86 }, horizon{ 1.0, 0.99, 0.96 };
    const Rgb floorNear{ 0.06, 0.055, 0.05 }, floorFar{ 0.34, 0.32, 0.30 };
    const Rgb upper =
        up > 0.12 ? mix (sky, zenith, smooth (0.12, 0.95, up)) : mix (horizon, sky, smooth (0.0, 0.12, up));
    Rgb lower = mix (floorNear, floorFar, smooth (-0.05, -0.7, up));
    // A second, softer horizon below: the edge of the table the star stands over.
    lower = add (lower, scale ({ 0.85, 0.84, 0.82 }, 0.55 * smooth (-0.62, -0.55, up) * smooth (-0.35, -0.5, up)));
    // The sharp horizon edge is what reads as chrome.
    Rgb c = mix (lower, upper, smooth (-0.045, -0.01, up));

    const Vec softbox = normalised ({ -0.62, -0.62, 0.48 });
    c = add (c, scale ({ 1.0, 1.0, 0.98 }, 0.75 * smooth (0.78, 0.97, dot (r, softbox))));
    // A dim cool fill from the lower right keeps the shadowed facets from going flat black.
    const Vec fill = normalised ({ 0.7, 0.55, 0.45 });
    c = add (c, scale ({ 0.55, 0.60, 0.68 }, 0.22 * smooth (0.6, 0.95, dot (r, fill))));
    // A faint warm bounce, the colour of the window's readouts.
    c = add (c, scale ({ 1.0, 0.48, 0.18 }, 0.08 * smooth (0.3, 0.9, r.x) * smooth (0.2, -0.5, up)));
    return c;
}

// Distance in pixels to the ridge of the arm that owns (x, y), and how far along that arm it lies (0 … 1).
std::pair<double, double> ridge (double x, double y)
{
    const double ux = (x - cx) / reachX, uy = (y - cy) / reachY;
    const double mx = (x - cx) / reachY, my = (y - cy) / reachX;
    const bool vertical = juce::jmax (roof (-uy, mx), roof (uy, mx)) >= juce::jmax (roof (-ux, my), roof (ux, my));
    return vertical ? std::pair{ std::abs (x - cx), std::abs (uy) } : std::pair{ std::abs (y - cy), std::abs (ux) };
}

Rgb shade (double x, double y)
{
    const Vec n = normalAt (x, y);
    const Vec view{ 0, 0, 1 };
    const Vec r = n * (2.0 * dot (n, view)) + view * -1.0;
    Rgb c = environment (r);
    const Vec light = normalised ({ -0.5, -0.7, 0.75 });
    const double glint = std::pow (juce::jmax (0.0, dot (r, light)), 60.0);
    c = add (c, scale ({ 1.0, 1.0, 1.0 }, 0.5 * glint));
    // The crests catch the light: a fine bright line along each ridge, fading towards the tip.
    const auto [d, along] = ridge (x, y);
    return add (c, scale ({ 1.0, 1.0, 1.0 }, 0.30 * std::exp (-d * d / 1.4) * (1.0 - smooth (0.2, 0.95, along))));
}

std::vector<float> blur (const std::vector<float>& src, int w, int h, double sigma)
{
    const int radius = (int) std::ceil (3.0 * sigma);
    std::vector<double> kernel ((size_t) (2 * radius + 1));
    double sum = 0.0;
    for (int i = -radius; i <= radius; ++i)
        sum += kernel[(size_t) (i + radius)] = std::exp (-0.5 * i * i / (sigma * sigma));
    for (auto& k : kernel)
        k /= sum;

    std::vector<float> tmp (src.size()), out (src.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            double acc = 0.0;
            for (int i = -radius; i <= radius; ++i)
                acc += kernel[(size_t) (i + radius)] * src[(size_t) (y * w + juce::jlimit (0, w - 1, x + i))];
            tmp[(size_t) (y * w + x)] = (float) acc;
        }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            double acc = 0.0;
            for (int i = -radius; i <= radius; ++i)
                acc += kernel[(size_t) (i + radius)] * tmp[(size_t) (juce::jlimit (0, h - 1, y + i) * w + x)];
            out[(size_t) (y * w + x)] = (float) acc;
        }
    return out;
}

// A four-rayed sparkle: bright core, thin rays fading outwards.
double glint (double x, double y, double gx, double gy, double size)
{
    const double dx = (x - gx) / size, dy = (y - gy) / size;
    const double core = std::exp (-(dx * dx + dy * dy) * 9.0);
    const double rayH = std::exp (-dy * dy * 900.0) * std::exp (-std::abs (dx) * 2.6);
    const double rayV = std::exp (-dx * dx * 900.0) * std::exp (-std::abs (dy) * 2.6);
    return juce::jmin (1.0, core + 0.8 * (rayH + rayV));
}

juce::Image drawEmblem()
{
    const int n = kWidth * kHeight;
    std::vector<float> coverage ((size_t) n);
    std::vector<Rgb> colour ((size_t) n);
    std::vector<float> rim ((size_t) n);

    for (int py = 0; py < kHeight; ++py)
        for (int px = 0; px < kWidth; ++px)
        {
            double cover = 0.0, edgeGlow = 0.0;
            Rgb acc{ 0, 0, 0 };
            for (int sy = 0; sy < kSuper; ++sy)
                for (int sx = 0; sx < kSuper; ++sx)
                {
                    const double x = px + (sx + 0.5) / kSuper, y = py + (sy + 0.5) / kSuper;
                    const double f = surface (x, y);
                    if (f <= 0.0)
                        continue;
                    cover += 1.0;
                    acc = add (acc, shade (x, y));
                    // A bright bevel along the lit (upper-left) outline.
                    const double toEdge = f * reachY / sideSlope;
                    const Vec nrm = normalAt (x, y);
                    edgeGlow += std::exp (-toEdge * 0.8) * juce::jmax (0.0, -0.7 * nrm.x - 0.7 * nrm.y);
                }
            const auto i = (size_t) (py * kWidth + px);
            coverage[i] = (float) (cover / (kSuper * kSuper));
            colour[i] = cover > 0.0 ? scale (acc, 1.0 / cover) : Rgb{ 0, 0, 0 };
            rim[i] = cover > 0.0 ? (float) (edgeGlow / cover) : 0.0f;
        }

    // The shadow: the star's silhouette, dropped a little and softened.
    std::vector<float> dropped ((size_t) n, 0.0f);
    constexpr int drop = 5;
    for (int y = drop; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            dropped[(size_t) (y * kWidth + x)] = coverage[(size_t) ((y - drop) * kWidth + x)];
    const auto shadow = blur (dropped, kWidth, kHeight, 4.5);

    juce::Image image (juce::Image::ARGB, kWidth, kHeight, true);
    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
        {
            const auto i = (size_t) (y * kWidth + x);
            Rgb c = add (colour[i], scale ({ 1.0, 1.0, 1.0 }, 0.8 * rim[i]));
            const double sparkle = glint (x + 0.5, y + 0.5, cx - 16.0, cy - 62.0, 34.0);
            const double a = coverage[i];
            const double sa = 0.62 * shadow[i];
            // Star over its shadow (shadow is black), then the glint, which may spill past the outline.
            const double alpha = a + sa * (1.0 - a);
            Rgb premul = scale (c, a);
            premul = add (scale (premul, 1.0 - sparkle), scale ({ 1.0, 0.99, 0.96 }, sparkle));
            const double outAlpha = juce::jmin (1.0, alpha + sparkle * (1.0 - alpha));
            const Rgb straight = outAlpha > 0.0 ? scale (premul, 1.0 / outAlpha) : Rgb{ 0, 0, 0 };
            auto byte = [] (double v) { return (juce::uint8) juce::jlimit (0, 255, (int) std::lround (v * 255.0)); };
            pixels.setPixelColour (
                x, y, juce::Colour (byte (straight.r), byte (straight.g), byte (straight.b), byte (outAlpha)));
        }
    return image;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: pax-emblem <output.png>\n";
        return 2;
    }
    const juce::File out = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    const auto image = drawEmblem();

    out.deleteFile();
    juce::FileOutputStream stream (out);
    juce::PNGImageFormat png;
    if (!stream.openedOk() || !png.writeImageToStream (image, stream))
    {
        std::cerr << "pax-emblem: couldn't write " << out.getFullPathName() << "\n";
        return 1;
    }
    return 0;
}
