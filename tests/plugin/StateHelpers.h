#pragma once
// Saving and restoring a processor's state the way a host does, for the state tests.

#include "plugin/Processor.h"

namespace paxtest
{
inline juce::MemoryBlock save (brovik::BrovikPaxProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

inline juce::MemoryBlock blobOf (const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    return block;
}

inline void restore (brovik::BrovikPaxProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), (int) block.getSize());
}

inline float parameter (brovik::BrovikPaxProcessor& p, const juce::String& id)
{
    return p.apvts.getRawParameterValue (id)->load();
}
} // namespace paxtest
