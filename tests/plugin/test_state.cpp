// The saved state: what a blob holds (parameters, preset, the clip's window with its notes), what
// restoring brings back, and that no corrupt blob can change or break anything.

#include "CaptureRig.h"
#include "StateHelpers.h"

#include "plugin/StateCodec.h"

using paxtest::CaptureRig;
using Processor = brovik::BrovikPaxProcessor;
using paxtest::blobOf;
using paxtest::parameter;
using paxtest::restore;
using paxtest::save;

namespace
{
// Undoes JUCE's binary framing of the state. The result is null when the block lacks that framing,
// so tests check it before use.
std::unique_ptr<juce::XmlElement> xmlOf (const juce::MemoryBlock& block)
{
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

// A clip of seconds × 48 kHz holding a ramp (so every window position is recognisable), with the
// context of a take that started at ppq 8, sample 1000, 120 bpm.
void setClip (Processor& p, double seconds, int64_t a, int64_t b, std::vector<Processor::CapMidi> notes = {},
              int64_t timeInSamples = 1000)
{
    const int n = (int) (seconds * 48000.0);
    juce::AudioBuffer<float> audio (2, n);
    for (int i = 0; i < n; ++i)
    {
        // The left ramp climbs from -1.0 at frame 0 to 0.9995 at frame 3999 and then starts over.
        // The right channel is constant, so swapped channels would show.
        audio.setSample (0, i, (float) ((i % 4000) - 2000) / 2000.0f);
        audio.setSample (1, i, -0.25f);
    }
    // The sample rate and tempo are not set here: the tests rely on the CaptureInfo defaults,
    // which they expect to be saved as 48000.0 and 120.0.
    Processor::CaptureInfo info;
    info.ppq = 8.0;
    info.hasPpq = true;
    info.timeInSamples = timeInSamples;
    info.numSamples = n;
    // Has to be read before the notes are moved into the worker on the last line.
    info.midiCount = (int32_t) notes.size();
    p.worker.setClip (std::move (audio), std::move (notes), info, a, b);
}

int64_t clipLength (Processor& p)
{
    const auto clip = p.worker.clip();
    return clip.audio.getNumSamples();
}

// The pointer belongs to root and is valid only while root lives; it is null when the state holds
// no clip.
juce::XmlElement* captureOf (juce::XmlElement& root) { return root.getChildByName ("CAPTURE"); }

// Truncates to whole samples, as setClip does for the clip length, so 1.5 s is 72000.
constexpr int64_t s48 (double seconds) { return (int64_t) (seconds * 48000.0); }
} // namespace

TEST (StateFormat, WithoutAClipSavesParametersAndPresetOnly)
{
    CaptureRig source;
    auto& p = *source.processor;
    source.setParameter (pids::pitch, 4.0f);
    source.setParameter (pids::formant, -2.5f);
    // Selecting with true takes over the name and marks the preset as modified, but leaves the
    // parameters alone: the pitch of 4 and formant of -2.5 set above are what the restored
    // processor must show.
    ASSERT_TRUE (p.presets.selectByName ("Half Step Up", true));
    const auto block = save (p);

    // "VC2!", the text length, one line of XML with its declaration, a zero byte.
    ASSERT_GT (block.getSize(), 9u);
    const auto* bytes = static_cast<const char*> (block.getData());
    EXPECT_EQ (juce::String (bytes, 4), "VC2!");
    // The 9 bytes that are not text are the four of the magic, the four of the length and the
    // closing zero. The size check above keeps this subtraction from wrapping.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (uint32_t) block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);
    const juce::String text (bytes + 8);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    EXPECT_FALSE (text.containsChar ('\n'));

    const auto xml = xmlOf (block);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "BROVIKPAX");
    EXPECT_EQ (xml->getStringAttribute ("preset"), "Half Step Up");
    EXPECT_EQ (xml->getStringAttribute ("presetModified"), "1");
    EXPECT_EQ (xml->getChildByName ("CAPTURE"), nullptr);
    // The preset name and its flag are attributes of the root, so the children counted here are
    // the parameters. Adding or removing a parameter changes this number.
    EXPECT_EQ (xml->getNumChildElements(), 17);

