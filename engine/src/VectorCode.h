#pragma once
// The one switch of the engine's vector code. Every loop that has an AVX2 version beside a
// plain one (the FFT, the formant warp's loops over bins, the analysis sums) asks vectorCode()
// which to run. It is on where the processor has AVX2 and FMA, unless turned off; the tests
// and the benchmarks turn it off to run the plain code on any machine. Real-time safe; the
// switch is process-wide and may be set from any thread, but a change takes effect per call,
// so an engine should not be processing while it is flipped.

namespace pax::detail
{
bool vectorCode();

// on = false runs the plain code everywhere; on = true the vector code where the processor
// has it. Returns the previous setting.
bool allowVectorCode (bool on);

// Whether this processor can run the vector code at all.
bool processorHasVectorCode();

// Sets the switch for its lifetime and puts the previous setting back after (tests, benchmarks).
class VectorCodeScope
{
public:
    explicit VectorCodeScope (bool on) : previous (allowVectorCode (on)) {}
    ~VectorCodeScope() { allowVectorCode (previous); }
    VectorCodeScope (const VectorCodeScope&) = delete;
    VectorCodeScope& operator= (const VectorCodeScope&) = delete;

private:
    bool previous;
};
} // namespace pax::detail
