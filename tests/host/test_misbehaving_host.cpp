// What careless hosts and damaged sessions do to the built plug-ins, through JUCE's own hosting
// classes: blocks longer than announced, a VST3 state whose framework trailer is damaged, and the
// allocations of a whole process call, counted as a plug-in validator counts them (operator new
// and malloc replaced in this program, so the plug-in's allocations are seen too).
#include "AllocationCounter.h"
#include "HostedLoader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
using paxhost::load;
using paxhost::paramNamed;

void pumpMessages (int ms = 30) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

void prepare (juce::AudioPluginInstance& p, double rate, int block)
{
    p.setPlayConfigDetails (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels(), rate, block);
    p.prepareToPlay (rate, block);
}

// A host transport that plays from a fixed start at 120 bpm; the host advances it per block.
class Transport : public juce::AudioPlayHead
{
public:
    juce::int64 position = 96000;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (true);
        info.setBpm (120.0);
        info.setTimeSignature (TimeSignature{ 4, 4 });
        info.setTimeInSamples (position);
        info.setPpqPosition ((double) position / 24000.0);
        return info;
    }
};

// The same noise, with a note in the middle, for any split into blocks.
juce::AudioBuffer<float> testSignal (int length)
{
    juce::AudioBuffer<float> signal (2, length);
    juce::Random random (5);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            signal.setSample (c, i, 0.3f * std::sin (0.03f * (float) i) + 0.05f * (random.nextFloat() - 0.5f));
    return signal;
}
constexpr int kNoteAt = 1000;

// Plays `signal` through p in blocks of `block` samples, with the transport moving along and a
// note-on at kNoteAt; returns what came out.
juce::AudioBuffer<float> play (juce::AudioPluginInstance& p, const juce::AudioBuffer<float>& signal, int block)
{
    Transport transport;
    p.setPlayHead (&transport);
    juce::AudioBuffer<float> out (2, signal.getNumSamples());
    for (int start = 0; start < signal.getNumSamples(); start += block)
    {
        const int n = std::min (block, signal.getNumSamples() - start);
        juce::AudioBuffer<float> buffer (2, n);
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, signal, c, start, n);
        juce::MidiBuffer midi;
        if (kNoteAt >= start && kNoteAt < start + n)
            midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100), kNoteAt - start);
        p.processBlock (buffer, midi);
        for (int c = 0; c < 2; ++c)
            out.copyFrom (c, start, buffer, c, 0, n);
        transport.position += n;
    }
    p.setPlayHead (nullptr);
    return out;
}

// A voice that sings the played note (MIDI mode) with its formants moved: every part of the
// block, its events and its position, shapes the output.
void setAudibleSettings (juce::AudioPluginInstance& p)
{
    paramNamed (p, "Mode")->setValueNotifyingHost (1.0f);
    paramNamed (p, "Formant")->setValueNotifyingHost (0.6f);
    paramNamed (p, "Drive")->setValueNotifyingHost (0.3f);
}

class MisbehavingHost : public ::testing::TestWithParam<const char*>
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
};

// A host that prepared 512 samples and then sends 4096 (JUCE 7.0.5's VST3 wrapper wrote past
// its scratch buffers). The long block must sound exactly as the same audio in prepared-size
// blocks does: the same events at the same places, the same positions.
TEST_P (MisbehavingHost, BlockLongerThanPreparedSoundsAsPreparedBlocksDo)
{
    const auto signal = testSignal (4 * 4096);
    juce::AudioBuffer<float> outputs[2];
    for (int run = 0; run < 2; ++run)
    {
        auto loaded = load (GetParam(), 48000.0, 512);
        ASSERT_NE (loaded.instance, nullptr) << loaded.error;
        auto& p = *loaded.instance;
        setAudibleSettings (p);
        prepare (p, 48000.0, 512);
        outputs[run] = play (p, signal, run == 0 ? 512 : 4096);
        p.releaseResources();
    }

    float worst = 0.0f, peak = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < signal.getNumSamples(); ++i)
        {
            ASSERT_TRUE (std::isfinite (outputs[1].getSample (c, i))) << "sample " << i;
            worst = std::max (worst, std::abs (outputs[0].getSample (c, i) - outputs[1].getSample (c, i)));
            peak = std::max (peak, std::abs (outputs[0].getSample (c, i)));
        }
    EXPECT_GT (peak, 0.05f); // the voice came through
    EXPECT_LT (worst, 1.0e-6f) << "4096-sample blocks against 512-sample blocks";
}

