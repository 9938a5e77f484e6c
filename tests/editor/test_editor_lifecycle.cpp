// The window opens and closes many times while the host's audio thread keeps processing.
#include "editor/Editor.h"
#include "plugin/Processor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
TEST (EditorLifecycle, OpensAndClosesWhileAudioRuns)
{
    brovik::BrovikPaxProcessor processor;
    processor.prepareToPlay (48000.0, 256);

    std::atomic<bool> stop{ false };
    std::atomic<int> blocks{ 0 };
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;
            double phase = 0.0;
            while (!stop.load())
            {
                for (int i = 0; i < 256; ++i, phase += 2.0 * juce::MathConstants<double>::pi * 220.0 / 48000.0)
                    buffer.setSample (0, i, 0.3f * (float) std::sin (phase));
                buffer.copyFrom (1, 0, buffer, 0, 0, 256);
                midi.clear();
                processor.processBlock (buffer, midi);
                ++blocks;
            }
        });

    for (int i = 0; i < 100; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        auto* e = dynamic_cast<brovik::BrovikPaxEditor*> (editor.get());
        ASSERT_NE (e, nullptr);
        for (int t = 0; t < 3; ++t)
            e->tick();
        if (i % 10 == 0)
            (void) e->createComponentSnapshot (e->getLocalBounds());
        processor.editorBeingDeleted (editor.get()); // as the plug-in wrapper does before deleting it
        editor.reset();
        EXPECT_EQ (processor.getActiveEditor(), nullptr);
    }

    stop = true;
    audio.join();
    EXPECT_GT (blocks.load(), 0);
}
// A host may prepare the plug-in again on its own thread while the window shows the latency.
// Under ThreadSanitizer the editor's reading of the engine's latency raced with the engine's
// prepare.
TEST (EditorLifecycle, LatencyReadoutWhileTheHostPreparesOnAnotherThread)
{
    brovik::BrovikPaxProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    auto* e = dynamic_cast<brovik::BrovikPaxEditor*> (editor.get());
    ASSERT_NE (e, nullptr);

    std::atomic<bool> stop{ false };
    std::thread host (
        [&]
        {
            for (int i = 0; !stop.load() && i < 200; ++i)
                processor.prepareToPlay (i % 2 == 0 ? 44100.0 : 96000.0, 512);
        });
    juce::StringArray seen;
    for (int i = 0; i < 2000; ++i)
    {
        seen.addIfNotAlreadyThere (e->latencyText());
        if (i % 100 == 0)
            e->tick();
    }
    stop = true;
    host.join();
    for (const auto& text : seen)
        EXPECT_EQ (text, "LATENCY 65 MS" + brovik::dot + "AUTO-COMPENSATED");
    processor.editorBeingDeleted (editor.get());
}
} // namespace
