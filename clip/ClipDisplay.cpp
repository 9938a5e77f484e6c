/*
 * Draws a captured clip in two layers and turns mouse gestures into a new selection or a file
 * drag. baseState() gathers what the still picture depends on, and paint() drops the cached layer
 * when that differs from baseDrawn; the playhead, badge and RENDERING mark go on top uncached.
 * refresh() compares liveState() with liveShown to choose the areas to repaint. A press sets
 * dragMode and dragAnchor, a drag moves dragPos, and the release snaps the pair and passes it to
 * the worker. The clip snapshot is never changed here, so a new region appears once clip points to
 * a snapshot that has it.
 */
#include "clip/ClipDisplay.h"

#include "clip/MelodyActions.h"
#include "clip/PitchCurve.h"
#include "editor/ReadOnlyText.h"
#include "editor/VisualKit.h"

#include <cmath>

namespace brovik
{
namespace
{
    // Half of the 36 px that waveWidth() takes off, so the waveform has equal margins left and
    // right.
    constexpr float kLeft = 18.0f;
    constexpr float kWaveTop = 34.0f;
    // Pixels to each side of a region edge that count as the edge. A region narrower than 12 px is
    // all edge and cannot be grabbed for dragging out.
    constexpr float kEdgeGrab = 6.0f;
    // Bounds the grid loop however long the clip is. Plain beats count towards it as well as bar
    // lines.
    constexpr int kMaxGridLines = 2048;

    // The same guards as the worker's position label: tempo 20 … 400 bpm, a sane rate and meter.
    double samplesPerBeat (double sampleRate, double bpm)
    {
        // The result is used as a divisor, so unusable input is replaced first: a NaN tempo
        // becomes 120 and a tempo of 0 is raised to 20. At 48000 Hz and 120 bpm a beat is 48000 *
        // 60 / 120 = 24000 samples.
        const double rate = std::isfinite (sampleRate) && sampleRate > 0.0 ? sampleRate : 48000.0;
        const double tempo = std::isfinite (bpm) ? juce::jlimit (20.0, 400.0, bpm) : 120.0;
        return rate * 60.0 / tempo;
    }

    double quarterNotesPerBar (int numerator, int denominator)
    {
        // Values below 2 count as 1, which also keeps a zero denominator out of the division. 6/8
        // gives 6 * 4 / 8 = 3 quarter notes, and an unset 0/0 gives 4.
        const int num = numerator < 2 ? 1 : numerator;
        const int den = denominator < 2 ? 1 : denominator;
        return num * 4.0 / den;
    }

