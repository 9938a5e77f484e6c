// The clip display driven with synthesized mouse events: edge grabs, region drawing and
// snapping, the drag-out gesture, the header texts, and a rendered picture to look at.

#include "clip/ClipDisplay.h"
#include "editor/VisualKit.h"

#include "PreviewInspector.h"
#include "TempFolder.h"
#include "WorkerInspector.h"

#include <gtest/gtest.h>

using brovik::BrovikPaxProcessor;
using brovik::ClipDisplay;
using brovik::ClipView;

namespace
{
// 4 bars of 4/4 at 120 bpm and 48 kHz: 24000 samples a beat. The display is 636 px wide, so
// the waveform spans x 18 … 618 (600 px) and one pixel is 640 samples.
constexpr int64_t kClip = 384000;
constexpr int kWidth = 636, kHeight = 150;

std::shared_ptr<ClipView> makeView (int64_t selStart, int64_t selEnd, bool hasPpq = true, double ppq = 0.0)
{
    auto v = std::make_shared<ClipView>();
    v->numSamples = kClip;
    v->selStart = selStart;
    v->selEnd = selEnd;
    v->hasPpq = hasPpq;
    v->ppq = ppq;
    v->dryPeaks.assign (600, 0.0f);
    v->wetPeaks.assign (600, 0.0f);
    v->region.setSize (2, (int) (selEnd - selStart));
    v->region.clear();
    return v;
}

struct Display : ::testing::Test
{
    void SetUp() override
    {
        // The display's requests are checked on the flags themselves, so no worker may take them.
        p.worker.stop();
        setClipPpq (0.0);
        d.setSize (kWidth, kHeight);
        setView (makeView (96000, 192000)); // x 168 … 318
        d.onStatus = [this] (const juce::String& s) { statuses.add (s); };
        d.startFileDrag = [this] (const juce::StringArray& files, juce::Component*)
        {
            dragged.addArray (files);
            return dragAccepted;
        };
    }

    void setView (std::shared_ptr<ClipView> v)
    {
        d.clip = v;
        brovik::RenderWorker::Inspector::setView (p.worker, v);
    }

    // A silent clip of kClip samples starting at ppq, nothing selected.
    void setClipPpq (double ppq)
    {
        brovik::CaptureInfo info;
        info.ppq = ppq;
        p.worker.setClip (juce::AudioBuffer<float> (2, (int) kClip), {}, info, -1, -1);
    }

    juce::MouseEvent event (float x, float y, juce::Point<float> down) const
    {
        const auto now = juce::Time::getCurrentTime();
        const juce::Point<float> pos (x, y);
        return { juce::Desktop::getInstance().getMainMouseSource(),
                 pos,
                 {},
                 0.0f,
                 0.0f,
                 0.0f,
                 0.0f,
                 0.0f,
                 const_cast<ClipDisplay*> (&d),
                 const_cast<ClipDisplay*> (&d),
                 now,
                 down,
                 now,
                 1,
                 pos != down };
    }

    // Press at x0, drag to each x in turn, release at the last one (all at y 80).
    void gesture (float x0, std::initializer_list<float> xs)
    {
        const juce::Point<float> down (x0, 80.0f);
        d.mouseDown (event (x0, 80.0f, down));
        float last = x0;
        for (const float x : xs)
            d.mouseDrag (event (last = x, 80.0f, down));
        d.mouseUp (event (last, 80.0f, down));
    }

    BrovikPaxProcessor p;
    ClipDisplay d{ p };
    juce::StringArray statuses, dragged;
    bool dragAccepted = true;
};
} // namespace

TEST_F (Display, PressPicksTheGestureStartEdgeFirst)
{
    struct Case
    {
        int64_t selStart, selEnd;
        float x, y;
        int mode;
    };
    const Case cases[] = {
        { 96000, 192000, 163.0f, 80.0f, 2 },                                       // 5 px left of the start edge
        { 96000, 192000, 162.0f, 80.0f, 1 },                                       // 6 px: a new region
        { 96000, 192000, 173.0f, 80.0f, 2 },  { 96000, 192000, 174.0f, 80.0f, 4 }, // inside: drag out
        { 96000, 192000, 313.0f, 80.0f, 3 },  { 96000, 192000, 324.0f, 80.0f, 1 },
        { 96000, 99200, 170.0f, 80.0f, 2 },  // 5 px region: both edges in reach, the start wins
        { 96000, 192000, 240.0f, 35.0f, 0 }, // above the band
        { 96000, 192000, 240.0f, 106.0f, 4 }, { 96000, 192000, 240.0f, 107.0f, 0 }, // below it
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.x) + ", " + juce::String (c.y));
        setView (makeView (c.selStart, c.selEnd));
        d.mouseDown (event (c.x, c.y, { c.x, c.y }));
        EXPECT_EQ (d.dragMode, c.mode);
        if (c.mode == 2)
        {
            EXPECT_EQ (std::make_pair (d.dragAnchor, d.dragPos), std::make_pair (c.selEnd, c.selStart));
        }
        if (c.mode == 3)
        {
            EXPECT_EQ (std::make_pair (d.dragAnchor, d.dragPos), std::make_pair (c.selStart, c.selEnd));
        }
        d.mouseUp (event (c.x, c.y, { c.x, c.y }));
        EXPECT_EQ (d.dragMode, 0);
    }
}

