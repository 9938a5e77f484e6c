// Restoring untrusted blobs: corrupt framing or XML changes nothing; absurd values in an
// otherwise good blob fall back to their defaults; random damage never breaks the processor.

#include "CaptureRig.h"
#include "StateHelpers.h"

#include "plugin/StateCodec.h"

#include <iostream>

using paxtest::CaptureRig;
using Processor = brovik::BrovikPaxProcessor;
using paxtest::blobOf;
using paxtest::parameter;
using paxtest::restore;
using paxtest::save;

namespace
{
// The framing with any text and any declared length.
juce::MemoryBlock rawBlob (const std::string& text, int64_t declaredLength = -1)
{
    // The layout is the one JUCE's copyXmlToBinary writes: a little-endian magic number, a
    // little-endian text length, the text, then one zero byte. The result is thus nine bytes
    // longer than the text.
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    // Any negative argument selects the true text size, so a negative length field can't be asked
    // for here; CorruptBlobsChangeNothing gets those by patching a finished blob.
    out.writeInt ((int) (declaredLength < 0 ? (int64_t) text.size() : declaredLength));
    // Writing by size rather than as a C string keeps embedded zero bytes, which the "zero byte
    // first" case needs.
    out.write (text.data(), text.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

// Hands the worker a stereo clip of n samples with the same voice in both channels, one note (60,
// on at sample 10, off at 20) and the selection a to b. Keep n above 20 so that both events lie
// inside the clip.
void setClip (Processor& p, int n, int64_t a, int64_t b)
{
    juce::AudioBuffer<float> audio (2, n);
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < 2; ++c)
            audio.setSample (c, i, paxtest::voice (i));
    Processor::CaptureInfo info;
    // A position of 8 with its flag set and a sample time of 1000 differ from the fallbacks the
    // tests expect (0, false and -1), so a fallback can't be mistaken for a value left over from
    // here.
    info.ppq = 8.0;
    info.hasPpq = true;
    info.timeInSamples = 1000;
    info.numSamples = n;
    p.worker.setClip (std::move (audio), std::vector<brovik::CapMidi>{ { 10, 60, true }, { 20, 60, false } }, info, a,
                      b);
}

// A processor in a known, non-default state with a one-second clip.
std::unique_ptr<CaptureRig> knownState()
{
    // Each value here differs from goodState(): pitch -3 against 5, 48000 samples against 96000,
    // selection start 1000 against 0. That lets a test tell whether a restore took effect, was
    // refused, or took only the parameters.
    auto rig = std::make_unique<CaptureRig>();
    rig->setParameter (pids::pitch, -3.0f);
    rig->setParameter (pids::mix, 70.0f);
    rig->processor->presets.selectByName ("Half Step Up", false);
    setClip (*rig->processor, 48000, 1000, 47000);
    return rig;
}

// A good blob: pitch 5, a two-second clip selected whole.
std::unique_ptr<juce::XmlElement> goodState()
{
    // The state goes through a real save and is parsed back, so the tests edit exactly the
    // attributes the processor writes. The returned element owns its data and outlives this rig.
    CaptureRig source;
    source.setParameter (pids::pitch, 5.0f);
    setClip (*source.processor, 96000, 0, 96000);
    const auto block = save (*source.processor);
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

std::string repeat (const std::string& s, int times)
{
    std::string r;
    for (int i = 0; i < times; ++i)
        r += s;
    return r;
}
} // namespace

// Every blob is restored into the same processor, and the state saved afterwards must match the
// first save byte for byte. This relies on two saves of an unchanged processor being identical.
TEST (StateRestore, CorruptBlobsChangeNothing)
{
    const auto good = goodState();
    const auto goodBlob = blobOf (*good);
    // Points into goodBlob, so goodBlob must stay alive and keep its size while the lambdas below
    // are in use.
    const auto* goodBytes = static_cast<const char*> (goodBlob.getData());
    // The size is clamped to the blob, so asking for too much yields the whole blob instead of
    // reading past its end.
    const auto truncated = [&] (size_t size)
    { return juce::MemoryBlock (goodBytes, std::min (size, goodBlob.getSize())); };
    const auto patched = [&] (size_t at, uint32_t value)
    {
        juce::MemoryBlock b (goodBlob);
        juce::ByteOrder::littleEndianInt (b.begin() + at); // alignment-safe write below
        // Both header fields are little-endian, so the value is swapped on big-endian machines.
        // Offset 0 replaces the magic number and offset 4 the text length: 0x80000000 reads back
        // as the most negative int, 0xffffffff as -1.
        const auto le = juce::ByteOrder::swapIfBigEndian (value);
        std::memcpy (b.begin() + at, &le, 4);
        return b;
    };
    // Each entity repeats the one before it 16 times: a is 16 characters, b 256, c 4096, d 65,536
    // and e 1,048,576. The preset name uses e 16 times, so a few hundred bytes of text would
    // expand to 16,777,216 characters.
    const std::string bomb = "<!DOCTYPE x [<!ENTITY a \"aaaaaaaaaaaaaaaa\">"
                             "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                             "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
                             "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
                             "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">]>"
                             "<BROVIKPAX preset=\"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\"/>";

    // The header takes eight bytes, so cuts at 4, 8 and 9 end inside it, right after it, and one
    // byte into the text. The later entries have correct framing and differ only in the text, so
    // they get past the header checks and test what happens to the XML itself.
    const std::vector<std::pair<const char*, juce::MemoryBlock>> corpus{
        { "empty", juce::MemoryBlock() },
        { "four bytes", truncated (4) },
        { "header only", truncated (8) },
        { "one text byte", truncated (9) },
        { "cut inside the first element", truncated (60) },
        { "cut in half", truncated (goodBlob.getSize() / 2) },
        { "cut inside the last attribute", truncated (goodBlob.getSize() - 20) },
        { "wrong magic", patched (0, 0x21324357) },
        { "zero length", patched (4, 0) },
        { "negative length", patched (4, 0x80000000u) },
        { "length of all ones", patched (4, 0xffffffffu) },
        { "huge length, half the text",
          [&]
          {
              // The length field claims 2,147,483,647 bytes, the largest positive int, while half
              // the real blob is there. The length must be checked against the bytes that actually
              // arrived.
              auto b = patched (4, 0x7fffffffu);
              b.setSize (b.getSize() / 2);
              return b;
          }() },
        { "zero byte first", rawBlob (std::string ("\0<BROVIKPAX/>", 13)) },
        { "not XML", rawBlob ("this is not a plug-in state") },
        { "binary junk", rawBlob ("\x01\x02\x03<\x04>\x05 \x7f") },
        { "unterminated root", rawBlob ("<BROVIKPAX preset=\"Init\"") },
        { "another plug-in's root", rawBlob ("<OTHERPLUG><PARAM id=\"pitch\" value=\"9\"/></OTHERPLUG>") },
        { "invalid UTF-8",
          rawBlob ("<BROVIKPAX preset=\"\xff\xfe\xc0\"><PARAM id=\"pitch\" value=\"9\"/></BROVIKPAX>") },
        { "nesting a hundred thousand deep",
          rawBlob ("<BROVIKPAX>" + repeat ("<a>", 100000) + repeat ("</a>", 100000) + "</BROVIKPAX>") },
        { "entity expansion bomb", rawBlob (bomb) },
        // JUCE's parser never returns from a processing instruction followed by text in an element.
        { "processing instruction in the root", rawBlob ("<BROVIKPAX><? ?>x</BROVIKPAX>") },
        { "processing instruction in a parameter",
          rawBlob ("<BROVIKPAX preset=\"Init\"><PARAM id=\"pitch\" value=\"9\">\r<?x y?>\r~</PARAM></BROVIKPAX>") },
        // A value without its opening quote ends the element for the parser, which then reads
        // what looked like the quoted value as content.
        { "processing instruction behind a value without a quote",
          rawBlob ("<BROVIKPAX><PARAM id=\"pitch\" value=9\"<? ?>x\"/></BROVIKPAX>") },
        { "deep nesting behind a value without a quote",
          rawBlob ("<BROVIKPAX><PARAM id=\"pitch\" value=9\"" + repeat ("<a>", 100000) + "\"/></BROVIKPAX>") },
    };

    // One rig serves the whole corpus, so a blob that did change something would also fail the
    // entries after it; the first failing name is the one to look at.
    auto rig = knownState();
    auto& p = *rig->processor;
    const auto before = save (p);
    for (const auto& [name, blob] : corpus)
    {
        SCOPED_TRACE (name);
        restore (p, blob);
        EXPECT_TRUE (save (p) == before);
    }
    // A null pointer with a non-zero size goes straight to the processor: the size alone must not
    // lead it to read.
    p.setStateInformation (nullptr, 100);
    EXPECT_TRUE (save (p) == before);
}

// Each case edits the CAPTURE element of a good state, restores it into a fresh known processor
// and inspects the resulting clip. The rest of the blob stays valid, so the restore as a whole
// must succeed.
TEST (StateRestore, AbsurdValuesFallBackToDefaults)
{
    using Info = Processor::CaptureInfo;
    // Makes a "pcm" attribute for silent stereo audio of a chosen length. The twenty-second case
    // needs real audio behind its claim: 168000 frames at 8000 Hz are 21 seconds and must be cut
    // to 160000. With "frames" alone, the shorter audio would set the limit instead.
    const auto pcmOfFrames = [] (int frames)
    {
        juce::AudioBuffer<float> a (2, frames);
        // A new AudioBuffer holds undefined samples until it is cleared.
        a.clear();
        return brovik::state::encodePcm (a, 0, frames).toBase64Encoding();
    };
    // The bar cases compare numerator * 10 + denominator, so 44 means 4/4 and 78 means 7/8. One
    // bad half resets both: 100000/8 becomes 4/4, not 4/8. For "tis", -1 stands for no known
    // position; 9007199254740993 is 2^53 + 1, which a double can't hold exactly, and is refused
    // too.
    const struct
    {
        const char* name;
        std::vector<std::pair<const char*, juce::String>> capture; // attributes to set ("" value: remove)
        // Receives the processor, the clip's info, its length in samples and the selection's start
        // and end. The note cases need the processor itself to reach the clip's events.
        std::function<void (Processor&, const Info&, int64_t length, int64_t a, int64_t b)> check;
    } cases[] = {
        { "sample rate not a number",
          { { "sr", "nan" } },
          [] (auto&, auto& i, auto, auto, auto) { EXPECT_EQ (i.sampleRate, 48000.0); } },
        { "sample rate huge",
          { { "sr", "1e308" } },
          [] (auto&, auto& i, auto, auto, auto) { EXPECT_EQ (i.sampleRate, 48000.0); } },
        { "sample rate negative",
          { { "sr", "-44100" } },
          [] (auto&, auto& i, auto, auto, auto) { EXPECT_EQ (i.sampleRate, 48000.0); } },
        { "sample rate too low",
          { { "sr", "100" } },
          [] (auto&, auto& i, auto, auto, auto) { EXPECT_EQ (i.sampleRate, 48000.0); } },
        { "sample rate in range",
          { { "sr", "96000" } },
          [] (auto&, auto& i, auto, auto, auto) { EXPECT_EQ (i.sampleRate, 96000.0); } },
        { "tempo zero", { { "bpm", "0" } }, [] (auto&, auto& i, auto, auto, auto) { EXPECT_EQ (i.bpm, 120.0); } },
        { "tempo infinite", { { "bpm", "inf" } }, [] (auto&, auto& i, auto, auto, auto) { EXPECT_EQ (i.bpm, 120.0); } },
        { "tempo negative", { { "bpm", "-90" } }, [] (auto&, auto& i, auto, auto, auto) { EXPECT_EQ (i.bpm, 120.0); } },
        { "no bar",
          { { "num", "0" } },
          [] (auto&, auto& i, auto, auto, auto) { EXPECT_EQ (i.timeSigNumerator * 10 + i.timeSigDenominator, 44); } },
        { "absurd bar",
          { { "num", "100000" }, { "den", "8" } },
          [] (auto&, auto& i, auto, auto, auto) { EXPECT_EQ (i.timeSigNumerator * 10 + i.timeSigDenominator, 44); } },
        { "negative beat",
          { { "den", "-1" } },
          [] (auto&, auto& i, auto, auto, auto) { EXPECT_EQ (i.timeSigNumerator * 10 + i.timeSigDenominator, 44); } },
        { "seven eight",
          { { "num", "7" }, { "den", "8" } },
          [] (auto&, auto& i, auto, auto, auto) { EXPECT_EQ (i.timeSigNumerator * 10 + i.timeSigDenominator, 78); } },
        { "position not a number",
          { { "ppq", "nan" } },
          [] (auto&, auto& i, auto, auto, auto)
          {
              // The flag has to fall along with the value, or 0 would pass for a real musical
              // position.
              EXPECT_EQ (i.ppq, 0.0);
              EXPECT_FALSE (i.hasPpq);
          } },
        { "position overflowing",
          { { "ppq", "1e400" } },
          [] (auto&, auto& i, auto, auto, auto)
          {
              // 1e400 is beyond the largest double, about 1.8e308, and must end the same way as
              // "nan".
              EXPECT_EQ (i.ppq, 0.0);
              EXPECT_FALSE (i.hasPpq);
          } },
        { "sample position far negative",
          { { "tis", "-99999" } },
          [] (auto&, auto& i, auto, auto, auto) { EXPECT_EQ (i.timeInSamples, -1); } },
        { "sample position beyond int64",
          { { "tis", "99999999999999999999999999" } },
          [] (auto&, auto& i, auto, auto, auto) { EXPECT_EQ (i.timeInSamples, -1); } },
        { "sample position beyond 2^53",
          { { "tis", "9007199254740993" } },
          [] (auto&, auto& i, auto, auto, auto) { EXPECT_EQ (i.timeInSamples, -1); } },
        { "frames beyond the audio",
          { { "frames", "99999999999" } },
          [] (auto&, auto&, auto n, auto, auto) { EXPECT_EQ (n, 96000); } },
        { "frames beyond twenty seconds",
          { { "sr", "8000" }, { "frames", "168000" }, { "pcm", pcmOfFrames (168000) } },
          [] (auto&, auto&, auto n, auto, auto) { EXPECT_EQ (n, 160000); } },
        { "selection outside the clip",
          { { "selA", "-100" }, { "selB", "99999999" } },
          [] (auto&, auto&, auto, auto a, auto b)
          {
              // Each end is clamped to the clip on its own: -100 becomes 0 and 99999999 becomes
              // 96000.
              EXPECT_EQ (a, 0);
              EXPECT_EQ (b, 96000);
          } },
        { "selection reversed",
          { { "selA", "5000" }, { "selB", "10" } },
          [] (auto&, auto&, auto, auto a, auto b)
          {
              // A reversed pair is not swapped: the end is raised to the start, which leaves an
              // empty selection at 5000.
              EXPECT_EQ (a, 5000);
              EXPECT_EQ (b, 5000);
          } },
        { "selection missing",
          { { "selA", "" }, { "selB", "" } },
          [] (auto&, auto&, auto, auto a, auto b)
          {
              EXPECT_EQ (a, 0);
              EXPECT_EQ (b, 96000);
          } },
        { "notes out of range",
          { { "midi", "10:200:1;-5:60:1;96000:61:1;95999:62:0;12:-1:1;5:64:1" } },
          [] (Processor& p, auto& i, auto, auto, auto)
          {
              // Of six notes two survive. Pitches 200 and -1 lie outside 0 to 127, offset -5 is
              // before the clip, and 96000 is one past its last sample. The survivors are ordered
              // by offset, so 5 comes first though it was written last. The assertion stops here
              // on a wrong count, before the events are indexed.
              ASSERT_EQ (i.midiCount, 2);
              EXPECT_EQ (p.worker.clip().midi[0].offset, 5);
              EXPECT_EQ (p.worker.clip().midi[1].offset, 95999);
          } },
        { "a hundred thousand notes",
          { { "midi", juce::String (repeat ("1:60:1;", 100000)) } },
          [] (Processor& p, auto& i, auto, auto, auto)
          {
              // All 100,000 notes are valid by themselves; only the cap of 4096 events limits
              // them.
              EXPECT_EQ (i.midiCount, 4096);
              EXPECT_EQ (p.worker.clip().midi.size(), 4096u);
          } },
    };

    const auto good = goodState();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Edits go to a copy, so no case sees the attributes another one changed.
        juce::XmlElement xml (*good);
        auto* capture = xml.getChildByName ("CAPTURE");
        for (const auto& [attribute, value] : c.capture)
        {
            if (value.isEmpty())
                capture->removeAttribute (attribute);
            else
                capture->setAttribute (attribute, value);
        }
        auto rig = knownState();
        auto& p = *rig->processor;
        restore (p, blobOf (xml));
        // The known state has pitch -3, so reading 5 proves that the blob was accepted and the
        // values checked below come from it.
        EXPECT_EQ (parameter (p, pids::pitch), 5.0f);
        const auto clip = p.worker.clip();
        c.check (p, clip.info, clip.audio.getNumSamples(), p.worker.selection().first, p.worker.selection().second);
        // Whatever was cut or dropped, the counts in the info must agree with the audio and the
        // events actually held.
        EXPECT_EQ (clip.info.numSamples, clip.audio.getNumSamples());
        EXPECT_EQ (clip.info.midiCount, (int) clip.midi.size());
    }
}

