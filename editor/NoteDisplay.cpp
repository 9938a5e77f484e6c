/*
 * Shows the detected and target notes as text and as two markers on a meter, above a line
 * describing the mode. Each update smooths the incoming values into shownIn and shownOut, then
 * look() gathers what should be visible and repaintChanges compares it with the previous look to
 * mark just the changed strips. Painting composites the cached static screen and draws the
 * changing parts over it from the same state. The positions in look(), the repaint boxes and paint
 * must therefore stay in step.
 */
#include "editor/NoteDisplay.h"

#include "editor/ReadOnlyText.h"
#include "editor/StatusLine.h"
#include "editor/VisualKit.h"
#include "plugin/Processor.h"

#include <cmath>

namespace brovik
{
namespace
{
    // Half-way values round away from zero on either side of a note, the same way everywhere.
    long nearestNote (float note) { return std::lround ((double) note); }

    juce::String nameOf (long n)
    {
        // The remainder of a negative number is negative in C++, so 12 is added to keep the index
        // from 0 to 11: note -1 gives 11.
        const long pc = ((n % 12) + 12) % 12;
        // Floor, not integer division, which would round towards zero: note -1 lies in octave -2,
        // and note 60 in octave 4.
        const long octave = (long) std::floor ((double) n / 12.0) - 1;
        return pids::keyNames()[(int) pc] + juce::String ((juce::int64) octave);
    }

    const juce::String emDash = juce::String::fromUTF8 ("\xe2\x80\x94");