TEST_F (Display, ReleaseSnapsOutwardOnTheHostGridAndClampsToTheClip)
{
    struct Case
    {
        const char* name;
        double ppq;
        float from, to;
        int64_t selA, selB;
    };
    // With the clip starting 0.1 quarter notes after a beat, the host's sixteenths fall on
    // clip samples 6000 j - 2400.
    const Case cases[] = {
        { "start edge dragged past the end", 0.0, 168.0f, 468.0f, 192000, 288000 },
        { "between beats, on the host grid", 0.1, 100.0f, 300.0f, 51600, 183600 },
        { "drawn right to left", 0.1, 330.0f, 100.0f, 51600, 201600 },
        { "beyond both ends of the clip", 0.1, 5.0f, 700.0f, 0, kClip },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        setClipPpq (c.ppq);
        brovik::RenderWorker::Inspector::clearRenderRequest (p.worker);
        gesture (c.from, { (c.from + c.to) / 2.0f, c.to });
        EXPECT_EQ (p.worker.selection().first, c.selA);
        EXPECT_EQ (p.worker.selection().second, c.selB);
        EXPECT_TRUE (p.worker.renderPending());
    }
}

TEST_F (Display, DragOfThreePixelsOrLessChangesNothing)
{
    for (const float by : { 3.0f, 4.0f })
    {
        p.worker.setSelection (7, 9);
        gesture (100.0f, { 100.0f + by });
        EXPECT_EQ (p.worker.selection().first == 7, by <= 3.0f) << by;
    }
}

TEST_F (Display, DragOutStartsAfterFivePixelsOncePerPress)
{
    const auto folder = paxtest::uniqueTempFolder ("pax_drag");
    p.renderFolder = folder;
    const juce::Point<float> down (240.0f, 80.0f);
    d.mouseDown (event (240.0f, 80.0f, down));
    ASSERT_EQ (d.dragMode, 4);
    d.mouseDrag (event (245.0f, 80.0f, down));
    EXPECT_FALSE (d.dragStarted);
    EXPECT_TRUE (statuses.isEmpty());

    d.mouseDrag (event (246.0f, 80.0f, down));
    d.mouseDrag (event (300.0f, 80.0f, down));
    d.mouseUp (event (300.0f, 80.0f, down));
    ASSERT_EQ (dragged.size(), 1);
    const juce::File file (dragged[0]);
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_EQ (file.getParentDirectory(), folder);
    EXPECT_EQ (statuses, juce::StringArray ("Dropped: " + file.getFileName()));
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 1);
    folder.deleteRecursively();
}

TEST_F (Display, DragOutReportsOnlyWhatReallyHappened)
{
    const auto folder = paxtest::uniqueTempFolder ("pax_drag");
    p.renderFolder = folder;

    dragAccepted = false; // the system refuses the drag: the file exists, but nothing was dropped
    gesture (240.0f, { 250.0f });
    EXPECT_EQ (dragged.size(), 1);
    EXPECT_TRUE (statuses.isEmpty());

    setView (makeView (96000, 96000 + 64)); // writable render...
    p.renderFolder = folder.getChildFile ("not a folder");
    p.renderFolder.replaceWithText ("x"); // ...into a folder that is a file
    d.clip = makeView (96000, 192000);
    gesture (240.0f, { 250.0f });
    EXPECT_EQ (dragged.size(), 1);
    EXPECT_EQ (statuses, juce::StringArray ("Couldn't write the render"));
    folder.deleteRecursively();
}

TEST_F (Display, NarrowerThanTheMarginsMapsEverythingToTheStart)
{
    for (const int w : { 0, 20, 36 })
    {
        d.setSize (w, kHeight);
        EXPECT_EQ (d.xToSample (30.0f), 0) << w;
        EXPECT_EQ (d.sampleToX (kClip), 18.0f) << w;
        gesture (20.0f, { 40.0f }); // no division by zero anywhere on the way
        auto image = d.createComponentSnapshot (d.getLocalBounds().withWidth (juce::jmax (w, 1)));
    }
}