// Here the fallback is neither a default nor a refusal of the blob: the parameters are restored,
// while the clip and its selection stay as they were. The "pcm" values break the form JUCE uses
// for base64 text, a byte count, a dot and then the data.
TEST (StateRestore, AClipWithoutUsableAudioKeepsThePreviousClip)
{
    const std::vector<std::vector<std::pair<const char*, const char*>>> cases{
        { { "frames", "-5" } },       { { "frames", "" } }, { { "pcm", "99999999999.AAAA" } },
        { { "pcm", "-5.AAAAAAAA" } }, { { "pcm", "" } },    { { "pcm", "no length here" } },
    };
    const auto good = goodState();
    for (const auto& attributes : cases)
    {
        juce::XmlElement xml (*good);
        auto* capture = xml.getChildByName ("CAPTURE");
        // The values are C strings, so a leading zero character means an empty one, which removes
        // the attribute.
        for (const auto& [attribute, value] : attributes)
            if (*value == 0)
                capture->removeAttribute (attribute);
            else
                capture->setAttribute (attribute, value);
        auto rig = knownState();
        restore (*rig->processor, blobOf (xml));
        SCOPED_TRACE (attributes[0].first + juce::String ("=") + attributes[0].second);
        EXPECT_EQ (parameter (*rig->processor, pids::pitch), 5.0f);
        const auto clip = rig->processor->worker.clip();
        EXPECT_EQ (clip.audio.getNumSamples(), 48000);
        EXPECT_EQ (rig->processor->worker.selection().first, 1000);
    }
}

