/*
 * Resolves table rows to parameter pointers once; each read then lets every kept row apply its
 * value to fresh default settings.
 */
#include "plugin/EngineSettings.h"

namespace pids
{
EngineSettings::EngineSettings (const juce::AudioProcessorValueTreeState& apvts)
{
    for (const auto& row : table())
        if (row.apply != nullptr)
            sources.push_back ({ &row, apvts.getRawParameterValue (row.id) });
    liveValue = apvts.getRawParameterValue (pids::live);
}

pax::Params EngineSettings::read() const noexcept
{
    pax::Params p;
    for (const auto& s : sources)
    {
        const float value = s.value != nullptr ? s.value->load (std::memory_order_relaxed) : s.row->defaultValue;
        // With 100 units per engine unit, a value of 50 is applied as 0.5.
        s.row->apply (p, value / s.row->unitsPerEngineUnit);
    }
    return p;
}

bool EngineSettings::live() const noexcept
{
    // Without the parameter, the live path counts as on.
    return liveValue == nullptr || liveValue->load (std::memory_order_relaxed) >= 0.5f;
}
} // namespace pids