TEST (DisplayHeader, RegionLengthInBars)
{
    BrovikPaxProcessor p;
    ClipDisplay d (p);
    EXPECT_EQ (d.headerText(), "CLIP");

    struct Case
    {
        int64_t length;
        double bpm;
        int num, den;
        const char* bars;
    };
    const Case cases[] = {
        { 96000, 120.0, 4, 4, "1 BAR" },      { 96001, 120.0, 4, 4, "1 BAR" },   { 96002, 120.0, 4, 4, "1 BARS" },
        { 216000, 120.0, 4, 4, "2.25 BARS" }, { 48000, 120.0, 4, 4, "0.5 BAR" }, { 72000, 120.0, 6, 8, "1 BAR" },
        { 288000, 0.0, 4, 4, "0.5 BAR" },     { 28800, 1000.0, 4, 4, "1 BAR" }, // tempo clamped to 20 … 400
        { 96000, 120.0, 0, 0, "1 BAR" }, // a meter of 0/0 counts as 1/1, a whole note
        { 960000, 120.0, 4, 4, "10 BARS" },
    };
    for (const auto& c : cases)
    {
        auto v = std::make_shared<ClipView>();
        v->numSamples = 1000000;
        v->selStart = 1000;
        v->selEnd = 1000 + c.length;
        v->bpm = c.bpm;
        v->timeSigNumerator = c.num;
        v->timeSigDenominator = c.den;
        d.clip = v;
        EXPECT_EQ (d.headerText(),
                   juce::String ("CLIP  ") + juce::String::fromUTF8 ("\xc2\xb7") + "  " + c.bars + " SELECTED")
            << c.length;
    }
}

namespace
{
juce::Image paintDisplay (ClipDisplay& d) { return d.createComponentSnapshot (d.getLocalBounds(), false); }

// Pixels that differ from the screen colour in the bar-number boxes of bars 2 to 4.
int numberPixels (const juce::Image& image)
{
    const juce::Colour screen (0xFF0D0C0A);
    int count = 0;
    for (const int barX : { 168, 318, 468 })
        for (int x = barX + 3; x < barX + 33; ++x)
            for (int y = 34 + 58 - 11; y < 34 + 58; ++y)
                count += image.getPixelAt (x, y).getARGB() != screen.getARGB() ? 1 : 0;
    return count;
}
} // namespace

TEST_F (Display, BarNumbersOnlyWithAMusicalPosition)
{
    setView (makeView (0, 0, true));
    const int withPosition = numberPixels (paintDisplay (d));
    setView (makeView (0, 0, false));
    const int without = numberPixels (paintDisplay (d));
    EXPECT_GT (withPosition, 20);
    EXPECT_EQ (without, 0);
}

TEST_F (Display, PictureWithClipRegionBadgeAndPlayhead)
{
    // A sung line: syllables of varied length and loudness with breaths between phrases; the
    // processed voice is a little louder and brighter.
    auto v = makeView (120000, 264000, true, 8.0);
    juce::Random random (7);
    std::vector<float> envelope (600, 0.0f);
    for (float centre = 30.0f; centre < 580.0f; centre += 14.0f + 20.0f * random.nextFloat())
    {
        if (centre > 280.0f && centre < 320.0f)
            continue; // a breath
        const float width = 4.0f + 6.0f * random.nextFloat(), height = 0.3f + 0.7f * random.nextFloat();
        for (int i = 0; i < 600; ++i)
            envelope[(size_t) i] += height * std::exp (-0.5f * juce::square (((float) i - centre) / width));
    }
    for (int i = 0; i < 600; ++i)
    {
        const float level = 0.5f * juce::jmin (envelope[(size_t) i], 1.0f) * (0.7f + 0.3f * random.nextFloat());
        v->dryPeaks[(size_t) i] = level + 0.002f;
        v->wetPeaks[(size_t) i] = level * (1.2f + 0.2f * random.nextFloat()) + 0.002f;
    }
    setView (v);
    d.setSize (608, kHeight); // the editor's clip display
    p.preview.setPlaying (true);
    brovik::Preview::Inspector::setFraction (p.preview, 0.42f);
    brovik::RenderWorker::Inspector::setRendering (p.worker, true);
    d.mouseMove (event (300.0f, 80.0f, { 300.0f, 80.0f }));
    ASSERT_TRUE (d.regionHover);

    const auto image = paintDisplay (d);
    EXPECT_GT (numberPixels (image), 0);
    // On the editor's chassis, as it appears in the window (the display leaves its bottom strip unpainted).
    juce::Image picture (juce::Image::ARGB, image.getWidth() + 32, image.getHeight() + 16, true);
    {
        juce::Graphics g (picture);
        g.fillAll (brovik::kit::chassis);
        g.drawImageAt (image, 16, 8);
    }
    const auto folder = juce::File (PAX_BINARY_DIR).getChildFile ("pictures");
    folder.createDirectory();
    const auto file = folder.getChildFile ("clip_display.png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (picture, out));
    p.preview.setPlaying (false);
    brovik::RenderWorker::Inspector::setRendering (p.worker, false);
}
