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
