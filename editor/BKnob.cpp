/*
 * Couples a rotary slider to one parameter and paints the caption and readout around it. The
 * attachment carries values both ways between slider and parameter, and key presses take the same
 * route by moving the slider. The owner can draw the face through drawFace(), which takes its area
 * and angles from the slider so that scale and pointer line up.
 */
#include "editor/BKnob.h"

#include "editor/VisualKit.h"

namespace brovik
{
KnobSlider::KnobSlider()
{
    setWantsKeyboardFocus (true);
    setMouseClickGrabsKeyboardFocus (false);
}

void KnobSlider::repaintKnob()
{
    // The focus ring is painted by the parent around its whole area, so repainting the slider
    // alone would leave it stale.
    if (auto* knob = getParentComponent())
        knob->repaint();
}

BKnob::BKnob()
{
    setMouseClickGrabsKeyboardFocus (false);
    constexpr float pi = juce::MathConstants<float>::pi;
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    // 225 to 495 degrees clockwise from the top: a sweep of 270 degrees that stops at both ends.
    slider.setRotaryParameters (1.25f * pi, 2.75f * pi, true);
    slider.setMouseDragSensitivity (200);
    // The value readout is painted by the knob, not the slider.
    slider.onValueChange = [this] { repaint(); };
    addAndMakeVisible (slider);
}

BKnob::~BKnob() { attachment.reset(); }

void BKnob::attach (juce::AudioProcessorValueTreeState& state, const juce::String& paramID, const juce::String& label,
                    juce::Colour accent)
{
    // The old attachment goes first, or two parameters would drive the slider at once.
    attachment.reset();
    param = state.getParameter (paramID);
    caption = label;
    slider.setTitle (label);
    slider.getProperties().set ("accent", (juce::int64) accent.getARGB());

    if (param != nullptr)
    {
        attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (state, paramID, slider);
        // In the parameter's own units, not 0 to 1, because the attachment has given the slider
        // the parameter's range.
        slider.setDoubleClickReturnValue (true, (double) param->convertFrom0to1 (param->getDefaultValue()));
    }
    repaint();
}

juce::Rectangle<int> BKnob::knobBounds() const
{
    const int s = knobSize;
    return { (getWidth() - s) / 2, isBig() ? 20 : 16, s, s };
}

void BKnob::resized() { slider.setBounds (knobBounds()); }

BKnob::KeySteps BKnob::steps() const
{
    auto s = keySteps;
    const auto range = param != nullptr ? param->getNormalisableRange() : juce::NormalisableRange<float>();
    const double interval = range.interval > 0.0f ? (double) range.interval : 0.0;
    const double span = (double) (range.end - range.start);
    // Step comes first, as the other two may be built on it. A range of 0 to 100 with interval 0.5
    // gives step 1, fine 0.5 and coarse 10; without an interval fine would be 0.1.
    if (s.step <= 0.0)
        s.step = juce::jmax (interval, span / 100.0);
    if (s.fine <= 0.0)
        s.fine = interval > 0.0 ? interval : s.step / 10.0;
    if (s.coarse <= 0.0)
        s.coarse = 10.0 * s.step;
    return s;
}

bool BKnob::keyPressed (const juce::KeyPress& key)
{
    if (param == nullptr)
        return false;

    const auto k = steps();
    const bool shift = key.getModifiers().isShiftDown();
    const int code = key.getKeyCode();
    double target = slider.getValue();
    if (code == juce::KeyPress::upKey || code == juce::KeyPress::rightKey)
        target += shift ? k.fine : k.step;
    else if (code == juce::KeyPress::downKey || code == juce::KeyPress::leftKey)
        target -= shift ? k.fine : k.step;
    else if (code == juce::KeyPress::pageUpKey)
        target += k.coarse;
    else if (code == juce::KeyPress::pageDownKey)
        target -= k.coarse;
    else if (code == juce::KeyPress::homeKey)
        target = slider.getDoubleClickReturnValue();
    else
        return false;

    // One gesture per press, as a drag or a double-click is one.
    const juce::Slider::ScopedDragNotification gesture (slider);
    // Sent synchronously so that the attachment passes the value on while the gesture is still
    // open; the limit stops a coarse step at the end of the range.
    slider.setValue (juce::jlimit (slider.getMinimum(), slider.getMaximum(), target), juce::sendNotificationSync);
    return true;
}

bool BKnob::faceIsBehind() const
{
    if (!faceBehind)
        return false;
    // The walk starts at the knob itself, so a knob dimmed to 0.35 gives false, as does a dimmed
    // parent.
    for (const juce::Component* c = this; c != nullptr; c = c->getParentComponent())
        if (c->getAlpha() < 1.0f)
            return false;
    return true;
}

void BKnob::drawFace (juce::Graphics& g) const
{
    const auto area = slider.getBounds();
    const juce::Graphics::ScopedSaveState state (g);
    g.setOrigin (area.getPosition());
    if (!g.reduceClipRegion (area.withZeroOrigin()))
        return;
    const auto rotary = slider.getRotaryParameters();
    kit::drawKnobFace (g, area.withZeroOrigin().toFloat(), rotary.startAngleRadians, rotary.endAngleRadians,
                       (bool) slider.getProperties()["bipolar"]);
}

void BKnob::paintOverChildren (juce::Graphics& g)
{
    if (slider.hasKeyboardFocus (false))
        kit::drawFocusRing (g, getLocalBounds().toFloat());
}

void BKnob::paint (juce::Graphics& g)
{
    const bool big = isBig();
    const auto W = (float) getWidth();

    g.setFont (kit::label (big ? 16.0f : 13.0f));
    g.setColour (kit::ink);
    g.drawText (caption, juce::Rectangle<float> (0.0f, 0.0f, W, big ? 17.0f : 14.0f), juce::Justification::centred,
                true);

    if (param == nullptr)
        return;

    const auto text = param->getCurrentValueAsText();
    const auto k = knobBounds();
    // For a 128 px knob: top 20, bottom 148, readout from 151.
    const auto vy = (float) (k.getBottom() + 3);

    if (big)
    {
        const float bw = juce::jmin (96.0f, W);
        const float bx = std::floor (0.5f * (W - bw));
        g.setColour (kit::edgeLo);
        // The frame is one pixel larger on each side than the screen filled over it; a light line
        // then goes just below the frame.
        g.fillRect (bx - 1.0f, vy - 1.0f, bw + 2.0f, 22.0f);
        g.setColour (kit::screen);
        g.fillRect (bx, vy, bw, 20.0f);
        g.setColour (kit::edgeHi);
        g.fillRect (bx - 1.0f, vy + 21.0f, bw + 2.0f, 1.0f);
        g.setFont (kit::mono (12.5f));
        g.setColour (kit::phos);
        g.drawText (text.toUpperCase(), juce::Rectangle<float> (bx, vy, bw, 20.0f), juce::Justification::centred, true);
    }
    else
    {
        g.setFont (kit::mono (11.0f));
        g.setColour (kit::inkDim);
        g.drawText (text, juce::Rectangle<float> (0.0f, vy, W, 14.0f), juce::Justification::centred, true);
    }
}
} // namespace brovik