// Values that are not finite as a float are skipped one by one. 1e300 and -1e39 are finite doubles
// but exceed the float range of about 3.4e38, so they count as well; the mix of 50 in the same
// blob must still be applied.
TEST (StateRestore, ParameterValuesThatAreNotNumbersAreIgnored)
{
    const auto good = goodState();
    juce::XmlElement xml (*good);
    const std::vector<std::pair<juce::String, const char*>> values{
        { pids::pitch, "nan" },    { pids::formant, "inf" }, { pids::fine, "1e300" },
        { pids::output, "-1e39" }, { pids::mix, "50" },
    };
    for (auto* child : xml.getChildIterator())
        for (const auto& [id, value] : values)
            if (child->getStringAttribute ("id") == id)
                child->setAttribute ("value", value);
    // The leading space is deliberate: the flag must still read as true.
    xml.setAttribute ("presetModified", " yes");

    auto rig = knownState();
    auto& p = *rig->processor;
    // Formant and fine get values of their own so that "ignored" can be told from "reset to the
    // default". Pitch needs none, as the known state already sets it to -3.
    rig->setParameter (pids::formant, 1.5f);
    rig->setParameter (pids::fine, 20.0f);
    restore (p, blobOf (xml));
    EXPECT_EQ (parameter (p, pids::pitch), -3.0f);
    EXPECT_EQ (parameter (p, pids::formant), 1.5f);
    EXPECT_EQ (parameter (p, pids::fine), 20.0f);
    EXPECT_EQ (parameter (p, pids::output), 0.0f);
    EXPECT_EQ (parameter (p, pids::mix), 50.0f);
    EXPECT_TRUE (p.presets.isModified());
    for (const auto& id : pids::allIds())
        EXPECT_TRUE (std::isfinite (parameter (p, id))) << id;
}