    juce::String barCount (double bars)
    {
        // The zeros go first and the point in a second step: "10.00" becomes "10." and then "10".
        // Trimming both sets in one call would eat it down to "1".
        auto text = juce::String (bars, 2);
        if (text.containsChar ('.'))
            text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
        return text;
    }
} // namespace

ClipDisplay::ClipDisplay (BrovikPaxProcessor& p) : processor (p)
{
    setTooltip (kTooltip);
    setTitle ("Clip");
    setMouseClickGrabsKeyboardFocus (false);
    // The false argument forbids the drop target to move the files, so the exported file stays
    // where it was written.
    startFileDrag = [] (const juce::StringArray& files, juce::Component* source)
    { return juce::DragAndDropContainer::performExternalDragDropOfFiles (files, false, source); };
}

float ClipDisplay::sampleToX (int64_t s) const
{
    // Without a clip there is no scale to divide by, so each position falls on the left margin.
    // The result is not clamped to the waveform. With 800 px of waveform and 96000 samples, sample
    // 24000 lands at 18 + 200 = 218.
    const auto L = clipLength();
    if (L <= 0)
        return kLeft;
    return kLeft + (float) ((double) s / (double) L * (double) waveWidth());
}

int64_t ClipDisplay::xToSample (float x) const
{
    const auto L = clipLength();
    const float D = waveWidth();
    if (L <= 0 || D <= 0.0f)
        return 0;
    // Clamping lets a drag run past either side of the waveform. The far right gives the clip
    // length itself, which is valid as an exclusive end but not as a sample index.
    const double t = juce::jlimit (0.0, 1.0, (double) (x - kLeft) / (double) D);
    return (int64_t) ((double) L * t);
}

juce::String ClipDisplay::headerText() const
{
    juce::String text ("CLIP");
    if (clip == nullptr || clip->numSamples <= 0)
        return text;

    const double spb = samplesPerBeat (clip->sampleRate, clip->bpm);
    const double beatsPerBar = quarterNotesPerBar (clip->timeSigNumerator, clip->timeSigDenominator);
    // This is the clip's stored selection, so the header keeps its old count while a new region is
    // still being dragged.
    const auto length = clip->selEnd - clip->selStart;
    const double bars = (double) length / spb / beatsPerBar;
    // One sample of slack absorbs the rounding of snapped edges. With a bar of 96000 samples,
    // lengths up to 96001 read "BAR" and 96002 reads "BARS"; half a bar reads "0.5 BAR".
    const bool plural = (double) length > std::floor (spb * beatsPerBar + 1.0);
    return text + "  " + juce::String::fromUTF8 ("\xc2\xb7") + "  " + barCount (bars) + " BAR" + (plural ? "S" : "")
           + " SELECTED";
}

std::unique_ptr<juce::AccessibilityHandler> ClipDisplay::createAccessibilityHandler()
{
    struct Handler : juce::AccessibilityHandler
    {
        // The value is passed as a function rather than a finished string, so it can follow the
        // clip and its selection. Both the lambda and the handler hold a reference to the
        // component, which must outlive them.
        explicit Handler (ClipDisplay& d)
            : juce::AccessibilityHandler (d, juce::AccessibilityRole::image, {},
                                          { std::make_unique<ReadOnlyText> ([&d] { return d.headerText(); }) }),
              display (d)
        {
        }
        juce::String getHelp() const override { return display.getTooltip(); }
        ClipDisplay& display;
    };
    return std::make_unique<Handler> (*this);
}

void ClipDisplay::status (const juce::String& text)
{
    // The callback may be unset, and calling an empty std::function throws.
    if (onStatus)
        onStatus (text);
}

void ClipDisplay::mouseMove (const juce::MouseEvent& e)
{
    const bool before = regionHover;
    if (clipLength() <= 0)
    {
        regionHover = false;
        setMouseCursor (juce::MouseCursor::NormalCursor);
    }
    else
    {
        auto shape = juce::MouseCursor::IBeamCursor;
        regionHover = false;
        const float x = e.position.x, y = e.position.y;
        // Keep this band and the edge-before-inside order in step with mouseDown, so that the
        // cursor announces what a press will do.
        if (y > 36.0f && y < (float) getHeight() - 44.0f)
        {
            const float xA = sampleToX (clip->selStart), xB = sampleToX (clip->selEnd);
            if (std::abs (x - xA) < kEdgeGrab || std::abs (x - xB) < kEdgeGrab)
                shape = juce::MouseCursor::LeftRightResizeCursor;
            else if (x > xA && x < xB)
            {
                regionHover = true;
                shape = juce::MouseCursor::DraggingHandCursor;
            }
        }
        setMouseCursor (shape);
    }
    // Hover changes the region's tint and the badge, so crossing its border needs a repaint, while
    // other moves cost none.
    if (regionHover != before)
        repaint();
}

void ClipDisplay::mouseExit (const juce::MouseEvent&)
{
    regionHover = false;
    repaint();
}

void ClipDisplay::mouseDown (const juce::MouseEvent& e)
{
    // Cleared before the early return, so a press outside the waveform leaves mode 0 and the drag
    // and release that follow do nothing.
    dragStarted = false;
    dragMode = 0;
    const float x = e.position.x, y = e.position.y;
    if (clipLength() <= 0 || y < 36.0f || y > (float) getHeight() - 44.0f)
        return;

    const float xA = sampleToX (clip->selStart), xB = sampleToX (clip->selEnd);
    if (std::abs (x - xA) < kEdgeGrab)
    {
        // The opposite edge becomes the anchor, so edge drags share the code of a fresh selection.
        // Pulling one edge past the other simply swaps their roles, because readers take the
        // minimum and maximum. On a very narrow region the start edge wins.
        dragMode = 2;
        dragAnchor = clip->selEnd;
        dragPos = clip->selStart;
    }
    else if (std::abs (x - xB) < kEdgeGrab)
    {
        dragMode = 3;
        dragAnchor = clip->selStart;
        dragPos = clip->selEnd;
    }
    else if (x > xA && x < xB)
        dragMode = 4;
    else
    {
        dragMode = 1;
        // Anchor and position start out equal, so a plain click stays under mouseUp's 3 px
        // threshold and keeps the existing selection.
        dragAnchor = dragPos = xToSample (x);
    }
}

void ClipDisplay::mouseDrag (const juce::MouseEvent& e)
{
    if (dragMode >= 1 && dragMode <= 3)
    {
        // Just the drawn region follows the mouse here; the worker hears of it on release.
        dragPos = xToSample (e.position.x);
        repaint();
        return;
    }
    if (dragMode != 4 || dragStarted || e.getDistanceFromDragStart() <= 5)
        return;

    // Set before the export, so one press makes one attempt: a failed export is not repeated with
    // each further mouse move.
    dragStarted = true;
    // With Alt held the region goes out as its melody, a MIDI file, instead of its audio.
    if (e.mods.isAltDown())
    {
        const auto result = melodyactions::exportMelody (processor, true);
        // An empty File means there is no melody to drag, and the status text that came with the
        // result is shown instead.
        if (result.file == juce::File())
            status (result.status);
        else if (startFileDrag && startFileDrag (juce::StringArray (result.file.getFullPathName()), this))
            status ("Dropped melody: " + result.file.getFileName());
        return;
    }
    const auto file = processor.exportClip();
    if (file == juce::File() || !file.existsAsFile())
    {
        status ("Couldn't write the render");
        return;
    }
    // Success is reported only for a drag the system has really taken.
    if (startFileDrag && startFileDrag (juce::StringArray (file.getFullPathName()), this))
        status ("Dropped: " + file.getFileName());
}

void ClipDisplay::mouseUp (const juce::MouseEvent&)
{
    // The threshold is measured in pixels, so it feels the same for short and long clips.
    if (dragMode >= 1 && dragMode <= 3 && std::abs (sampleToX (dragAnchor) - sampleToX (dragPos)) > 3.0f)
    {
        // n stays 0 when there is no audio, and the selection is then left alone. Length, rate,
        // tempo and position come from the worker's current clip, not from the snapshot on screen.
        int64_t n = 0;
        double rate = 48000.0, bpm = 120.0, ppq = 0.0;
        processor.worker.readClip (
            [&] (const juce::AudioBuffer<float>& audio, const std::vector<CapMidi>&, const CaptureInfo& info)
            {
                n = audio.getNumSamples();
                rate = info.sampleRate;
                bpm = info.bpm;
                ppq = info.ppq;
            });
        if (n > 0)
        {
            // Outward to the host's sixteenths: the grid is the host timeline's, not the clip's.
            const double spb = samplesPerBeat (rate, bpm);
            // Adding ppq moves a clip position onto the host's timeline, and multiplying by 4
            // counts sixteenths. At 24000 samples per beat and ppq 0, a drag from 7000 to 13000
            // gives 1.17 and 2.17, rounded outward to 1 and 3, so the region is 6000 to 18000. The
            // 1.0e-6 keeps a position already on a line from jumping a whole sixteenth through
            // rounding error.
            const auto lo = std::min (dragAnchor, dragPos), hi = std::max (dragAnchor, dragPos);
            auto start =
                (int64_t) std::llround ((std::floor (((double) lo / spb + ppq) * 4.0 + 1.0e-6) * 0.25 - ppq) * spb);
            auto end =
                (int64_t) std::llround ((std::ceil (((double) hi / spb + ppq) * 4.0 - 1.0e-6) * 0.25 - ppq) * spb);
            // A clip that starts between two sixteenths can snap to before its first sample: with
            // ppq 0.1, position 0 snaps to -2400. The end can likewise pass the last sample and is
            // cut to n.
            if (start < 1)
                start = 0;
            end = std::min (end, n);
            if (start < end)
            {
                processor.worker.setSelection (start, end);
            }
        }
    }
    // From here regionSpan() and baseState() read the clip's own selection again instead of the
    // drag.
    dragMode = 0;
    repaint();
}

std::pair<float, float> ClipDisplay::regionSpan() const
{
    // Needs a clip, since outside a drag it reads the clip's selection; callers check clipLength()
    // first. The 2 px minimum keeps a tiny region visible.
    const bool dragging = dragMode >= 1 && dragMode <= 3;
    const auto s0 = dragging ? std::min (dragAnchor, dragPos) : clip->selStart;
    const auto s1 = dragging ? std::max (dragAnchor, dragPos) : clip->selEnd;
    const float xA = sampleToX (s0);
    return { xA, juce::jmax (sampleToX (s1) - xA, 2.0f) };
}

juce::String ClipDisplay::capturingText() const
{
    return "CAPTURING  " + juce::String (processor.recorder.capturedSeconds(), 1) + " s";
}

ClipDisplay::BaseState ClipDisplay::baseState() const
{
    BaseState state;
    state.bounds = getLocalBounds();
    if (clipLength() > 0)
    {
        state.view = clip.get();
        // States are compared by the snapshot's address. Holding the old snapshot stops a new one
        // from being allocated at the same address and passing for the picture already drawn.
        state.keep = clip;
        const bool dragging = dragMode >= 1 && dragMode <= 3;
        state.s0 = dragging ? std::min (dragAnchor, dragPos) : clip->selStart;
        state.s1 = dragging ? std::max (dragAnchor, dragPos) : clip->selEnd;
        state.hover = regionHover;
    }
    else
        state.armed = processor.recorder.state() == CaptureRecorder::State::armed;
    return state;
}

ClipDisplay::LiveState ClipDisplay::liveState() const
{
    LiveState state;
    state.view = clip.get();
    state.capture = processor.recorder.state();
    if (state.capture == CaptureRecorder::State::capturing)
    {
        // The lamp changes every 450 ms. paintCapture() uses the same expression, and the two must
        // agree or refresh() would miss a blink.
        state.lit = (clock() / 450) % 2 == 0;
        state.seconds = capturingText();
        return state;
    }
    // Fields not reached keep their defaults, so refresh() sees no change in things that are not
    // on screen.
    if (clipLength() <= 0)
        return state;
    state.rendering = processor.worker.isRendering();
    state.playing = processor.preview.isPlaying();
    if (state.playing)
    {
        const auto [xA, w] = regionSpan();
        // The fraction runs across the region, not the whole clip: 0.5 in a region 200 px wide
        // from x 100 gives 200.
        state.playheadX = xA + processor.preview.fraction() * w;
    }
    return state;
}

juce::Rectangle<int> ClipDisplay::playheadArea (float x) const
{
    // Must cover the bar drawn in paintOverlay(). At x 100.25 the bar ends at 101.75, so it
    // touches pixels 100 and 101, and the extra pixel on each side leaves no smeared edge behind.
    return juce::Rectangle<float> (x, 32.0f, 1.5f, waveHeight() + 4.0f).getSmallestIntegerContainer().expanded (1, 1);
}

void ClipDisplay::refresh()
{
    const auto now = liveState();
    const auto& was = liveShown;
    // A new snapshot or capture state can alter the whole picture, so no partial repaint is tried.
    if (now.view != was.view || now.capture != was.capture)
        repaint();
    else if (now.capture == CaptureRecorder::State::capturing)
    {
        if (now.lit != was.lit || now.seconds != was.seconds)
            repaint (0, (int) kWaveTop, getWidth(), (int) std::ceil (waveHeight()));
    }
    else
    {
        if (now.rendering != was.rendering)
            repaint (juce::Rectangle<float> (kLeft, 6.0f, waveWidth(), 30.0f).getSmallestIntegerContainer());
        if (now.playing != was.playing || now.playheadX != was.playheadX)
        {
            // The old place is repainted to erase the bar and the new one to draw it. On start or
            // stop just one of the two applies.
            if (was.playing)
                repaint (playheadArea (was.playheadX));
            if (now.playing)
                repaint (playheadArea (now.playheadX));
        }
    }
    // Assigned last, because was refers to this same member and the comparisons above need the old
    // values.
    liveShown = now;
}

void ClipDisplay::paint (juce::Graphics& g)
{
    if (processor.recorder.state() == CaptureRecorder::State::capturing)
    {
        // Blinks and counts on every tick: drawn directly.
        paintFrameAndHeader (g);
        paintCapture (g);
        return;
    }

    const auto state = baseState();
    // A tick that moves just the playhead leaves the states equal, so the grid and waveform need
    // not be drawn again.
    if (state != baseDrawn)
        base.invalidate();
    baseDrawn = state;
    base.draw (g, *this, baseArea(), [this, &state] (juce::Graphics& bg) { paintBase (bg, state); });

    if (clipLength() > 0)
        paintOverlay (g, waveHeight());
}

void ClipDisplay::paintFrameAndHeader (juce::Graphics& g) const
{
    const float W = (float) getWidth(), H = (float) getHeight();
    g.setColour (kit::edgeLo);
    // The frame ends where baseArea() does, 46 px above the bottom. The jmax calls keep sizes from
    // going negative in a very small component.
    g.fillRect (0.0f, 0.0f, W, juce::jmax (H - 46.0f, 0.0f));
    g.setColour (kit::edgeHi);
    g.fillRect (0.0f, H - 47.0f, W, 1.0f);
    g.setColour (kit::screen);
    g.fillRect (4.0f, 4.0f, juce::jmax (W - 8.0f, 0.0f), juce::jmax (H - 54.0f, 0.0f));

    g.setFont (kit::mono (10.5f));
    g.setColour (kit::phos.withAlpha ((juce::uint8) 0xD9));
    g.drawText (headerText(), juce::Rectangle<float> (kLeft, 6.0f, waveWidth(), 30.0f),
                juce::Justification::centredLeft, true);
}

void ClipDisplay::paintCapture (juce::Graphics& g) const
{
    const float W = (float) getWidth(), A = waveHeight();
    const bool lit = (clock() / 450) % 2 == 0;
    g.setColour (lit ? kit::rec : kit::recOff);
    g.fillEllipse (W / 2.0f - 57.0f, kWaveTop + A / 2.0f - 5.0f, 10.0f, 10.0f);
    g.setFont (kit::mono (13.0f));
    g.setColour (kit::rec);
    g.drawText (capturingText(), juce::Rectangle<float> (W / 2.0f - 38.0f, kWaveTop, W / 2.0f + 56.0f, A),
                juce::Justification::centredLeft, true);
}

void ClipDisplay::paintBase (juce::Graphics& g, const BaseState& state) const
{
    paintFrameAndHeader (g);
    const float D = waveWidth(), A = waveHeight();

    if (clipLength() <= 0)
    {
        g.setFont (kit::mono (12.0f));
        g.setColour (state.armed ? kit::rec : kit::phos);
        g.drawText (state.armed ? "Armed: press play in your session"
                                : "Press CAPTURE, play the vocal you want to process, then stop",
                    juce::Rectangle<float> (kLeft, kWaveTop, D, 0.65f * A), juce::Justification::centred, true);
        g.setFont (kit::mono (10.5f));
        g.setColour (kit::phos.withAlpha ((juce::uint8) 0x99));
        g.drawText ("Then pick the region, LISTEN, and drag the processed vocal into your session.",
                    juce::Rectangle<float> (kLeft, kWaveTop + 0.55f * A, D, 0.45f * A), juce::Justification::centred,
                    true);
        return;
    }

    paintGrid (g, A, D);
    paintRegionAndWaveform (g, A, D);
}

void ClipDisplay::paintGrid (juce::Graphics& g, float A, float D) const
{
    const double L = (double) clip->numSamples;
    const double spb = samplesPerBeat (clip->sampleRate, clip->bpm);
    // Beat positions are the host's: p0 is the clip's first sample and e its end. A position that
    // is not finite counts as 0.
    const double p0 = std::isfinite (clip->ppq) ? clip->ppq : 0.0;
    const double e = L / spb + p0;
    const double beatsPerBar = quarterNotesPerBar (clip->timeSigNumerator, clip->timeSigDenominator);

    g.setFont (kit::mono (9.5f));
    int lines = 0;
    // Starts at the first whole beat in the clip; with p0 at 2.5 that is beat 3, 12000 samples in
    // at 24000 per beat. The tolerance keeps a beat that falls on the clip's start despite
    // rounding error.
    for (double b = std::ceil (p0 - 1.0e-9); b < e && lines < kMaxGridLines; b += 1.0, ++lines)
    {
        const float x = kLeft + (float) (std::trunc ((b - p0) * spb) / L * (double) D);
        const double r = std::fmod (b, beatsPerBar);
        // Rounding can leave the remainder just short of a full bar instead of at 0, so both ends
        // count as a bar line.
        const bool bar = std::abs (r) < 1.0e-6 || std::abs (r - beatsPerBar) < 1.0e-6;
        if (!bar)
        {
            g.setColour (kit::phos.withAlpha ((juce::uint8) 0x26));
            g.fillRect (x, kWaveTop, 1.0f, 5.0f);
            continue;
        }
        g.setColour (kit::phos.withAlpha ((juce::uint8) 0x4C));
        g.fillRect (x, kWaveTop, 1.0f, A);
        // Bars are numbered from host position 0, so a number means something only when the host
        // gave one. In 4/4, beat 8 starts bar 8 / 4 + 1 = 3.
        if (clip->hasPpq)
        {
            g.setColour (kit::phos.withAlpha ((juce::uint8) 0x8C));
            g.drawText (juce::String ((juce::int64) std::floor (b / beatsPerBar + 1.0e-9) + 1),
                        juce::Rectangle<float> (x + 3.0f, kWaveTop + A - 11.0f, 30.0f, 11.0f),
                        juce::Justification::centredLeft, false);
        }
    }
}

void ClipDisplay::paintRegionAndWaveform (juce::Graphics& g, float A, float D) const
{
    const auto [xA, w] = regionSpan();
    const float xR = xA + w;

    g.setColour (kit::phos.withAlpha ((juce::uint8) (regionHover ? 0x1A : 0x0F)));
    g.fillRect (xA, 32.0f, w, A + 4.0f);

    const auto& dry = clip->dryPeaks;
    const auto& wet = clip->wetPeaks;
    const size_t n = dry.size();
    // Dry and wet share one scale, so their heights can be compared. The small starting value
    // prevents a division by zero for a silent clip.
    float m = 0.000001f;
    for (const float v : dry)
        m = juce::jmax (m, v);
    for (const float v : wet)
        m = juce::jmax (m, v);
    const float mid = kWaveTop + A / 2.0f;
    const float column = n > 0 ? D / (float) n : 0.0f;
    for (size_t i = 0; i < n; ++i)
    {
        const float x = kLeft + (float) i * column;
        // The size check covers a wet list that is shorter than the dry one or empty; such columns
        // show the dry peak, dimmed.
        const bool inside = xA <= x && x < xR && i < wet.size();
        const float v = inside ? wet[i] : dry[i];
        g.setColour (inside ? kit::phos : kit::phos.withAlpha ((juce::uint8) 0x47));
        // The square root lifts quiet passages: a peak at a quarter of the maximum is drawn at
        // half height. The tallest column takes 0.46 of the height on each side of the middle.
        const float h = std::sqrt (juce::jmax (v, 0.0f) / m) * 0.46f * A;
        g.fillRect (x, mid - juce::jmax (h, 0.5f), juce::jmax (0.7f * column, 1.0f), juce::jmax (2.0f * h, 1.0f));
    }

    g.setColour (kit::ink);
    g.fillRect (xA - 1.0f, 32.0f, 2.0f, A + 4.0f);
    g.fillRect (xR - 1.0f, 32.0f, 2.0f, A + 4.0f);
}

void ClipDisplay::paintOverlay (juce::Graphics& g, float A) const
{
    const auto [xA, w] = regionSpan();

    if (showPitchCurve)
        pitchcurve::paint (g, *clip, { kLeft, kWaveTop, waveWidth(), A });

    if (processor.preview.isPlaying())
    {
        g.setColour (kit::rec);
        g.fillRect (xA + processor.preview.fraction() * w, 32.0f, 1.5f, A + 4.0f);
    }

    if (regionHover && dragMode == 0)
    {
        // Centres the 170 px badge on the region and keeps it 18 px from either side. The left
        // limit is applied last, so it wins when the component is too narrow for both.
        const float bx = juce::jmax (18.0f, juce::jmin ((float) getWidth() - 188.0f, xA + w / 2.0f - 85.0f));
        g.setColour (kit::edgeLo);
        g.fillRect (bx - 1.0f, 32.0f, 172.0f, 24.0f);
        g.setColour (kit::screen);
        g.fillRect (bx, 33.0f, 170.0f, 22.0f);
        g.setColour (kit::edgeHi);
        g.fillRect (bx - 1.0f, 56.0f, 172.0f, 1.0f);
        g.setColour (kit::phos);
        g.setFont (kit::mono (10.5f));
        g.drawText ("DRAG INTO SESSION", juce::Rectangle<float> (bx, 33.0f, 170.0f, 22.0f),
                    juce::Justification::centred, true);
    }

    if (processor.worker.isRendering())
    {
        g.setFont (kit::mono (10.0f));
        g.setColour (kit::phos);
        // Uses the header rectangle that refresh() repaints when rendering starts or stops; change
        // them together.
        g.drawText ("RENDERING", juce::Rectangle<float> (kLeft, 6.0f, waveWidth(), 30.0f),
                    juce::Justification::centredRight, true);
    }
}
} // namespace brovik
