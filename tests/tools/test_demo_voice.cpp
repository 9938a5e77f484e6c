// pax-demo-voice run as a real process: the phrase it writes is material for listening tests,
// so it must hold no clicks of its own (a sound that starts or stops at once, or a broadband
// burst), or they would be taken for the engine's.
#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
std::vector<float> writeDemoVoice (const juce::File& file, double& rate)
{
    juce::ChildProcess process;
    if (!process.start (juce::StringArray{ PAX_DEMO_VOICE_PATH, file.getFullPathName() }))
        return {};
    process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    if (process.getExitCode() != 0)
        return {};
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return {};
    rate = reader->sampleRate;
    juce::AudioBuffer<float> audio (1, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, false);
    return { audio.getReadPointer (0), audio.getReadPointer (0) + audio.getNumSamples() };
}

// RMS of consecutive windows of n samples (of x, or of its second difference), with a floor
// below the file's 24-bit resolution so that silence compares as a finite level.
std::vector<double> windowLevels (const std::vector<float>& x, int n, bool secondDifference)
{
    std::vector<double> r;
    for (size_t at = 2; at + (size_t) n <= x.size(); at += (size_t) n)
    {
        double sum = 0.0;
        for (size_t i = at; i < at + (size_t) n; ++i)
        {
            const double v = secondDifference ? (double) x[i] - 2.0 * x[i - 1] + x[i - 2] : (double) x[i];
            sum += v * v;
        }
        r.push_back (std::max (1e-7, std::sqrt (sum / n)));
    }
    return r;
}
} // namespace

TEST (DemoVoice, StartsAndEndsEverySoundWithoutAClick)
{
    const auto dir = juce::File::createTempFile ("pax-demo-voice-test");
    dir.createDirectory();
    double rate = 0.0;
    const auto x = writeDemoVoice (dir.getChildFile ("voice.wav"), rate);
    dir.deleteRecursively();
    ASSERT_GT (x.size(), (size_t) (5.0 * rate));

    // Where the 5 ms before (or after) a 1 ms window are quiet next to the 10 ms after (or
    // before) it, the window's share of that level tells how abruptly the sound sets in (or
    // stops): a cut reaches about 1, a 5 ms raised cosine about 0.03, the phrases' 30 ms attack
    // and 50 ms release under 0.3.
    const auto level = windowLevels (x, (int) (0.001 * rate), false);
    const int w = (int) level.size();
    double worstEdge = 0.0, worstEdgeAt = 0.0;
    for (int i = 1; i + 1 < w; ++i)
    {
        const auto peak = [&] (int from, int to)
        { return *std::max_element (level.begin() + std::max (0, from), level.begin() + std::min (w, to)); };
        const double ahead = peak (i, i + 10), behind = peak (i - 9, i + 1);
        double edge = 0.0;
        if (peak (i - 5, i) < 0.1 * ahead)
            edge = level[(size_t) i] / ahead;
        if (peak (i + 1, i + 6) < 0.1 * behind)
            edge = std::max (edge, level[(size_t) i] / behind);
        if (edge > worstEdge)
        {
            worstEdge = edge;
            worstEdgeAt = i * 0.001;
        }
    }

    // A click's energy is broadband; the voice's own falls 12 dB an octave. The second
    // difference in a 1 ms window, against the median of the 20 ms around it.
    const auto high = windowLevels (x, (int) (0.001 * rate), true);
    double worstBurst = 0.0, worstBurstAt = 0.0;
    for (int i = 0; i < (int) high.size(); ++i)
    {
        std::vector<double> around;
        for (int j = std::max (0, i - 10); j < std::min ((int) high.size(), i + 11); ++j)
            if (std::abs (j - i) > 1)
                around.push_back (high[(size_t) j]);
        std::nth_element (around.begin(), around.begin() + (long) around.size() / 2, around.end());
        const double ratio = high[(size_t) i] / around[around.size() / 2];
        if (ratio > worstBurst)
        {
            worstBurst = ratio;
            worstBurstAt = i * 0.001;
        }
    }
    std::printf ("most abrupt edge %.3f at %.3f s; strongest burst %.1fx its surroundings at %.3f s\n", worstEdge,
                 worstEdgeAt, worstBurst, worstBurstAt);
    EXPECT_LT (worstEdge, 0.5);
    EXPECT_LT (worstBurst, 4.0);
}
