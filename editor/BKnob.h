#pragma once
// A labelled rotary knob bound to one float parameter, with its value readout underneath.
// Knobs of 81 px and more are "big": larger caption and an orange readout screen.
// Message thread only.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace brovik
{
// The knob's slider: takes the keyboard focus from the keyboard only (a click leaves it where it
// is) and leaves the keys to its knob.
class KnobSlider : public juce::Slider
{
public:
    KnobSlider();
    bool keyPressed (const juce::KeyPress&) override { return false; }
    void focusGained (FocusChangeType) override { repaintKnob(); }
    void focusLost (FocusChangeType) override { repaintKnob(); }

private:
    void repaintKnob();
};

class BKnob : public juce::Component
{
public:
    // How far one key press moves the knob, in the parameter's own units. Zero picks a step
    // from the parameter: one hundredth of its range (at least its interval), fine = its
    // interval, coarse = ten steps.
    struct KeySteps
    {
        double step = 0.0, fine = 0.0, coarse = 0.0;
    };

    BKnob();
    ~BKnob() override;

    // Binds the knob to a parameter of `state` (replacing any previous binding) and makes a
    // double-click or Alt-click return it to the parameter's default. An ID the state does not
    // hold leaves the knob unbound: it then draws its caption only.
    void attach (juce::AudioProcessorValueTreeState& state, const juce::String& paramID, const juce::String& label,
                 juce::Colour accent);

    bool isBig() const { return knobSize >= 81; }
    // Where the slider sits for the current size: centred horizontally, below the caption.
    juce::Rectangle<int> knobBounds() const;

    void resized() override;
    void paint (juce::Graphics& g) override;
    // The focus mark, around the whole knob while its slider has the keyboard focus.
    void paintOverChildren (juce::Graphics& g) override;
    // With the keyboard focus: Up/Right one step, Down/Left one step back (Shift: fine steps),
    // Page Up/Down coarse steps, Home the default value. Each press is one change gesture.
    bool keyPressed (const juce::KeyPress& key) override;
    // The step sizes in use (keySteps with its zeros filled in).
    KeySteps steps() const;

    // The owner may draw the knob's face (scale, centre mark, body, cap) into its own background
    // beneath the knob, once, so that the knob's paints draw only the pointer. That holds while
    // faceBehind is set and nothing draws the knob see-through (an alpha of 1 on it and on every
    // parent); drawFace draws it for the owner, in the knob's coordinates and clipped like the
    // slider's own paint.
    bool faceBehind = false;
    bool faceIsBehind() const;
    void drawFace (juce::Graphics& g) const;

    KnobSlider slider;
    KeySteps keySteps;
    juce::String caption;
    int knobSize = 52; // set before layout
    // Declared after the slider so that it is destroyed first.
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
    juce::RangedAudioParameter* param = nullptr; // owned by the processor

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BKnob)
};
} // namespace brovik
