#pragma once
// The engine's settings read from the host parameters through pointers to their values, found
// once by ID when built, so that reading them takes no look-up.
//
// Threads and real-time safety:
//   constructor   the message thread, after the parameters exist (allocates)
//   read, live    any thread, the audio thread included; real-time safe (relaxed atomic loads,
//                 no allocation, no lock)

#include "plugin/Parameters.h"

#include <atomic>
#include <vector>

namespace pids
{
class EngineSettings
{
public:
    explicit EngineSettings (const juce::AudioProcessorValueTreeState& apvts);

    // Every engine setting from the parameter of its row, in engine units.
    pax::Params read() const noexcept;
    // Whether the live path processes (the "live" parameter).
    bool live() const noexcept;

private:
    struct Source
    {
        const ParameterRow* row;
        const std::atomic<float>* value; // null: the layout lacks it, and its default is used
    };
    std::vector<Source> sources;
    const std::atomic<float>* liveValue = nullptr;
};
} // namespace pids
