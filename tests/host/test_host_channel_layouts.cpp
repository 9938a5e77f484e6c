// The built VST3 called as Ardour calls it on a mono track: the input bus set to mono, then every
// process call with the two channels of the default stereo arrangement. Driven through the
// plug-in's own VST3 interfaces (the component JUCE's hosting classes load), since JUCE's host
// always passes the channels of the arrangement it set.
#include "HostedLoader.h"

#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>
#undef JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using namespace Steinberg;

double rms (const std::vector<float>& x, size_t from)
{
    double sum = 0.0;
    for (size_t i = from; i < x.size(); ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (sum / (double) (x.size() - from));
}

struct Played
{
    tresult arrangement = kResultFalse;
    std::vector<float> left, right;
};

// Sets `in` -> stereo out, then plays one second of a 220 Hz tone at 0.3 through process() calls
// that carry `hostInputs` input channels: the tone in the first, `second` in the others.
Played playWithHostChannels (juce::AudioPluginInstance& plugin, Vst::SpeakerArrangement in, int hostInputs,
                             float second)
{
    Played result;
    struct : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { found = client.getIComponentPtr(); }
        void* found = nullptr;
    } visitor;
    plugin.getExtensions (visitor);
    auto* component = static_cast<Vst::IComponent*> (visitor.found);
    FUnknownPtr<Vst::IAudioProcessor> processor (component);
    if (component == nullptr || processor == nullptr)
        return result;

    Vst::SpeakerArrangement out = Vst::SpeakerArr::kStereo;
    result.arrangement = processor->setBusArrangements (&in, 1, &out, 1);

    constexpr int block = 512;
    constexpr double rate = 48000.0;
    Vst::ProcessSetup setup{ Vst::kRealtime, Vst::kSample32, block, rate };
    processor->setupProcessing (setup);
    component->activateBus (Vst::kAudio, Vst::kInput, 0, true);
    component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);
    component->setActive (true);
    processor->setProcessing (true);

    std::vector<std::vector<float>> inputs ((size_t) hostInputs, std::vector<float> (block)),
        outputs (2, std::vector<float> (block));
    std::vector<float*> inPtr, outPtr;
    for (auto& c : inputs)
        inPtr.push_back (c.data());
    for (auto& c : outputs)
        outPtr.push_back (c.data());

    Vst::AudioBusBuffers inBus{}, outBus{};
    inBus.numChannels = hostInputs;
    inBus.channelBuffers32 = inPtr.data();
    outBus.numChannels = 2;
    outBus.channelBuffers32 = outPtr.data();

    Vst::ProcessData data{};
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = block;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &inBus;
    data.outputs = &outBus;

    int64 t = 0;
    for (int b = 0; b < (int) rate / block; ++b)
    {
        for (int i = 0; i < block; ++i, ++t)
        {
            inputs[0][(size_t) i] = 0.3f * (float) std::sin (2.0 * M_PI * 220.0 * (double) t / rate);
            for (size_t c = 1; c < inputs.size(); ++c)
                inputs[c][(size_t) i] = second;
        }
        for (auto& c : outputs)
            std::fill (c.begin(), c.end(), 0.5f); // stale host memory
        processor->process (data);
        result.left.insert (result.left.end(), outputs[0].begin(), outputs[0].end());
        result.right.insert (result.right.end(), outputs[1].begin(), outputs[1].end());
    }

    processor->setProcessing (false);
    component->setActive (false);
    return result;
}

class HostChannelLayouts : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
};

// A mono bus given the stereo pair (Ardour's mono track): the tone plays on both outputs at its own
// level (neutral settings: the dry voice after the latency and the neutral fade). JUCE 7.0.5's
// wrapper handed the plug-in a blank buffer instead: silence.
TEST_F (HostChannelLayouts, MonoBusGivenTwoChannelsPlaysTheFirstOnBothOutputs)
{
    struct Case
    {
        const char* what;
        Vst::SpeakerArrangement in;
        int hostInputs;
        float second;
    };
    const Case cases[] = {
        { "mono bus, second channel silent", Vst::SpeakerArr::kMono, 2, 0.0f },
        { "mono bus, second channel carrying a level", Vst::SpeakerArr::kMono, 2, 0.2f },
        { "mono bus, one channel", Vst::SpeakerArr::kMono, 1, 0.0f },
    };
    const double toneRms = 0.3 / std::sqrt (2.0);
    for (const auto& c : cases)
    {
        auto loaded = paxhost::load ("VST3", 48000.0, 512);
        ASSERT_NE (loaded.instance, nullptr) << loaded.error;
        const auto played = playWithHostChannels (*loaded.instance, c.in, c.hostInputs, c.second);
        ASSERT_EQ (played.arrangement, kResultTrue) << c.what;
        ASSERT_FALSE (played.left.empty()) << c.what;
        const size_t from = played.left.size() / 2; // well after the 65 ms latency and the fade
        EXPECT_NEAR (20.0 * std::log10 (rms (played.left, from) / toneRms), 0.0, 0.1) << c.what;
        EXPECT_NEAR (20.0 * std::log10 (rms (played.right, from) / toneRms), 0.0, 0.1) << c.what;
        for (size_t i = from; i < played.left.size(); ++i)
            ASSERT_EQ (played.left[i], played.right[i]) << c.what << " at " << i;
    }
}

// The stereo arrangement keeps working, and a host giving fewer channels than it set still gets
// silence rather than a read past its buffers.
TEST_F (HostChannelLayouts, StereoBusPlaysAndTooFewChannelsGiveSilence)
{
    {
        auto loaded = paxhost::load ("VST3", 48000.0, 512);
        ASSERT_NE (loaded.instance, nullptr) << loaded.error;
        const auto played = playWithHostChannels (*loaded.instance, Vst::SpeakerArr::kStereo, 2, 0.2f);
        ASSERT_EQ (played.arrangement, kResultTrue);
        const size_t from = played.left.size() / 2;
        EXPECT_NEAR (20.0 * std::log10 (rms (played.left, from) / (0.3 / std::sqrt (2.0))), 0.0, 0.1);
        EXPECT_NEAR (20.0 * std::log10 (rms (played.right, from) / 0.2), 0.0, 0.1);
    }
    {
        auto loaded = paxhost::load ("VST3", 48000.0, 512);
        ASSERT_NE (loaded.instance, nullptr) << loaded.error;
        const auto played = playWithHostChannels (*loaded.instance, Vst::SpeakerArr::kStereo, 1, 0.0f);
        ASSERT_EQ (played.arrangement, kResultTrue);
        EXPECT_EQ (rms (played.left, 0), 0.0);
        EXPECT_EQ (rms (played.right, 0), 0.0);
    }
}
} // namespace
