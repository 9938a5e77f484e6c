#pragma once
// The contestants behind one interface: Brovik Pax through pax::Engine, Rubber Band (R2 or
// R3, optionally preserving formants) and SoundTouch. Each processes a mono stream in
// 512-sample blocks; a stream starts fresh with start().

#include "Cases.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace race
{
constexpr int kBlock = 512;

class Shifter
{
public:
    virtual ~Shifter() = default;
    virtual std::string name() const = 0;
    // Whether the contestant can do the case at all (a formant-only shift needs formant control).
    virtual bool can (const Case& c) const = 0;
    // A fresh stream with the job's settings. Not timed.
    virtual void start (const Job& job) = 0;
    // One block of input starting at input sample pos; whatever output is ready is appended.
    virtual void process (const float* in, int n, int64_t pos, std::vector<float>& out) = 0;
    // Delay the contestant itself reports, in samples.
    virtual double reportedLatency() const = 0;
    // For the developers of a contestant whose own pitch track can be read: keep it from the
    // next start() on (untimed runs only), and tell it at an input sample ("" when none is kept).
    virtual void keepTrack() {}
    virtual std::string trackAt (double) const { return ""; }
};

std::unique_ptr<Shifter> makePax();
// finer: R3 (else R2); formants: OptionFormantPreserved.
std::unique_ptr<Shifter> makeRubberBand (bool finer, bool formants);
std::unique_ptr<Shifter> makeSoundTouch();
// Not a contestant: the voice synthesised again as a perfect shifter would return it (the
// melody moved for the plain and formant shifts, sung at the expected pitch contour in the
// other modes), to show what the measurements give for a perfect answer.
std::unique_ptr<Shifter> makeIdeal();
constexpr const char* kIdealName = "ideal (resynthesised)";
// Not a contestant either: for a recorded voice, whose true output is not known, the expected
// pitch contour sung exactly at the input's loudness: what the pitch measures give for an
// output whose pitch is right on every sample.
std::unique_ptr<Shifter> makeContourIdeal();
constexpr const char* kContourIdealName = "ideal (contour)";

// The pitch ratio a peer is driven with for the block at pos (the expected ratio at its centre).
float blockRatio (const Job& job, int64_t pos, int n);
} // namespace race