    CaptureRig target;
    restore (*target.processor, block);
    EXPECT_EQ (parameter (*target.processor, pids::pitch), 4.0f);
    EXPECT_EQ (parameter (*target.processor, pids::formant), -2.5f);
    EXPECT_EQ (target.processor->presets.currentName(), "Half Step Up");
    EXPECT_TRUE (target.processor->presets.isModified());
    EXPECT_EQ (clipLength (*target.processor), 0);

    // A preset that no longer exists: the parameters come back, the preset display stays.
    xml->setAttribute ("preset", "Deleted Preset");
    xml->setAttribute ("presetModified", "0");
    CaptureRig third;
    restore (*third.processor, blobOf (*xml));
    EXPECT_EQ (parameter (*third.processor, pids::pitch), 4.0f);
    EXPECT_EQ (third.processor->presets.currentName(), "Init");
    // The restored values differ from Init, and with no saved preset to take the flag from it
    // keeps what those parameter changes left: modified.
    EXPECT_TRUE (third.processor->presets.isModified());
}

TEST (StateFormat, SavesAWindowAroundTheSelection)
{
    // The window is the selection with half a second (24000 samples) on either side, cut to the
    // clip and to 20 s in all. For 2 s to 4 s it runs from 96000 - 24000 = 72000 to 192000 + 24000
    // = 216000, which is 144000 frames, and the selection, now counted from the window's start,
    // becomes 24000 to 120000. A selection past the end collapses to an empty one at the clip's
    // end, 144000, leaving only the half second before it.
    const struct
    {
        const char* name;
        double clipSeconds;
        int64_t a, b, tis;
        int64_t from, frames, selA, selB;
    } cases[] = {
        { "selection 2 s to 4 s of 10 s", 10.0, s48 (2.0), s48 (4.0), 1000, s48 (1.5), 144000, 24000, 120000 },
        { "selection 0.2 s in", 10.0, s48 (0.2), s48 (1.0), 1000, 0, s48 (1.5), 9600, 48000 },
        { "25 s selection stops at 20 s", 30.0, 0, s48 (25.0), 1000, 0, s48 (20.0), 0, s48 (20.0) },
        { "unknown host position", 10.0, s48 (2.0), s48 (4.0), -1, s48 (1.5), 144000, 24000, 120000 },
        { "selection past the clip end", 3.0, s48 (3.5), s48 (5.0), 1000, s48 (2.5), s48 (0.5), 24000, 24000 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        CaptureRig rig;
        setClip (*rig.processor, c.clipSeconds, c.a, c.b, {}, c.tis);
        const auto xml = xmlOf (save (*rig.processor));
        ASSERT_NE (xml, nullptr);
        auto* capture = captureOf (*xml);
        ASSERT_NE (capture, nullptr);
        EXPECT_EQ (xml->getChildElement (xml->getNumChildElements() - 1), capture) << "CAPTURE comes last";

        juce::StringArray names;
        for (int i = 0; i < capture->getNumAttributes(); ++i)
            names.add (capture->getAttributeName (i));
        // Pins the order as well as the names, so a new or moved attribute fails here.
        EXPECT_EQ (names.joinIntoString (","), "sr,bpm,ppq,hasPpq,num,den,tis,selA,selB,frames,pcm,midi");

        EXPECT_EQ (capture->getStringAttribute ("sr"), "48000.0");
        EXPECT_EQ (capture->getStringAttribute ("bpm"), "120.0");
        // The position moves with the window's start. At 120 bpm and 48 kHz a quarter note lasts
        // 24000 samples, so a window starting at 72000 is saved as 8 + 3 = 11.
        EXPECT_DOUBLE_EQ (capture->getDoubleAttribute ("ppq"), 8.0 + (double) c.from / 24000.0);
        EXPECT_EQ (capture->getStringAttribute ("hasPpq"), "1");
        EXPECT_EQ (capture->getStringAttribute ("num"), "4");
        EXPECT_EQ (capture->getStringAttribute ("den"), "4");
        // The sample position shifts in the same way, 1000 + 72000 = 73000, but -1 means unknown
        // and has to stay -1 instead of becoming 71999.
        EXPECT_EQ (capture->getStringAttribute ("tis"), juce::String (c.tis < 0 ? -1 : c.tis + c.from));
        EXPECT_EQ (capture->getStringAttribute ("selA"), juce::String (c.selA));
        EXPECT_EQ (capture->getStringAttribute ("selB"), juce::String (c.selB));
        EXPECT_EQ (capture->getStringAttribute ("frames"), juce::String (c.frames));

        juce::MemoryBlock pcm;
        ASSERT_TRUE (pcm.fromBase64Encoding (capture->getStringAttribute ("pcm")));
        // Each frame is two interleaved 16-bit samples, left then right, hence 4 bytes.
        ASSERT_EQ ((int64_t) pcm.getSize(), c.frames * 4);
        const auto* v = static_cast<const int16_t*> (pcm.getData());
        // Spot checks are enough for up to 960000 frames. A step of 4999 moves 999 places along
        // the 4000-frame ramp each time, so successive checks compare different values.
        for (int64_t i = 0; i < c.frames; i += 4999)
        {
            const int64_t at = c.from + i;
            EXPECT_EQ (v[2 * i], (int16_t) std::lroundf ((float) ((at % 4000) - 2000) / 2000.0f * 32767.0f));
            EXPECT_EQ (v[2 * i + 1], (int16_t) std::lroundf (-0.25f * 32767.0f));
        }
        if (c.frames > 0 && c.from == 0)
        {
            EXPECT_EQ (v[0], -32767) << "full scale is written as -32767, never -32768";
        }
    }
}

TEST (StateFormat, NotesHeldIntoTheWindowAreStruckAgainAtItsStart)
{
    CaptureRig rig;
    // The window starts at 1.5 s (72000) and ends at 4.5 s. Notes 60 and 62 are still held at its
    // start and get a note-on at offset 0, while 64 has already ended and is left out. The release
    // of 60 at 96000 becomes offset 24000, and 67 struck at 144000 becomes 72000. Its release at
    // 4.6 s lies past the end and is dropped.
    setClip (*rig.processor, 10.0, s48 (2.0), s48 (4.0),
             { { (int32_t) s48 (0.5), 60, true },
               { (int32_t) s48 (0.6), 64, true },
               { (int32_t) s48 (0.7), 64, false },
               { (int32_t) s48 (1.0), 62, true },
               { (int32_t) s48 (2.0), 60, false },
               { (int32_t) s48 (3.0), 67, true },
               { (int32_t) s48 (4.6), 67, false } });
    const auto xml = xmlOf (save (*rig.processor));
    EXPECT_EQ (captureOf (*xml)->getStringAttribute ("midi"), "0:60:1;0:62:1;24000:60:0;72000:67:1;");

    // Nothing inside the window: the held notes still sound from its start.
    setClip (*rig.processor, 10.0, s48 (8.0), s48 (9.0), { { 100, 50, true }, { 200, 51, true }, { 300, 50, false } });
    EXPECT_EQ (captureOf (*xmlOf (save (*rig.processor)))->getStringAttribute ("midi"), "0:51:1;");
}

TEST (StateFormat, RestoresAClipThatRendersWithoutPlayback)
{
    // The state is built by hand instead of being saved by a processor, so it can hold what a save
    // would not write: lower-case tags, unsorted notes and malformed records.
    juce::AudioBuffer<float> audio (2, 3000);
    for (int i = 0; i < 3000; ++i)
    {
        // Full scale is encoded as -32767 and must come back as exactly -1.0. The other values may
        // be off by rounding, so the right channel is compared within one 16-bit step.
        audio.setSample (0, i, i == 0 ? -1.0f : 0.5f);
        audio.setSample (1, i, (float) i / 3000.0f);
    }
    juce::XmlElement root ("brovikpax");
    root.setAttribute ("preset", "Init");
    auto* param = root.createNewChildElement ("PARAM");
    param->setAttribute ("id", "pitch");
    param->setAttribute ("value", 2.0);
    auto* capture = root.createNewChildElement ("capture");
    capture->setAttribute ("sr", 44100.0);
    capture->setAttribute ("bpm", 90.0);
    capture->setAttribute ("ppq", 4.0);
    capture->setAttribute ("hasPpq", 1);
    capture->setAttribute ("num", 3);
    capture->setAttribute ("den", 4);
    capture->setAttribute ("tis", 5000);
    capture->setAttribute ("selA", 100);
    capture->setAttribute ("selB", 2000);
    capture->setAttribute ("frames", 3000);
    capture->setAttribute ("pcm", brovik::state::encodePcm (audio, 0, 3000).toBase64Encoding());
    // The first three records are valid but out of order, two of them sharing offset 100. The
    // others are no record at all, one with too few fields and one with too many.
    capture->setAttribute ("midi", "500:62:1;100:60:1;100:61:0;garbage;1:2;7:8:9:10;");

    CaptureRig rig;
    auto& p = *rig.processor;
    restore (p, blobOf (root));
    EXPECT_EQ (parameter (p, pids::pitch), 2.0f) << "the root tag is matched ignoring case";
    {
        const auto clip = p.worker.clip();
        ASSERT_EQ (clip.audio.getNumSamples(), 3000);
        EXPECT_EQ (clip.audio.getSample (0, 0), -1.0f);
        EXPECT_NEAR (clip.audio.getSample (1, 1500), 0.5f, 1.0f / 32767.0f);
        EXPECT_DOUBLE_EQ (clip.info.sampleRate, 44100.0);
        EXPECT_DOUBLE_EQ (clip.info.bpm, 90.0);
        EXPECT_DOUBLE_EQ (clip.info.ppq, 4.0);
        EXPECT_TRUE (clip.info.hasPpq);
        EXPECT_EQ (clip.info.timeSigNumerator, 3);
        EXPECT_EQ (clip.info.timeInSamples, 5000);
        EXPECT_EQ (clip.info.numSamples, 3000);
        // Sorted by offset, equal offsets in text order; malformed records skipped.
        ASSERT_EQ (clip.midi.size(), 3u);
        EXPECT_EQ (clip.info.midiCount, 3);
        EXPECT_EQ (clip.midi[0].note, 60);
        EXPECT_TRUE (clip.midi[0].on);
        EXPECT_EQ (clip.midi[1].note, 61);
        EXPECT_FALSE (clip.midi[1].on);
        EXPECT_EQ (clip.midi[2].offset, 500);
    }
    // The test never runs processBlock or the transport, so restoring the clip has to be enough to
    // get it rendered.
    ASSERT_TRUE (rig.waitForView (1));
    const auto view = rig.view();
    EXPECT_EQ (view->selStart, 100);
    EXPECT_EQ (view->selEnd, 2000);
    // The rendered region covers just the selection, 2000 - 100 = 1900 samples, while numSamples
    // is still the length of the whole clip.
    EXPECT_EQ (view->region.getNumSamples(), 1900);
    EXPECT_EQ (view->numSamples, 3000);
}

TEST (StateFormat, SaveRestoreAndSaveAgainKeepsTheWholeWindow)
{
    CaptureRig first;
    setClip (*first.processor, 10.0, s48 (2.0), s48 (4.0),
             { { (int32_t) s48 (1.0), 60, true }, { (int32_t) s48 (3.0), 60, false } });
    const auto once = xmlOf (save (*first.processor));

    CaptureRig second;
    restore (*second.processor, blobOf (*once));
    // The clip is already in place when restoring returns; only its rendering has to be waited
    // for.
    EXPECT_EQ (clipLength (*second.processor), 144000);
    const auto twice = xmlOf (save (*second.processor));
    ASSERT_NE (twice, nullptr);
    // Saving again must not shrink or shift the window. The restored clip is 144000 frames with
    // the selection at 24000 to 120000, so the half-second margins reach exactly from 0 to 144000
    // again. Passing false makes the order of the attributes count too.
    EXPECT_TRUE (captureOf (*twice)->isEquivalentTo (captureOf (*once), false));
    // The note struck at 48000, before the window, was saved at offset 0 the first time. The
    // second save finds it there as an ordinary note and must not strike it twice.
    EXPECT_EQ (captureOf (*twice)->getStringAttribute ("midi"), "0:60:1;72000:60:0;");
}
