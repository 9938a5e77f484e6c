/*
 * Cuts a block of any length into pieces of at most kPieceLength samples and takes them one after
 * another through event handling, analysis, synthesis and output. The stages are set up from one
 * set of sizes derived from the sample rate, so prepare() has to come before process(), which
 * otherwise returns at once. After the last piece the pitch found is copied into shown.
 */
#include "pax/Engine.h"

#include "Analysis.h"
#include "DenormalGuard.h"
#include "Fft.h"
#include "OutputStage.h"
#include "Resynthesis.h"
#include "SafeParams.h"
#include "Sizes.h"
#include "TargetPitch.h"

#include <algorithm>
#include <cmath>

namespace pax
{
Engine::Engine()
    : sizes (std::make_unique<detail::Sizes>()), transform (std::make_unique<detail::Fft>()),
      target (std::make_unique<detail::TargetPitch>()), analysis (std::make_unique<detail::Analysis>()),
      synthesis (std::make_unique<detail::Resynthesis>()), output (std::make_unique<detail::OutputStage>())
{
}

Engine::~Engine() = default;

void Engine::prepare (double rate, int)
{
    *sizes = detail::deriveSizes (rate);
    sampleRate = sizes->sampleRate;
    latencySamples = sizes->latency;

    target->prepare (sampleRate);
    analysis->prepare (*sizes);
    // The tables depend on the length alone, so a new rate that gives the same FFT size keeps them
    // too.
    if (transform->maxSize() != sizes->fftSize)
        transform->prepare (sizes->fftSize);
    synthesis->prepare (*sizes);
    output->prepare (sampleRate);

    shown = {};
    prepared = true;
}

void Engine::reset()
{
    // The same rate gives the same sizes: every stage clears its buffers in place and the FFT
    // keeps its tables, so nothing is allocated.
    if (prepared)
        prepare (sampleRate, 0);
}

void Engine::process (float* left, float* right, int n, const Params& params, const MidiEvent* events, int eventCount)
{
    if (n < 1 || !prepared || left == nullptr)
        return;

    const detail::DenormalGuard noDenormals;
    const Params p = detail::sanitised (params);
    const bool neutral = detail::isNeutral (p);
    const int count = events != nullptr && eventCount > 0 ? eventCount : 0;
    int cursor = 0;
    for (int start = 0; start < n; start += kPieceLength)
    {
        const int len = std::min (kPieceLength, n - start);
        const bool last = start + len >= n;
        const int first = cursor;
        // Relies on events sorted by offset. One at exactly start + len waits for the next piece,
        // while the last piece takes whatever is left, so an offset at or past n is still
        // delivered.
        while (cursor < count && (last || events[cursor].offset < start + len))
            ++cursor;
        processPiece (left + start, right != nullptr ? right + start : nullptr, len, start, p, neutral,
                      count > 0 ? events + first : nullptr, cursor - first);
    }

    shown.pitchValid = target->pitchValid;
    shown.detectedNote = target->detectedNote;
    shown.targetNote = target->targetNote;
}

void Engine::processPiece (float* left, float* right, int n, int start, const Params& p, bool neutral,
                           const MidiEvent* events, int eventCount)
{
    // Read before push() moves it on: events and output both place this piece by the position of
    // its first sample.
    const int64_t p0 = analysis->writePos();

    target->handleEvents (events, eventCount, n, p0, start);

    analysis->push (left, right, n);
    analysis->placeMarks();

    synthesis->run (*analysis, *target, *transform, p);
    synthesis->trim (*analysis, *target);

    detail::OutputStage::Rings rings;
    rings.voiced = synthesis->voicedRing();
    rings.unvoiced = synthesis->unvoicedRing();
    rings.voice = synthesis->voiceRing();
    rings.dryLeft = analysis->dryLeftRing();
    rings.dryRight = analysis->dryRightRing();
    // One mask serves the five rings, so the synthesis rings must be as long as the analysis ones.
    rings.mask = analysis->ringMask();
    output->process (rings, p0, latencySamples, left, right, n, p, neutral);
}

void Engine::fft (float* re, float* im, int n, bool inverse)
{
    if (prepared)
        transform->transform (re, im, n, inverse);
}
} // namespace pax
