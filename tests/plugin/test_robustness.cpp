// What a careless or broken host may hand the processor, beyond the real-time tests: the plug-in
// neither crashes nor stops working.
#include "RecorderInspector.h"

#include "plugin/Processor.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

namespace
{
// A sample rate no device has (a corrupt session, an uninitialised host field) used to overflow
// the capture buffer's size and crash inside prepareToPlay.
TEST (HostAbuse, AbsurdSampleRatesNeitherCrashNorOverflowTheCaptureBuffers)
{
    for (const double rate : { 384000.0, 1.0e8, DBL_MAX })
    {
        SCOPED_TRACE (rate);
        brovik::BrovikPaxProcessor p;
        p.prepareToPlay (rate, 512);
        using Recorder = brovik::CaptureRecorder;
        for (size_t s = 0; s < 2; ++s)
        {
            const auto& slot = Recorder::Inspector::buffer (p.recorder, s);
            EXPECT_GT (slot.getNumSamples(), 0);
            EXPECT_LE (slot.getNumSamples(), (int) std::ceil (Recorder::kMaxSeconds * Recorder::kMaxRate));
        }
        EXPECT_GT (p.getLatencySamples(), 0);
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        p.recorder.pressKey();
        for (int b = 0; b < 8; ++b)
        {
            for (int i = 0; i < 512; ++i)
                buffer.setSample (0, i, 0.5f * std::sin ((float) i * 0.1f));
            buffer.copyFrom (1, 0, buffer, 0, 0, 512);
            p.processBlock (buffer, midi);
            EXPECT_TRUE (std::isfinite (buffer.getMagnitude (0, 512)));
        }
    }
}
} // namespace