// The bytes the VST3 host gave the plug-in's component for its state (base64 inside JUCE's
// host-side XML), read out and written back.
juce::MemoryBlock componentState (const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock bytes;
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        if (auto* component = xml->getChildByName ("IComponent"))
            bytes.fromBase64Encoding (component->getAllSubText());
    return bytes;
}

juce::MemoryBlock withComponentState (const juce::MemoryBlock& hostState, const juce::MemoryBlock& bytes)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    auto* component = xml->getChildByName ("IComponent");
    component->deleteAllChildElements();
    component->addTextElement (bytes.toBase64Encoding());
    juce::MemoryBlock out;
    juce::AudioProcessor::copyXmlToBinary (*xml, out);
    return out;
}

// JUCE's VST3 wrapper ends the plug-in's data with: int64 0, its private section (the bypass
// flag as a ValueTree), int64 size of that section, "JUCEPrivateData". A damaged session may
// hold anything there; the plug-in's own data in front of it must still be restored.
TEST (MisbehavingHostVst3, DamagedStateTrailerStillRestoresThePlugInsData)
{
    juce::ScopedJuceInitialiser_GUI juce;
    auto loaded = load ("VST3", 48000.0, 512);
    ASSERT_NE (loaded.instance, nullptr) << loaded.error;
    auto& p = *loaded.instance;
    prepare (p, 48000.0, 512);
    auto* pitch = paramNamed (p, "Pitch");
    ASSERT_NE (pitch, nullptr);

    pitch->setValueNotifyingHost (17.0f / 24.0f);
    pumpMessages();
    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    const auto component = componentState (saved);
    constexpr size_t kIdentifier = 15; // "JUCEPrivateData"
    ASSERT_GT (component.getSize(), kIdentifier + 16);
    ASSERT_EQ (std::memcmp ((const char*) component.getData() + component.getSize() - kIdentifier, "JUCEPrivateData",
                            kIdentifier),
               0);
    const size_t sizeField = component.getSize() - kIdentifier - 8;

    const auto withSize = [&] (juce::uint64 size)
    {
        auto bytes = component;
        const auto little = juce::ByteOrder::swapIfBigEndian (size);
        std::memcpy ((char*) bytes.getData() + sizeField, &little, 8);
        return bytes;
    };
    juce::uint64 privateSize = 0;
    std::memcpy (&privateSize, (const char*) component.getData() + sizeField, 8);
    privateSize = juce::ByteOrder::swapIfBigEndian (privateSize);
    ASSERT_GT (privateSize, 0u);

    // The plug-in's data and the zero in front of the section, then another section.
    const auto withSection = [&] (const juce::MemoryBlock& section)
    {
        juce::MemoryBlock bytes (component.getData(), sizeField - (size_t) privateSize);
        bytes.append (section.getData(), section.getSize());
        const auto size = juce::ByteOrder::swapIfBigEndian ((juce::uint64) section.getSize());
        bytes.append (&size, 8);
        bytes.append ("JUCEPrivateData", kIdentifier);
        return bytes;
    };
    // Sections of a consistent size whose content is damaged, in JUCE's ValueTree stream form:
    // the type, one property "Bypass" whose value is an array of arrays 200,000 deep (JUCE's
    // reader recurses once per level), or no property and two billion children (it reserves
    // room for all of them first).
    juce::MemoryOutputStream deep, wide;
    for (auto* out : { &deep, &wide })
        out->writeString ("JUCEPrivateData");
    deep.writeCompressedInt (1);
    deep.writeString ("Bypass");
    for (int level = 0; level < 200000; ++level)
    {
        deep.writeCompressedInt (5); // the value's size, then the array marker and one element
        deep.writeByte (7);
        deep.writeCompressedInt (1);
    }
    wide.writeCompressedInt (0);
    wide.writeCompressedInt (0x7fffffff);

    const std::pair<const char*, juce::MemoryBlock> damaged[] = {
        { "size all ones", withSize (~(juce::uint64) 0) },
        { "size beyond the data", withSize (component.getSize()) },
        { "size far beyond the data", withSize (((juce::uint64) 1 << 40) + 64) },
        { "size just too large", withSize (sizeField - 8 + 1) },
        { "size zero", withSize (0) },
        { "section nested 200,000 deep", withSection (deep.getMemoryBlock()) },
        { "section with two billion children", withSection (wide.getMemoryBlock()) },
    };
    for (const auto& [what, bytes] : damaged)
    {
        SCOPED_TRACE (what);
        pitch->setValueNotifyingHost (9.0f / 24.0f);
        pumpMessages();
        const auto state = withComponentState (saved, bytes);
        p.setStateInformation (state.getData(), (int) state.getSize());
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        buffer.clear();
        p.processBlock (buffer, midi);
        pumpMessages();
        EXPECT_NEAR (pitch->getValue(), 17.0f / 24.0f, 1.0e-4f);
    }
    p.releaseResources();
}

