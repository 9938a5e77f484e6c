#include "plugin/Processor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new brovik::BrovikPaxProcessor();
}

// The LV2 description's unit for each parameter (the LV2 wrapper looks this up).
juce::String juce_getLV2ParameterUnit (const juce::AudioProcessorParameter& parameter);
juce::String juce_getLV2ParameterUnit (const juce::AudioProcessorParameter& parameter)
{
    if (const auto* withId = dynamic_cast<const juce::AudioProcessorParameterWithID*> (&parameter))
        return pids::lv2Unit (withId->getParameterID());
    return {};
}
