#pragma once
// A labelled rotary knob bound to one float parameter, with its value readout underneath.
// Knobs of 81 px and more are "big": larger caption and an orange readout screen.
// Message thread only.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace brovik
{
class BKnob : public juce::Component
{
public:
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

    juce::Slider slider;
    juce::String caption;
    int knobSize = 52; // set before layout
    // Declared after the slider so that it is destroyed first.
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
    juce::RangedAudioParameter* param = nullptr; // owned by the processor

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BKnob)
};
} // namespace brovik
