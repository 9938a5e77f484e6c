#pragma once
// Brovik Pax as a host sees it: the built VST3 loaded through JUCE's hosting classes and
// driven through its parameters, so that the plug-in wrapper's cost shows beside the engine's.
// Message thread only (plug-in loading and parameter changes need it).

#include "Shifters.h"

#include <memory>
#include <string>

namespace race
{
// Null (with the reason in error) when the bundle cannot be loaded.
std::unique_ptr<Shifter> makeHostedPax (const std::string& bundlePath, std::string& error);
} // namespace race
