// Loads the built VST3 and LV2 bundles the way a host does and checks what a host sees.
#include "HostedLoader.h"
#include "MessageLoop.h"
#include "TemporaryHome.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using paxhost::load;
using paxhost::paramNamed;

// Processes silence with one impulse and returns where the impulse comes out on channel 0.
int impulseDelay (juce::AudioPluginInstance& p, int block)
{
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    // For 512-sample blocks this covers 18432 samples, well past the largest latency expected
    // here, 3109.
    for (int pos = 0; pos < 20 * block + 8192; pos += block)
    {
        buffer.clear();
        // Two silent blocks go first, so the impulse enters at 2 * block + 5, which is sample 1029
        // for blocks of 512.
        if (pos == 2 * block)
        {
            buffer.setSample (0, 5, 0.5f);
            buffer.setSample (1, 5, 0.5f);
        }
        p.processBlock (buffer, midi);
        // Only a sample within 1e-4 of 0.5 counts, so the impulse must return at its original
        // level; otherwise the result is -1. With a latency of 3109 it is found at pos 4096, i 42:
        // 4138 - 1029 = 3109.
        for (int i = 0; i < block; ++i)
            if (std::abs (buffer.getSample (0, i) - 0.5f) < 1e-4f)
                return pos + i - (2 * block + 5);
    }
    return -1;
}

class HostedPlugin : public ::testing::TestWithParam<const char*>
{
protected:
    // As a fixture member it outlives the plug-in instance, which is a local of the test body and
    // needs JUCE's message thread.
    juce::ScopedJuceInitialiser_GUI juce;
};

TEST_P (HostedPlugin, ShowsSeventeenParametersWithTheirDefaults)
{
    auto loaded = load (GetParam(), 48000.0, 512);
    ASSERT_NE (loaded.instance, nullptr) << loaded.error;
    auto& p = *loaded.instance;
    EXPECT_EQ (p.getName(), juce::String ("Brovik Pax Free"));

    struct Expected
    {
        const char* name;
        const char* text;
        float normalised;
    };
    // The order matters, because the VST3 run compares these rows with the parameters by index.
    const Expected expected[] = {
        { "Mode", "TRANSPOSE", 0.0f },    { "Pitch", "0 st", 0.5f },
        { "Fine", "0 ct", 0.5f },         { "Formant", "0 st", 0.5f },
        { "Link Formant", "Off", 0.0f },  { "Key", "C", 0.0f },
        { "Scale", "CHROMATIC", 0.0f },   { "Robot Note", "C3", 0.4f },
        { "Retune Speed", "HARD", 0.0f }, { "Glide", "45 ms", 0.15f },
        { "Mix", "100%", 1.0f },          { "Drive", "0%", 0.0f },
        { "Tone", "FLAT", 0.5f },         { "Double", "Off", 0.0f },
        { "Width", "80%", 0.8f },         { "Output", "0.0 dB", 2.0f / 3.0f },
        { "Live", "On", 1.0f },
    };
    // A bypass parameter is reported separately by the instance, so it is left out of the count
    // and does not shift the indices.
    juce::Array<juce::AudioProcessorParameter*> params;
    for (auto* param : p.getParameters())
        if (param != p.getBypassParameter())
            params.add (param);
    ASSERT_EQ (params.size(), 17);

    // A VST3 host lists the parameters in the plug-in's order and asks it for the texts; JUCE's
    // LV2 host sorts them by URI and formats values itself, so there only names and values count.
    const bool vst3 = juce::String (GetParam()) == "VST3";
    for (int i = 0; i < 17; ++i)
    {
        // Lookup by index also checks the order for VST3, while LV2 is matched by name alone.
        auto* param = vst3 ? params[i] : paramNamed (p, expected[i].name);
        ASSERT_NE (param, nullptr) << expected[i].name;
        EXPECT_EQ (param->getName (64), juce::String (expected[i].name));
        EXPECT_NEAR (param->getValue(), expected[i].normalised, 1e-4f) << expected[i].name;
        if (vst3)
            EXPECT_EQ (param->getText (param->getValue(), 64), juce::String (expected[i].text)) << expected[i].name;
    }
}

