#include "pax/Engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pax
{

const char* scaleName (int i)
{
    static const char* const names[8] = { "CHROMATIC", "MAJOR", "MINOR", "HARM. MINOR",
                                          "MAJ. PENTA", "MIN. PENTA", "BLUES", "DORIAN" };
    return names[std::clamp (i, 0, 7)];
}

Engine::Engine() = default;

Engine::~Engine()
{
    delete[] dryLeftRing;
    delete[] dryRightRing;
}

void Engine::prepare (double rate, int)
{
    if (! std::isfinite (rate) || rate <= 0.0)
        rate = 48000.0;
    rate = std::clamp (rate, 8000.0, 768000.0);
    sampleRate = rate;

    const double b = rate / std::max (1L, std::lround (rate / 12000.0) < 2 ? 1L : std::lround (rate / 12000.0));
    const int decimation = std::lround (rate / 12000.0) < 2 ? 1 : (int) std::lround (rate / 12000.0);
    const int detectWindow = 2 * (int) std::ceil (b / 75.0) + 44;
    const double P = rate / 75.0;
    latency = (int32_t) std::ceil (3.0 * P + 0.5 * detectWindow * decimation + 0.62 * P) + 64;

    int64_t size = 1;
    while ((double) size < 4.0 * rate)
        size *= 2;
    delete[] dryLeftRing;
    delete[] dryRightRing;
    ringSize = size;
    ringMask = size - 1;
    dryLeftRing = new float[(size_t) size]();
    dryRightRing = new float[(size_t) size]();
    writePos = 0;
    pitchValid = false;
    detectedNote = 0.0f;
    targetNote = 0.0f;
    prepared = true;
}

void Engine::process (float* left, float* right, int n, const Params&, const MidiEvent*, int)
{
    if (n < 1 || ! prepared || left == nullptr)
        return;
    for (int i = 0; i < n; ++i)
    {
        const int64_t w = writePos & ringMask;
        dryLeftRing[w] = left[i];
        dryRightRing[w] = right != nullptr ? right[i] : left[i];
        const int64_t r = (writePos - latency) & ringMask;
        left[i] = dryLeftRing[r];
        if (right != nullptr)
            right[i] = dryRightRing[r];
        ++writePos;
    }
}

void Engine::fft (float*, float*, int, bool) {}

} // namespace pax
