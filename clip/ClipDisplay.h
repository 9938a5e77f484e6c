#pragma once
// The captured clip on screen: header, host beat grid, dry and processed waveforms, the
// selected region with its edges, the LISTEN playhead and the drag-out badge. The mouse draws
// or adjusts the region (snapped outward to the host's sixteenth grid) and drags the region
// out of the window as a rendered file. Message thread only; it draws the immutable ClipView
// the editor hands it and reads a few atomics of the processor.

#include "editor/LayerCache.h"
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
    // Reads as an image titled "Clip" whose value is the header ("CLIP · 1 BAR SELECTED").
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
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

    // Called by the editor's status tick: repaints the parts whose look has changed since the
    // last call (the capture blink and seconds, the RENDERING mark, the LISTEN playhead, a new
    // clip), and nothing when nothing has.
    void refresh();

    // Set by the editor: shows a one-line result in the status line for 4000 ms.
    std::function<void (const juce::String&)> onStatus;
    // Starts the operating system's file drag from this component; true when it started.
    // Replaceable so that tests need no window system.
    std::function<bool (const juce::StringArray& files, juce::Component* source)> startFileDrag;
    // The millisecond counter the capture lamp blinks by; the editor passes its own.
    std::function<juce::uint32()> clock = [] { return juce::Time::getMillisecondCounter(); };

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

    // Everything the still picture (`base`) is drawn from: the frame, the header, the empty or
    // armed texts, or the grid, the region and the waveform with the region's edges. Whatever
    // paintBase reads belongs in here.
    struct BaseState
    {
        const ClipView* view = nullptr;
        std::shared_ptr<const ClipView> keep; // holds the snapshot while its picture is kept
        int64_t s0 = 0, s1 = 0;
        bool hover = false, armed = false;
        juce::Rectangle<int> bounds;
        bool operator== (const BaseState& o) const
        {
            return view == o.view && s0 == o.s0 && s1 == o.s1 && hover == o.hover && armed == o.armed
                   && bounds == o.bounds;
        }
        bool operator!= (const BaseState& o) const { return !(*this == o); }
    };
    // What moves over it, compared tick by tick.
    struct LiveState
    {
        const ClipView* view = nullptr;
        CaptureRecorder::State capture = CaptureRecorder::State::idle;
        bool lit = false;
        juce::String seconds;
        bool rendering = false, playing = false;
        float playheadX = 0.0f;
    };
    BaseState baseState() const;
    LiveState liveState() const;
    // The region as drawn: its start x and width (at least 2 px), following a drag in progress.
    std::pair<float, float> regionSpan() const;
    juce::Rectangle<int> playheadArea (float x) const;
    juce::Rectangle<int> baseArea() const { return { 0, 0, getWidth(), juce::jmax (getHeight() - 46, 0) }; }
    juce::String capturingText() const;

    void paintFrameAndHeader (juce::Graphics& g) const;
    void paintCapture (juce::Graphics& g) const;
    void paintBase (juce::Graphics& g, const BaseState& state) const;
    void paintGrid (juce::Graphics& g, float A, float D) const;
    void paintRegionAndWaveform (juce::Graphics& g, float A, float D) const;
    void paintOverlay (juce::Graphics& g, float A) const;

    LayerCache base;
    BaseState baseDrawn;
    LiveState liveShown;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClipDisplay)
};
} // namespace brovik