// The seed is fixed, so a failure repeats in the same round. Nothing is said about which blobs are
// accepted; only the rules that any resulting clip must keep are checked.
TEST (StateRestore, RandomDamageNeverBreaksTheProcessor)
{
    CaptureRig source;
    setClip (*source.processor, 4800, 100, 4000);
    const auto good = save (*source.processor);

    // One processor goes through all the rounds, so each restore starts from whatever the previous
    // one left.
    CaptureRig rig;
    auto& p = *rig.processor;
    juce::Random random (20261222);
    for (int round = 0; round < 300; ++round)
    {
        juce::MemoryBlock blob (good);
        auto* bytes = static_cast<uint8_t*> (blob.getData());
        // One to eight bytes are overwritten. Positions may repeat and a new byte may equal the
        // old one, so a round can leave the blob intact.
        const int damage = 1 + random.nextInt (8);
        for (int k = 0; k < damage; ++k)
            bytes[random.nextInt ((int) blob.getSize())] = (uint8_t) random.nextInt (256);
        // About half the rounds also shorten the blob. The + 1 gives sizes from 1 to the full
        // size, so it is never empty.
        if (random.nextBool())
            blob.setSize ((size_t) random.nextInt ((int) blob.getSize()) + 1);
        restore (p, blob);

        const auto clip = p.worker.clip();
        const int64_t n = clip.audio.getNumSamples();
        // The limit follows the restored sample rate, which may itself be damaged: 960,000 samples
        // at 48 kHz, fewer at a lower rate.
        ASSERT_LE (n, (int64_t) (20.0 * clip.info.sampleRate));
        ASSERT_EQ (clip.info.numSamples, n);
        ASSERT_LE ((int) clip.midi.size(), 4096);
        for (const auto& e : clip.midi)
            ASSERT_TRUE (e.offset >= 0 && e.offset < n && e.note >= 0 && e.note <= 127);
        // The selection is checked only when there is a clip; an empty one is an allowed outcome.
        if (n > 0)
        {
            ASSERT_TRUE (p.worker.selection().first >= 0 && p.worker.selection().first <= p.worker.selection().second
                         && p.worker.selection().second <= n);
        }
        ASSERT_TRUE (std::isfinite (clip.info.bpm) && clip.info.bpm > 0.0);
        ASSERT_TRUE (std::isfinite (clip.info.ppq));
    }
    for (const auto& id : pids::allIds())
        EXPECT_TRUE (std::isfinite (parameter (p, id))) << id;
    rig.setParameter (pids::pitch, 1.0f);
    EXPECT_TRUE (rig.waitForView (1)) << "the worker still renders";
}