TEST_P (HostedPlugin, ReportsTheLatencyOfTheRateAndDelaysByIt)
{
    // Both latencies come to about 65 ms: 3109 / 48000 and 2869 / 44100. Each rate gets a new
    // instance.
    for (const auto& [rate, latency] : { std::pair{ 48000.0, 3109 }, std::pair{ 44100.0, 2869 } })
    {
        auto loaded = load (GetParam(), rate, 512);
        ASSERT_NE (loaded.instance, nullptr) << loaded.error;
        auto& p = *loaded.instance;
        p.setPlayConfigDetails (2, 2, rate, 512);
        p.prepareToPlay (rate, 512);
        auto* live = paramNamed (p, "Live");
        ASSERT_NE (live, nullptr);
        // Live is on by default, and the expected latencies are those with it off.
        live->setValueNotifyingHost (0.0f);
        // Some hosts only pass latency and parameters across with the first block.
        juce::AudioBuffer<float> warm (2, 512);
        juce::MidiBuffer midi;
        warm.clear();
        p.processBlock (warm, midi);
        // VST3 plug-ins announce a new latency through the host's message thread.
        EXPECT_TRUE (paxtest::messagesUntil ([&] { return p.getLatencySamples() == latency; })) << rate;
        // Repeats the condition after the wait, so that a failure prints the latency actually
        // reported.
        EXPECT_EQ (p.getLatencySamples(), latency) << rate;
        // Processing restarts after the latency change, so the delay is measured in a new run and
        // not in the one that changed it.
        p.releaseResources();
        p.prepareToPlay (rate, 512);
        EXPECT_EQ (impulseDelay (p, 512), latency) << rate;
        p.releaseResources();
    }
}

TEST_P (HostedPlugin, StateRestoresTheParameters)
{
    auto loaded = load (GetParam(), 48000.0, 512);
    ASSERT_NE (loaded.instance, nullptr) << loaded.error;
    auto& p = *loaded.instance;
    p.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    auto block = [&]
    {
        buffer.clear();
        p.processBlock (buffer, midi);
    };

    auto* pitch = paramNamed (p, "Pitch");
    auto* mode = paramNamed (p, "Mode");
    ASSERT_TRUE (pitch != nullptr && mode != nullptr);
    // Pitch spans 24 semitones with 0 in the middle, so +5 is (5 + 12) / 24 and -3 is (-3 + 12) /
    // 24.
    const float pitchPlus5 = 17.0f / 24.0f, pitchMinus3 = 9.0f / 24.0f;
    // Four modes share the 0 to 1 range in steps of a third, so index 2 is 2/3 and index 3 is 1.
    const float robot = 2.0f / 3.0f, midiMode = 1.0f;
    pitch->setValueNotifyingHost (pitchPlus5);
    mode->setValueNotifyingHost (robot);
    // Runs a block before saving, so the changed parameters can reach the plug-in with it.
    block();
    ASSERT_NEAR (pitch->getValue(), pitchPlus5, 1e-4f);

    juce::MemoryBlock state;
    p.getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    // Both values move away from the saved ones; otherwise a restore that did nothing would pass.
    pitch->setValueNotifyingHost (pitchMinus3);
    mode->setValueNotifyingHost (midiMode);
    block();
    EXPECT_NEAR (pitch->getValue(), pitchMinus3, 1e-4f);

    p.setStateInformation (state.getData(), (int) state.getSize());
    block();
    // The restored values may reach the host's parameters through the message thread, so the test
    // waits for both before comparing them.
    EXPECT_TRUE (paxtest::messagesUntil (
        [&] {
            return std::abs (pitch->getValue() - pitchPlus5) <= 1e-4f && std::abs (mode->getValue() - robot) <= 1e-4f;
        }));
    EXPECT_NEAR (pitch->getValue(), pitchPlus5, 1e-4f);
    EXPECT_NEAR (mode->getValue(), robot, 1e-4f);
    p.releaseResources();
}

// Each of the three tests runs once per format, and the string is also the format name passed to
// load.
INSTANTIATE_TEST_SUITE_P (Formats, HostedPlugin, ::testing::Values ("VST3", "LV2"));
} // namespace

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    // Created before the tests run, so it is in place when the first load builds the format
    // manager, and it lasts until the last test has ended.
    const paxtest::TemporaryHome home;
    return RUN_ALL_TESTS();
}
