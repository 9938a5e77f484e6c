/*
 * Renders in place: one buffer holds the input plus a silent tail, is overwritten block by block,
 * and loses its first latency samples on return.
 */
#include "EngineRender.h"

#include <algorithm>

namespace paxtest
{
std::vector<float> renderAligned (const std::vector<float>& input, double sampleRate, const pax::Params& p, int block)
{
    pax::Engine engine;
    engine.prepare (sampleRate, block);
    std::vector<float> l (input.size() + (size_t) engine.latency(), 0.0f);
    std::copy (input.begin(), input.end(), l.begin());
    // The last block may be shorter.
    for (size_t at = 0; at < l.size(); at += (size_t) block)
        engine.process (l.data() + at, nullptr, (int) std::min ((size_t) block, l.size() - at), p, nullptr, 0);
    return { l.begin() + engine.latency(), l.end() };
}
} // namespace paxtest