namespace
{
// Restores `blob` into a processor in the known state, then saves: the next save's size, and how
// long it took (printed, never asserted).
struct NextSave
{
    juce::MemoryBlock blob;
    double seconds = 0.0;
};
NextSave restoreAndSave (CaptureRig& rig, const juce::MemoryBlock& blob)
{
    restore (*rig.processor, blob);
    // The clock starts after the restore, so the time covers the save alone.
    const auto started = std::chrono::steady_clock::now();
    NextSave next{ save (*rig.processor), 0.0 };
    next.seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    return next;
}

// Every attribute gets a name of its own, as XML forbids repeating one within an element. The
// leading space lets the text follow a quoted value directly: a count of 2 gives u0="1" and
// u1="1".
std::string attributes (int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += " u" + std::to_string (i) + "=\"1\"";
    return text;
}
} // namespace

// Only the parameters, "preset", "presetModified" and the CAPTURE fields are restored: whatever
// else a blob carries is dropped and never saved again. JUCE decodes an attribute named
// "base64:..." as binary data of whatever size its text declares: a 155-byte blob made the next
// save 266,667,323 bytes.
TEST (StateRestore, OnlyTheFormatsFieldsAreRestoredAndSavedAgain)
{
    // The text declares 266,666,666 bytes but carries a single character of data, so decoding it
    // would allocate far more than the blob holds.
    const std::string bomb = "base64:x=\"266666666.A\"";
    const std::pair<const char*, std::string> cases[] = {
        { "base64 attribute on the root",
          "<BROVIKPAX preset=\"Init\" " + bomb + "><PARAM id=\"pitch\" value=\"2\"/></BROVIKPAX>" },
        { "base64 attribute on a parameter",
          "<BROVIKPAX preset=\"Init\"><PARAM id=\"pitch\" value=\"2\" " + bomb + "/></BROVIKPAX>" },
        { "base64 attribute on an unknown child",
          "<BROVIKPAX preset=\"Init\"><PARAM id=\"pitch\" value=\"2\"/><JUNK " + bomb + "/></BROVIKPAX>" },
        { "unknown children and attributes",
          "<BROVIKPAX preset=\"Init\" colour=\"red\"><PARAM id=\"pitch\" value=\"2\" note=\"x\"/>"
          "<PARAM id=\"nosuch\" value=\"3\"/><OTHER a=\"b\"><DEEPER c=\"d\"/>text</OTHER></BROVIKPAX>" },
        { "a thousand unknown attributes",
          "<BROVIKPAX preset=\"Init\"" + attributes (1000) + "><PARAM id=\"pitch\" value=\"2\"/></BROVIKPAX>" },
    };
    // A processor with no clip and untouched parameters gives the size of an ordinary save,
    // against which the cases are measured.
    CaptureRig plain;
    const auto normal = save (*plain.processor);
    for (const auto& [what, text] : cases)
    {
        SCOPED_TRACE (what);
        const auto blob = rawBlob (text);
        CaptureRig rig;
        const auto next = restoreAndSave (rig, blob);
        std::cout << "[ next save ] " << what << ": " << blob.getSize() << "-byte blob, next save "
                  << next.blob.getSize() << " bytes in " << next.seconds * 1000.0 << " ms\n";
        EXPECT_EQ (parameter (*rig.processor, pids::pitch), 2.0f);
        // The 16 bytes leave room for values whose text differs in length. A short leftover such
        // as the "colour" attribute would fit in that margin, so the counts below are needed as
        // well.
        EXPECT_LE (next.blob.getSize(), normal.getSize() + 16);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (next.blob.getData(), (int) next.blob.getSize());
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getNumAttributes(), 2); // preset, presetModified
        // The blobs name one known parameter, yet the save lists 17: the children come from the
        // processor's own parameters, not from the blob. No CAPTURE is among them, since no clip
        // was loaded.
        EXPECT_EQ (xml->getNumChildElements(), 17);
        for (auto* child : xml->getChildIterator())
        {
            EXPECT_EQ (child->getTagName(), "PARAM");
            EXPECT_EQ (child->getNumAttributes(), 2) << child->getStringAttribute ("id");
        }
    }
}

