#pragma once
// A mono signal played through a fresh engine the way a host would, with the engine's latency
// taken off, so that output sample i answers input sample i. Plain C++, no JUCE.

#include "pax/Engine.h"

#include <vector>

namespace paxtest
{
// The input followed by latency samples of silence, processed in blocks of block samples with
// the same settings throughout; returns as many samples as the input has.
std::vector<float> renderAligned (const std::vector<float>& input, double sampleRate, const pax::Params& p,
                                  int block = 512);
} // namespace paxtest
