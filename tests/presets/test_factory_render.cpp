// Every factory preset through the real processor: a generated voice comes out finite, under
// the limiter's ceiling and at a level in a sane band around the input's.
#include "Signals.h"
#include "pax/OutputCeiling.h"
#include "plugin/Processor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
// The limit comes from the engine's own header, so the test follows any change to the ceiling.
constexpr float kCeiling = pax::kOutputCeiling;

// Sums in double, and dividing by at least 1 makes an empty range give 0 instead of dividing by
// zero.
double rms (const float* x, int n)
{
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (sum / std::max (1, n));
}

class FactoryRender : public ::testing::TestWithParam<int>
{
};
} // namespace

TEST_P (FactoryRender, RendersFiniteUnderTheCeilingAtASaneLevel)
{
    brovik::BrovikPaxProcessor processor;
    ASSERT_TRUE (processor.presets.folder().isAChildOf (juce::File ("~")));
    processor.prepareToPlay (kRate, kBlock);
    processor.presets.load (GetParam());
    const auto name = processor.presets.currentName();
    SCOPED_TRACE (name);
    // Stops here if the load did not take, since the levels below would then describe another
    // preset.
    ASSERT_EQ (processor.presets.currentIndex(), GetParam());

    const int total = (int) (2.0 * kRate);
    const auto voice = paxtest::bandPassVowel (total, kRate);
    std::vector<float> outL ((size_t) total), outR ((size_t) total);

    juce::AudioBuffer<float> buffer (2, kBlock);
    for (int start = 0; start < total; start += kBlock)
    {
        // 96000 samples make 187 full blocks and a last one of 256, so each preset also meets a
        // block shorter than the prepared size.
        const int n = std::min (kBlock, total - start);
        buffer.setSize (2, n, false, false, true);
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, voice.data() + start, n);
        juce::MidiBuffer midi;
        // The note starts at sample 0 of the first block and is never released, so it is held for
        // the whole render.
        if (start == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 57, (juce::uint8) 100), 0); // for the MIDI presets
        processor.processBlock (buffer, midi);
        std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + n, outL.begin() + start);
        std::copy (buffer.getReadPointer (1), buffer.getReadPointer (1) + n, outR.begin() + start);
    }

    float peak = 0.0f;
    bool finite = true;
    for (int i = 0; i < total; ++i)
    {
        // Checked apart from the peak because a NaN compares false in std::max and would leave the
        // peak looking normal.
        finite = finite && std::isfinite (outL[(size_t) i]) && std::isfinite (outR[(size_t) i]);
        peak = std::max ({ peak, std::abs (outL[(size_t) i]), std::abs (outR[(size_t) i]) });
    }
    EXPECT_TRUE (finite);
    EXPECT_LE (peak, kCeiling);

    // Measured after the latency and the start-up of the analysis.
    const int from = (int) (0.5 * kRate);
    const int n = total - from;
    const double in = rms (voice.data() + from, n);
    // Averages the power of both channels, so a preset sounding in one channel alone reads about 3
    // dB lower.
    const double out =
        std::sqrt (0.5 * (std::pow (rms (outL.data() + from, n), 2) + std::pow (rms (outR.data() + from, n), 2)));
    // The floor of 1e-9 gives silence a large negative level instead of the logarithm of zero, and
    // it then fails the lower bound.
    const double db = 20.0 * std::log10 (std::max (out, 1e-9) / in);
    EXPECT_GT (db, -30.0);
    EXPECT_LT (db, 12.0);
}

// The range excludes its end: indices 0 to 47 are the factory presets, and user presets follow
// from 48.
INSTANTIATE_TEST_SUITE_P (EveryFactoryPreset, FactoryRender, ::testing::Range (0, 48));