// Blobs beyond what a state can be are refused before the parser sees them: more attributes
// than a state has (80,000 of them made every later save take 20 s), or more bytes than the
// largest state (20 s of clip at 768 kHz) holds.
TEST (StateRestore, BlobsBeyondAnyStatesSizeAreRefusedBeforeParsing)
{
    // All three are well-formed and ask for pitch 2, so accepting any of them would change the
    // known state. The second spreads its 80,000 attributes over 40,000 children with two each,
    // which a count per element would miss. The third puts about 101.7 million spaces in an XML
    // comment, so only its byte size is excessive.
    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        { "80,000 attributes", rawBlob ("<BROVIKPAX preset=\"Init\"" + attributes (80000)
                                        + "><PARAM id=\"pitch\" value=\"2\"/></BROVIKPAX>") },
        { "80,000 attributes over 80,000 children",
          rawBlob ("<BROVIKPAX preset=\"Init\">" + repeat ("<PARAM id=\"pitch\" value=\"2\"/>", 40000)
                   + "</BROVIKPAX>") },
        { "97 MB", rawBlob ("<BROVIKPAX preset=\"Init\"><PARAM id=\"pitch\" value=\"2\"/><!--"
                            + std::string (97 << 20, ' ') + "--></BROVIKPAX>") },
    };
    for (const auto& [what, blob] : cases)
    {
        SCOPED_TRACE (what);
        auto rig = knownState();
        const auto before = save (*rig->processor);
        const auto next = restoreAndSave (*rig, blob);
        std::cout << "[ next save ] " << what << ": " << blob.getSize() << "-byte blob, next save "
                  << next.blob.getSize() << " bytes in " << next.seconds * 1000.0 << " ms\n";
        // The save from before the restore must come back byte for byte: a refused blob changes
        // neither the parameters nor the clip.
        EXPECT_TRUE (next.blob == before);
    }
}

// The largest state the plug-in writes (20 seconds of clip at 768 kHz) still restores whole.
TEST (StateRestore, TheLargestStateStillRestores)
{
    CaptureRig source (false);
    Processor::CaptureInfo info;
    info.sampleRate = 768000.0;
    // One second more than a state keeps: 16,128,000 samples are loaded and 15,360,000 must come
    // back, so the saved state is as long as it can get.
    const int64_t n = 21 * 768000;
    source.loadClip (n, info, 0, n);
    const auto blob = save (*source.processor);
    // Confirms that the blob really is large, so that the test can't pass on a clip that was never
    // saved. Any size limit on restoring has to stay above this blob.
    EXPECT_GT (blob.getSize(), 80000000u);

    CaptureRig rig;
    restore (*rig.processor, blob);
    const auto clip = rig.processor->worker.clip();
    EXPECT_EQ (clip.audio.getNumSamples(), 20 * 768000);
}