    void smoothTowards (float& shown, float value)
    {
        // A jump of more than a semitone and a half is taken at once, so a new note does not glide
        // through those between. Smaller steps close 45% of the gap per update: from 60 towards 61
        // the value goes to 60.45, then to about 60.70.
        if (std::abs (value - shown) > 1.5f)
            shown = value;
        else
            shown += 0.45f * (value - shown);
    }
} // namespace

NoteDisplay::NoteDisplay (BrovikPaxProcessor* p) : processor (p)
{
    // Looked up once, so later reads are plain atomic loads. Without a processor the pointers stay
    // null and modeInputs uses its fallbacks.
    if (processor != nullptr)
        for (size_t i = 0; i < kModeParams.size(); ++i)
            modeParams[i] = processor->apvts.getRawParameterValue (*kModeParams[i]);
    setTitle ("Note display");
    setMouseClickGrabsKeyboardFocus (false);
}

juce::String NoteDisplay::readout() const { return "IN " + inputText() + ", OUT " + outputText() + ", " + modeLine(); }

std::unique_ptr<juce::AccessibilityHandler> NoteDisplay::createAccessibilityHandler()
{
    // The text is built by readout() whenever it is asked for, so it follows the display without
    // being pushed.
    return std::make_unique<juce::AccessibilityHandler> (
        *this, juce::AccessibilityRole::staticText, juce::AccessibilityActions(),
        juce::AccessibilityHandler::Interfaces{ std::make_unique<ReadOnlyText> ([this] { return readout(); }) });
}

juce::String NoteDisplay::noteText (float note) { return nameOf (nearestNote (note)); }

// Note 69.12 gives about 0.12; 69.5 rounds up to 70 and gives -0.5, the left end of the meter.
float NoteDisplay::meterOffset (float note) { return juce::jlimit (-0.5f, 0.5f, note - (float) nearestNote (note)); }

void NoteDisplay::update (juce::uint32 now)
{
    if (processor != nullptr)
        update (processor->pitchValid.load(), processor->detectedNote.load(), processor->targetNote.load(), now);
    else
        update (false, 0.0f, 0.0f, now);
}

void NoteDisplay::update (bool pitchValid, float detected, float target, juce::uint32 now)
{
    // A NaN must not get in: smoothTowards would store it and, as comparisons with NaN are false,
    // no later value could replace it.
    if (pitchValid && std::isfinite (detected) && std::isfinite (target))
    {
        if (active)
        {
            smoothTowards (shownIn, detected);
            smoothTowards (shownOut, target);
        }
        else
        {
            // The first valid values after a silence are taken as they are, so the markers do not
            // slide over from the old note.
            shownIn = detected;
            shownOut = target;
        }
        active = true;
        lastSeenMs = now;
    }
    else if (now - lastSeenMs > 450u)
    {
        // Reached once 450 ms have passed without a valid pitch, so short gaps keep the last note
        // on display. The unsigned difference stays right when the millisecond counter wraps: from
        // 0xFFFFFF00 to 0x00000100 is 512.
        active = false;
    }
    repaintChanges();
}

NoteDisplay::Look NoteDisplay::look() const
{
    Look l;
    l.active = active;
    l.in = inputText();
    l.out = outputText();
    l.mode = modeInputs();
    if (active)
    {
        // The same expressions as in paint; 1.0 and 1.5 are half the marker widths, which makes
        // these left edges. While inactive both stay 0.
        l.inX = meterCentre() + meterOffset (shownIn) * meterWidth() - 1.0f;
        l.outX = meterCentre() + meterOffset (shownOut) * meterWidth() - 1.5f;
    }
    return l;
}

juce::Rectangle<int> NoteDisplay::inMarker (float x) const
{
    // The rectangle paint fills, rounded outwards and widened by a pixel for soft edges: x = 100.3
    // covers 100.3 to 102.3 and gives the columns from 99 up to 104.
    return juce::Rectangle<float> (x, 79.0f, 2.0f, 18.0f).getSmallestIntegerContainer().expanded (1);
}

juce::Rectangle<int> NoteDisplay::outMarker (float x) const
{
    return juce::Rectangle<float> (x, 77.0f, 3.0f, 22.0f).getSmallestIntegerContainer().expanded (1);
}

void NoteDisplay::repaintChanges()
{
    const auto now = look();
    // A reference to the stored look, so shown may be overwritten only after the last comparison.
    const auto& was = shown;
    // The boxes below repeat the text rectangles of paint in whole pixels; text moved there has to
    // be moved here too, or parts of it would go stale.
    const int W = getWidth(), H = getHeight();
    const int ih = juce::jmax (0, H - 8);
    // Each text's box, a pixel wider on every side for the edges of its glyphs.
    if (now.in != was.in || now.active != was.active)
        repaint (juce::Rectangle<int> (36, 8, juce::jmax (0, W - 8 - 20 + 14 - 36), 18).expanded (1));
    if (now.out != was.out || now.active != was.active)
        repaint (juce::Rectangle<int> (4, 24, juce::jmax (0, W - 8), 50).expanded (1));
    if (now.active != was.active || now.inX != was.inX)
    {
        // The old place is repainted to erase the marker and the new one to draw it.
        if (was.active)
            repaint (inMarker (was.inX));
        if (now.active)
            repaint (inMarker (now.inX));
    }
    if (now.active != was.active || now.outX != was.outX)
    {
        if (was.active)
            repaint (outMarker (was.outX));
        if (now.active)
            repaint (outMarker (now.outX));
    }
    // Compares the inputs, not the finished text, so a change to a value the current mode does not
    // show also repaints the line.
    if (!(now.mode == was.mode))
        repaint (juce::Rectangle<int> (4, ih - 20, juce::jmax (0, W - 8), 20).expanded (1));
    shown = now;
}

juce::String NoteDisplay::inputText() const
{
    if (!active)
        return emDash;
    // Runs from -50 to 50. A deviation that rounds to zero is an integer 0 and reads +0, never -0;
    // a minus sign comes with the number itself.
    const long cents = std::lround (100.0 * ((double) shownIn - (double) nearestNote (shownIn)));
    return noteText (shownIn) + " " + (cents >= 0 ? "+" : "") + juce::String ((juce::int64) cents)
           + juce::String::fromUTF8 ("\xc2\xa2");
}

juce::String NoteDisplay::outputText() const { return active ? noteText (shownOut) : emDash; }

NoteDisplay::ModeInputs NoteDisplay::modeInputs() const
{
    ModeInputs in;
    // In the order of kModeParams; the 48 is the robot note, which reads as octave 3.
    const float fallbacks[] = { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 48.0f };
    for (size_t i = 0; i < in.values.size(); ++i)
        in.values[i] = modeParams[i] != nullptr ? modeParams[i]->load() : fallbacks[i];
    in.heldMidiNote = processor != nullptr ? processor->heldMidiNote.load() : -1;
    return in;
}

juce::String NoteDisplay::modeLine() const
{
    const auto in = modeInputs();
    switch ((pax::Mode) (int) in.values[0])
    {
        case pax::Mode::quantize:
        {
            // Clamped because both values are used as indexes, into 12 key names and 8 scales.
            const int key = juce::jlimit (0, 11, (int) in.values[3]);
            const int scale = juce::jlimit (0, 7, (int) in.values[4]);
            return pids::keyNames()[key] + " " + juce::String (pax::scaleName (scale)).toUpperCase();
        }
        case pax::Mode::robot:
            return "ROBOT " + nameOf (std::lround (in.values[5]));
        case pax::Mode::midi:
            return in.heldMidiNote < 0 ? juce::String ("WAITING FOR MIDI NOTES") : "MIDI " + nameOf (in.heldMidiNote);
        default:
        {
            const float pitch = in.values[1];
            const float formant = in.values[2];
            // A formant that rounds to zero reads 0.0, never -0.0.
            const double shownFormant = std::abs (formant) < 0.05f ? 0.0 : (double) formant;
            return (pitch > 0.0f ? "+" : "") + juce::String (juce::roundToInt (pitch)) + " ST" + dot + "FORMANT "
                   + (formant > 0.05f ? "+" : "") + juce::String (shownFormant, 1);
        }
    }
}

bool NoteDisplay::modeLineLit() const
{
    const auto in = modeInputs();
    // Both inputs are part of ModeInputs, so repaintChanges notices a change of brightness without
    // a test of its own.
    return (int) in.values[0] == 3 && in.heldMidiNote >= 0;
}

void NoteDisplay::paintScreen (juce::Graphics& g) const
{
    const float W = (float) getWidth(), H = (float) getHeight();
    // The sizes stop at zero when the component is smaller than its frame, as before it has been
    // given bounds.
    const float iw = juce::jmax (0.0f, W - 8.0f), ih = juce::jmax (0.0f, H - 8.0f), tw = juce::jmax (0.0f, iw - 20.0f);
    const auto phos = [] (int alpha) { return kit::phos.withAlpha ((juce::uint8) alpha); };

    g.setColour (kit::edgeLo);
    // Covers the whole component, which the opaque layer requires. Nothing drawn in this method
    // may depend on changing values, because this class never invalidates the layer.
    g.fillRect (0.0f, 0.0f, W, H);
    g.setColour (kit::edgeHi);
    g.fillRect (0.0f, H - 1.0f, W, 1.0f);
    g.setColour (kit::screen);
    g.fillRect (4.0f, 4.0f, iw, ih);

    g.setFont (kit::mono (10.0f));
    g.setColour (phos (0x8C));
    g.drawText ("IN", juce::Rectangle<float> (14.0f, 8.0f, tw, 18.0f), juce::Justification::centredLeft, false);
    g.drawText ("OUT", juce::Rectangle<float> (14.0f, 8.0f, tw, 18.0f), juce::Justification::centredRight, false);

    // The meter's scale lies below the note texts, so it can be drawn before them.
    const float mw = meterWidth(), cx = meterCentre(), ml = cx - mw / 2.0f;
    g.setColour (phos (0x59));
    g.fillRect (ml, 87.5f, mw, 1.0f);
    // The width mw stands for 100 cents, so the 21 ticks are 5 cents apart. At a component width
    // of 244, mw is 200 and the ticks are 10 pixels apart; the tallest marks 0 and the
    // middle-sized ones 25 and 50 cents either way.
    for (int k = -10; k <= 10; ++k)
    {
        const float x = cx + (float) k * 0.05f * mw;
        const float h = k == 0 ? 14.0f : (k % 5 == 0 ? 8.0f : 4.0f);
        g.setColour (phos (k == 0 ? 0xCC : 0x59));
        g.fillRect (x - 0.5f, 88.0f - h / 2.0f, 1.0f, h);
    }
}

void NoteDisplay::paint (juce::Graphics& g)
{
    const float W = (float) getWidth(), H = (float) getHeight();
    const float iw = juce::jmax (0.0f, W - 8.0f), ih = juce::jmax (0.0f, H - 8.0f), tw = juce::jmax (0.0f, iw - 20.0f);
    const auto phos = [] (int alpha) { return kit::phos.withAlpha ((juce::uint8) alpha); };

    // Has to come first: the layer is opaque and would hide anything drawn before it.
    screen.draw (g, *this, getLocalBounds(), [this] (juce::Graphics& sg) { paintScreen (sg); });

    g.setFont (kit::mono (10.0f));
    g.setColour (phos (active ? 0xD9 : 0x59));
    // Starts right of the "IN" header and ends at the same right edge as the header's box.
    g.drawText (inputText(), juce::Rectangle<float> (36.0f, 8.0f, juce::jmax (0.0f, tw + 14.0f - 36.0f), 18.0f),
                juce::Justification::centredLeft, false);

    g.setFont (kit::mono (40.0f));
    g.setColour (active ? kit::phos : phos (0x40));
    g.drawText (outputText(), juce::Rectangle<float> (4.0f, 24.0f, iw, 50.0f), juce::Justification::centred, false);

    const float mw = meterWidth(), cx = meterCentre(), ml = cx - mw / 2.0f;
    if (active)
    {
        g.setColour (phos (0x73));
        // With mw at 200, a note 12 cents sharp puts its marker 24 pixels right of the centre.
        g.fillRect (cx + meterOffset (shownIn) * mw - 1.0f, 79.0f, 2.0f, 18.0f);
        g.setColour (kit::phos);
        g.fillRect (cx + meterOffset (shownOut) * mw - 1.5f, 77.0f, 3.0f, 22.0f);
    }

    g.setFont (kit::mono (9.0f));
    g.setColour (phos (0x80));
    // Drawn after the markers, which reach down into the labels' rows at the ends of the meter, so
    // the numbers stay on top.
    g.drawText ("-50", juce::Rectangle<float> (ml - 2.0f, 97.0f, 30.0f, 10.0f), juce::Justification::centredLeft,
                false);
    g.drawText ("+50", juce::Rectangle<float> (ml + mw - 28.0f, 97.0f, 30.0f, 10.0f), juce::Justification::centredRight,
                false);

    g.setFont (kit::mono (10.0f));
    g.setColour (modeLineLit() ? kit::phos : phos (0xB2));
    g.drawText (modeLine(), juce::Rectangle<float> (4.0f, ih - 20.0f, iw, 20.0f), juce::Justification::centred, false);
}
} // namespace brovik
