#pragma once
// A processor with its editor, a hand-driven clock and helpers to publish a clip and to
// render the window into build/pictures.

#include "editor/Editor.h"
#include "plugin/Processor.h"

#include "PreviewInspector.h"
#include "RecorderInspector.h"
#include "TempFolder.h"
#include "WorkerInspector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace paxtest
{
// The user settings of this test process, in a folder of its own (removed at exit), so that no
// setting of the person running the tests changes what the editor shows.
inline juce::File testUserSettingsFile()
{
    struct Folder
    {
        juce::File dir = uniqueTempFolder ("pax_user_settings");
        ~Folder() { dir.deleteRecursively(); }
    };
    static Folder folder;
    return folder.dir.getChildFile ("Brovik Pax.settings");
}

struct EditorFixture : public ::testing::Test
{
    void SetUp() override
    {
        testUserSettingsFile().deleteFile(); // every test starts from the defaults
        open();
    }
    void TearDown() override { editor.reset(); }

    void open()
    {
        brovik::UserSettings::useFile (testUserSettingsFile());
        editor = std::make_unique<brovik::BrovikPaxEditor> (processor);
        editor->stopTicking(); // the tests tick by hand
        editor->clock = [this] { return now; };
    }

    // Advances the clock and runs one tick.
    void tick (juce::uint32 ms = 33)
    {
        now += ms;
        editor->tick();
    }

    // The recorder as a capture would leave it (running, armed, done).
    void setCapture (brovik::CaptureRecorder::State s)
    {
        brovik::CaptureRecorder::Inspector::setState (processor.recorder, s);
    }

    void setParam (const juce::String& id, float plain)
    {
        auto* p = processor.apvts.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
    }

    // A rendered clip of a few sung phrases, the region in its middle.
    void publishClip (const juce::String& positionLabel = "5.1.1", int64_t timeInSamples = 96000)
    {
        auto view = std::make_shared<brovik::ClipView>();
        view->numSamples = 4 * 48000;
        view->selStart = 48000;
        view->selEnd = 96000;
        view->positionLabel = positionLabel;
        view->timeInSamples = timeInSamples;
        for (int i = 0; i < 600; ++i)
        {
            const float env =
                std::abs (std::sin ((float) i * 0.021f)) * (0.4f + 0.6f * std::abs (std::sin ((float) i * 0.37f)));
            view->dryPeaks.push_back (env);
            view->wetPeaks.push_back (env * 0.8f);
        }
        view->region.setSize (2, 48000);
        view->region.clear();
        view->region.setSample (0, 100, 0.5f);
        brovik::RenderWorker::Inspector::publish (processor.worker, view);
    }

    // Renders the whole window into build/pictures/<name>.png and returns the image.
    juce::Image picture (const juce::String& name)
    {
        auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        auto dir = juce::File (PAX_BINARY_DIR).getChildFile ("pictures");
        dir.createDirectory();
        auto file = dir.getChildFile (name + ".png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
        return image;
    }

    juce::uint32 now = 1000;
    brovik::BrovikPaxProcessor processor;
    std::unique_ptr<brovik::BrovikPaxEditor> editor;
};
} // namespace paxtest