// Every allocation the whole process call makes, host side and plug-in side, with audio, notes
// and parameter changes arriving between blocks.
TEST_P (MisbehavingHost, ProcessCallAllocatesNothing)
{
    auto loaded = load (GetParam(), 48000.0, 512);
    ASSERT_NE (loaded.instance, nullptr) << loaded.error;
    auto& p = *loaded.instance;
    prepare (p, 48000.0, 512);
    auto* pitch = paramNamed (p, "Pitch");
    ASSERT_NE (pitch, nullptr);

    Transport transport;
    p.setPlayHead (&transport);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    midi.ensureSize (1024);
    juce::Random random (3);
    int64_t allocations = 0;
    int blocks = 0;
    for (int b = 0; b < 400; ++b)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (c, i, 0.2f * (random.nextFloat() - 0.5f));
        midi.clear();
        if (b % 7 == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 60 + b % 12, (juce::uint8) 90), b % 512);
        if (b % 7 == 3)
            midi.addEvent (juce::MidiMessage::noteOff (1, 60 + (b - 3) % 12), 17);
        if (b % 5 == 0)
            pitch->setValueNotifyingHost ((float) random.nextInt (25) / 24.0f);

        // The first blocks settle what hosts and plug-ins set up on first use.
        paxtest::AllocationScope scope;
        p.processBlock (buffer, midi);
        if (b >= 50)
        {
            allocations += scope.count();
            ++blocks;
        }
        transport.position += 512;
    }
    p.setPlayHead (nullptr);
    std::cout << "[ allocations ] " << GetParam() << ": " << allocations << " in " << blocks
              << " process calls (operator new and malloc)\n";
    EXPECT_EQ (allocations, 0);
    p.releaseResources();
}

// Every instantiation scans the user's preset folder (a host's plug-in scan too). A FIFO named
// like a preset blocked it for ever, a link to /dev/zero read until memory ran out.
TEST_P (MisbehavingHost, InstantiatesBesideAFifoAndADeviceInThePresetFolder)
{
    const auto home = juce::File::createTempFile ("pax_hostile_home");
    const auto presets = home.getChildFile ("Music").getChildFile ("Brovik Pax").getChildFile ("Presets");
    ASSERT_TRUE (presets.createDirectory().wasOk());
    const auto fifo = presets.getChildFile ("x.bppreset");
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_EQ (symlink ("/dev/zero", presets.getChildFile ("zero.bppreset").getFullPathName().toRawUTF8()), 0);
    ASSERT_TRUE (
        presets.getChildFile ("Mine.bppreset").replaceWithText ("<BROVIKPAXPRESET name=\"Mine\" pitch=\"2\"/>"));

    const auto oldHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    // A scan stuck on the FIFO is let go after the bound, so that the test fails instead of hanging.
    std::atomic<bool> done{ false };
    std::thread watchdog (
        [&]
        {
            for (int i = 0; i < 200 && !done; ++i)
                std::this_thread::sleep_for (std::chrono::milliseconds (100));
            if (!done)
                if (const int fd = open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK); fd >= 0)
                    close (fd);
        });
    const auto started = std::chrono::steady_clock::now();
    auto loaded = load (GetParam(), 48000.0, 512);
    const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    done = true;
    watchdog.join();
    setenv ("HOME", oldHome.toRawUTF8(), 1);

    ASSERT_NE (loaded.instance, nullptr) << loaded.error;
    EXPECT_LT (seconds, 20.0) << "the instantiation was blocked until the 20 s bound let the FIFO go";
    prepare (*loaded.instance, 48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    buffer.clear();
    loaded.instance->processBlock (buffer, midi);
    loaded.instance.reset();
    home.deleteRecursively();
}

INSTANTIATE_TEST_SUITE_P (Formats, MisbehavingHost, ::testing::Values ("VST3", "LV2"));
} // namespace
