#include "plugin/Processor.h"
#include "plugin/SettingsFile.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    auto* processor = new brovik::BrovikPaxProcessor();
    // The Standalone's start-up check may have moved a damaged settings file aside.
    if (processor->wrapperType == juce::AudioProcessor::wrapperType_Standalone)
        brovik::settings::showNoticeWhenReady();
    return processor;
}

// The LV2 description's unit for each parameter (the LV2 wrapper looks this up).
juce::String juce_getLV2ParameterUnit (const juce::AudioProcessorParameter& parameter);
juce::String juce_getLV2ParameterUnit (const juce::AudioProcessorParameter& parameter)
{
    if (const auto* withId = dynamic_cast<const juce::AudioProcessorParameterWithID*> (&parameter))
        return pids::lv2Unit (withId->getParameterID());
    return {};
}
