#pragma once
// Records what a host sees of one parameter: its change gestures and value changes, in order
// ("begin", "value", "end").

#include <juce_audio_processors/juce_audio_processors.h>

namespace paxtest
{
struct GestureLog : juce::AudioProcessorParameter::Listener
{
    explicit GestureLog (juce::AudioProcessorParameter& p) : param (p) { param.addListener (this); }
    ~GestureLog() override { param.removeListener (this); }
    void parameterValueChanged (int, float) override { events.add ("value"); }
    void parameterGestureChanged (int, bool starting) override { events.add (starting ? "begin" : "end"); }
    juce::AudioProcessorParameter& param;
    juce::StringArray events;
};
} // namespace paxtest
