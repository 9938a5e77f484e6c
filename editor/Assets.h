#pragma once
// The embedded typefaces and the emblem image, decoded once per process and shared by every
// editor instance. Created on first use (thread-safe), deleted when JUCE shuts down.

#include <juce_gui_basics/juce_gui_basics.h>

namespace brovik
{
namespace kit
{
    class Assets : private juce::DeletedAtShutdown
    {
    public:
        Assets();
        ~Assets() override;

        // Null only when the embedded data could not be parsed (a broken build).
        juce::Typeface::Ptr labelFace;      // Barlow Condensed SemiBold
        juce::Typeface::Ptr labelLightFace; // Barlow Condensed Medium
        juce::Typeface::Ptr monoFace;       // IBM Plex Mono Medium
        juce::Image emblem;                 // 250 × 256 RGBA chrome star

        JUCE_DECLARE_SINGLETON (Assets, false)
        JUCE_DECLARE_NON_COPYABLE (Assets)
    };
} // namespace kit
} // namespace brovik
