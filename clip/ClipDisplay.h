#pragma once
// The captured clip on screen: header, host beat grid, dry and processed waveforms, the
// selected region with its edges, the LISTEN playhead and the drag-out badge. The mouse draws
// or adjusts the region (snapped outward to the host's sixteenth grid) and drags the region
// out of the window as a rendered file. Message thread only; it draws the immutable ClipView
// the editor hands it and reads a few atomics of the processor.

#include "plugin/Processor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace brovik
{
class ClipDisplay : public juce::Component, public juce::SettableTooltipClient
{
public:
    static constexpr const char* kTooltip =
        "Drag across the waveform to choose the region. Drag the highlighted region into your session.";

    explicit ClipDisplay (BrovikPaxProcessor& p);

    void paint (juce::Graphics& g) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    // x of a clip sample, and the clip sample under an x (clamped to the clip).
    float sampleToX (int64_t s) const;
    int64_t xToSample (float x) const;
    // "CLIP", then the region length in bars when there is a clip.
    juce::String headerText() const;

    // Set by the editor: shows a one-line result in the status line for 4000 ms.
    std::function<void (const juce::String&)> onStatus;
    // Starts the operating system's file drag from this component; true when it started.
    // Replaceable so that tests need no window system.
    std::function<bool (const juce::StringArray& files, juce::Component* source)> startFileDrag;

    BrovikPaxProcessor& processor;
    std::shared_ptr<const ClipView> clip;
    bool regionHover = false;
    int dragMode = 0; // 0 none, 1 select, 2 start edge, 3 end edge, 4 drag out
    int64_t dragAnchor = 0;
    int64_t dragPos = 0;
    bool dragStarted = false;
    // Draws the detected and the rendered pitch over the waveform (a per-user setting).
    bool showPitchCurve = false;

private:
    int64_t clipLength() const { return clip != nullptr ? clip->numSamples : 0; }
    float waveWidth() const { return (float) juce::jmax (getWidth() - 36, 0); }
    float waveHeight() const { return (float) juce::jmax (getHeight() - 92, 0); }
    void status (const juce::String& text);
    void paintGrid (juce::Graphics& g, float A, float D) const;
    void paintClip (juce::Graphics& g, float A, float D);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClipDisplay)
};
} // namespace brovik
