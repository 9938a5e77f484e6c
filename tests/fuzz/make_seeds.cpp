// Writes the seed corpora of the fuzz targets: small valid inputs of each kind, so that the
// fuzzers start from states, files, settings and note texts the plug-in really produces.
//   pax_fuzz_seeds <corpus folder>

#include "ParameterHost.h"
#include "plugin/Processor.h"
#include "plugin/StateCodec.h"
#include "presets/PresetFile.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
using Processor = brovik::BrovikPaxProcessor;

// Root of every corpus folder. main sets it before calling the seed functions, because writeSeed
// resolves each target against it.
juce::File corpus;

// Each target gets a subfolder of its own, created on demand. replaceWithData overwrites, so a
// rerun renews the seeds, and two seeds sharing a target and a name would leave only the later
// one.
void writeSeed (const juce::String& target, const juce::String& name, const void* data, size_t size)
{
    auto folder = corpus.getChildFile (target);
    folder.createDirectory();
    folder.getChildFile (name).replaceWithData (data, size);
}

void writeSeed (const juce::String& target, const juce::String& name, const juce::String& text)
{
    // The byte count leaves out the terminating null, so the seed holds the text alone.
    writeSeed (target, name, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

void setParameter (juce::AudioProcessorValueTreeState& apvts, const juce::String& id, float value)
{
    auto* param = apvts.getParameter (id);
    // Callers pass plain units, such as 70 for the mix, and convertTo0to1 maps them to the 0 to 1
    // range that setValueNotifyingHost expects. The id must name an existing parameter, as the
    // pointer is used directly.
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

// A short clip: a 220 Hz tone (the right channel at half level) with one note.
void setClip (Processor& p, int n, int64_t a, int64_t b, bool knownPosition)
{
    juce::AudioBuffer<float> audio (2, n);
    for (int i = 0; i < n; ++i)
    {
        // One cycle at 48 kHz is about 218 samples, so the 1200-sample clip holds five and a half
        // cycles.
        const float x = 0.5f * (float) std::sin (2.0 * 3.141592653589793 * 220.0 * i / 48000.0);
        audio.setSample (0, i, x);
        audio.setSample (1, i, 0.5f * x);
    }
    // An unknown position is given as hasPpq false with a time of -1, since 0 would be a valid
    // sample time.
    Processor::CaptureInfo info;
    info.hasPpq = knownPosition;
    info.ppq = knownPosition ? 8.0 : 0.0;
    info.timeInSamples = knownPosition ? 96000 : -1;
    info.numSamples = n;
    p.worker.setClip (std::move (audio),
                      std::vector<brovik::CapMidi>{ { 10, 60, true }, { 300, 60, false }, { 400, 64, true } }, info, a,
                      b);
}

void stateSeeds()
{
    // Each state is built once and kept with its seed name, so the closing loop can write
    // identical bytes to both targets.
    std::vector<std::pair<juce::String, juce::MemoryBlock>> blobs;
    const auto save = [&] (Processor& p, const char* name)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        blobs.emplace_back (name, block);
    };
    {
        // Every seed gets a fresh Processor in its own scope, so no setting carries over from one
        // to the next.
        Processor p;
        save (p, "default");
    }
    {
        Processor p;
        // The preset loads first, so the mix set afterwards remains as an edit on top of it.
        p.presets.load (p.presets.indexOf ("Half Step Up"));
        setParameter (p.apvts, pids::mix, 70.0f);
        setClip (p, 1200, 100, 900, true);
        save (p, "clip-with-notes");
    }
    {
        Processor p;
        setParameter (p.apvts, pids::mode, 1.0f);
        setParameter (p.apvts, pids::scale, 2.0f);
        setParameter (p.apvts, pids::dbl, 1.0f);
        setClip (p, 600, 0, 600, false);
        save (p, "clip-unknown-position");
    }
    {
        // This state is built as XML instead of being saved by a Processor, so it stays the same
        // when the saving code changes. copyXmlToBinary adds the binary header that JUCE's
        // matching reader looks for.
        juce::XmlElement root ("brovikpax");
        root.setAttribute ("preset", "Octave Up");
        root.setAttribute ("presetModified", "1");
        auto* param = root.createNewChildElement ("PARAM");
        param->setAttribute ("id", "pitch");
        param->setAttribute ("value", 12.0);
        auto* capture = root.createNewChildElement ("CAPTURE");
        capture->setAttribute ("frames", 4);
        // Eight values make four frames of two channels, so the frames attribute must change along
        // with this array.
        const int16_t frames[8] = { 0, 0, 16000, -16000, 32767, -32767, -8000, 8000 };
        // MemoryBlock uses its own base64 form, with the byte count and a dot in front, so a
        // standard encoder's output would not be equivalent.
        capture->setAttribute ("pcm", juce::MemoryBlock (frames, sizeof (frames)).toBase64Encoding());
        // The offsets 0, 2, 1 are deliberately not in ascending order, and note 62 is never
        // switched off.
        capture->setAttribute ("midi", "0:60:1;2:60:0;1:62:1;");
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (root, block);
        blobs.emplace_back ("hand-written", block);
    }
    for (const auto& target : { "state_bytes", "state_blob" })
        for (const auto& [name, block] : blobs)
            writeSeed (target, name, block.getData(), block.getSize());
}

void presetSeeds()
{
    paxtest::ParameterHost host;

    auto ids = brovik::PaxPresets::parameterIds();
    // The generated documents leave out the live parameter; the hand-written minimal seed below
    // carries it instead.
    ids.removeString (pids::live);
    // Reads the host's values at the time of the call, so the setParameter calls between two
    // documents are what make them differ.
    const auto document = [&] (const juce::String& name)
    {
        juce::MemoryOutputStream out;
        brovik::presetfile::makeDocument (name, host.apvts, ids)->writeTo (out, {});
        return out.toString();
    };
    writeSeed ("preset_file", "init.bppreset", document ("Init"));
    setParameter (host.apvts, pids::pitch, -5.0f);
    setParameter (host.apvts, pids::formant, 3.0f);
    setParameter (host.apvts, pids::mode, 2.0f);
    setParameter (host.apvts, pids::robotNote, 55.0f);
    // The preset name contains a slash, which cannot stand in a file name, so the seed's file name
    // is given separately.
    writeSeed ("preset_file", "robot.bppreset", document ("Lead / Chorus"));
    writeSeed ("preset_file", "minimal.bppreset", juce::String ("<X pitch=\"7\" live=\"0\"/>"));
    writeSeed ("preset_file", "no-name.bppreset",
               juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<BROVIKPAXPRESET mode=\"1\" key=\"9\" "
                             "scale=\"2\" retune=\"0\"/>\r\n"));
    // A file saved by another editor as UTF-16 with a byte-order mark.
    const juce::String text ("<BROVIKPAXPRESET name=\"Wide\" double=\"1\" width=\"100\"/>");
    juce::MemoryOutputStream utf16;
    // writeShort stores the low byte first, so the mark becomes FF FE, which announces
    // little-endian UTF-16. The text goes through the same call and therefore matches the mark.
    utf16.writeShort ((short) 0xfeff);
    // One 16-bit unit per character is enough because the text is ASCII; characters above 0xFFFF
    // would need surrogate pairs.
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
        utf16.writeShort ((short) *p);
    writeSeed ("preset_file", "utf16.bppreset", utf16.getData(), utf16.getDataSize());
}

// The engine target's input: header, Params, the number of blocks less one, the blocks, then
// the sample pattern.
struct EngineSeed
{
    std::vector<uint8_t> bytes;

    // Appends the value's bytes in the machine's own byte order and without padding. The
    // argument's type therefore sets the field's size: a bare 0 would take four bytes where
    // (uint8_t) 0 takes one, hence the casts at the calls.
    template <typename T>
    EngineSeed& put (T v)
    {
        const auto* p = reinterpret_cast<const uint8_t*> (&v);
        bytes.insert (bytes.end(), p, p + sizeof (T));
        return *this;
    }

    // Writes field by field, since copying the whole struct could bring padding bytes along. The
    // order is part of the input format, so it must stay in step with the code that reads it.
    EngineSeed& params (const pax::Params& p)
    {
        put (p.mode).put (p.pitch).put (p.fine).put (p.formant).put ((uint8_t) p.link);
        put (p.key).put (p.scale).put (p.robotNote).put (p.retune).put (p.glide).put (p.mix);
        put (p.drive).put (p.tone).put ((uint8_t) p.dbl).put (p.width).put (p.output);
        return *this;
    }

    // kind 0 raw floats, 1 16-bit pattern, 2 sine; amplitude in 64ths; frequency 40 + 4·f Hz.
    EngineSeed& block (uint16_t n, bool mono, int kind, uint8_t amplitude, uint8_t frequency,
                       std::vector<pax::MidiEvent> events = {})
    {
        // The length is stored less one, so n must be at least 1; 0 would wrap to 65535. Bit 0 of
        // the next byte is the mono flag and the kind sits above it: a mono sine of 3000 samples
        // gives 2999, then 1 | (2 << 1) = 5.
        put ((uint16_t) (n - 1)).put ((uint8_t) ((mono ? 1 : 0) | (kind << 1)));
        // The event count has one byte, so a block can carry at most 255 events.
        put (amplitude).put (frequency).put ((uint8_t) events.size());
        for (const auto& e : events)
            put (e.offset).put (e.note).put ((uint8_t) e.on);
        return *this;
    }
};

void engineSeeds()
{
    const auto write = [] (const char* name, const EngineSeed& s)
    { writeSeed ("engine", name, s.bytes.data(), s.bytes.size()); };

    pax::Params transpose;
    transpose.pitch = 5.0f;
    // The 2 after the parameters stands for three blocks. It is not derived from the block()
    // calls, so both must change together. Amplitude 32 is 32/64 = 0.5 and frequency 45 is 40 + 4
    // * 45 = 220 Hz.
    write ("transpose-sine", EngineSeed()
                                 .put ((uint8_t) 0)
                                 .params (transpose)
                                 .put ((uint8_t) 2)
                                 .block (2048, false, 2, 32, 45)
                                 .block (2048, false, 2, 32, 45)
                                 .block (1024, false, 2, 32, 45));

    pax::Params quantize;
    quantize.mode = pax::Mode::quantize;
    quantize.key = 9;
    quantize.scale = 2;
    quantize.fine = 30.0f;
    quantize.drive = 0.5f;
    // Amplitude 255 is 255/64, almost 4, so the sine goes far beyond full scale into the drive.
    write ("quantize-loud",
           EngineSeed().put ((uint8_t) 0).params (quantize).put ((uint8_t) 0).block (4096, false, 2, 255, 60));

    pax::Params robot;
    robot.mode = pax::Mode::robot;
    robot.formant = -4.0f;
    robot.link = true;
    robot.tone = -0.5f;
    write ("robot-mono", EngineSeed()
                             .put ((uint8_t) 0)
                             .params (robot)
                             .put ((uint8_t) 1)
                             .block (3000, true, 2, 40, 20)
                             .block (3000, true, 2, 40, 20));

    pax::Params midi;
    midi.mode = pax::Mode::midi;
    midi.dbl = true;
    midi.width = 0.7f;
    midi.glide = 0.0f;
    // Note 67 is still held when the first block ends and is released at the start of the second,
    // so a note crosses the block boundary.
    auto pattern = EngineSeed()
                       .put ((uint8_t) 0)
                       .params (midi)
                       .put ((uint8_t) 1)
                       .block (2400, false, 1, 64, 0, { { 5, 60, true }, { 900, 67, true }, { 1500, 60, false } })
                       .block (2400, false, 1, 64, 0, { { 0, 67, false } });
    // The 200 samples hold exactly one sine cycle, so repeating them makes no jump at the join.
    // They must follow the last block, where the format has its pattern.
    for (int i = 0; i < 200; ++i)
        pattern.put ((int16_t) std::lround (12000.0 * std::sin (2.0 * 3.141592653589793 * i / 200.0)));
    write ("midi-double-pattern", pattern);

    // One block three engine pieces long, its notes on both sides of the pieces' edges.
    write ("midi-long-block",
           EngineSeed().put ((uint8_t) 0).params (midi).put ((uint8_t) 0)
               .block (12000, false, 2, 40, 45,
                       { { 5, 60, true }, { 4095, 64, true }, { 4096, 60, false }, { 9000, 67, true } }));

    pax::Params thin;
    thin.tone = 0.8f;
    thin.output = 12.0f;
    thin.mix = 0.5f;
    // Unlike the zero headers above, this one is followed by a sample rate, written as a double.
    // The four floats at the end are far fewer than the block's 512 samples.
    write ("rate-44100-raw", EngineSeed()
                                 .put ((uint8_t) 0xA5)
                                 .put (44100.0)
                                 .params (thin)
                                 .put ((uint8_t) 0)
                                 .block (512, false, 0, 0, 0)
                                 .put (0.25f)
                                 .put (-0.5f)
                                 .put (0.75f)
                                 .put (-1.0f));
}

void midiTextSeeds()
{
    const auto write = [] (const char* name, int32_t length, uint16_t capacity, const char* text)
    {
        // Six header bytes, the length in four and the capacity in two, come before the text,
        // which is added without its terminating null.
        std::vector<uint8_t> bytes (6);
        std::memcpy (bytes.data(), &length, 4);
        std::memcpy (bytes.data() + 4, &capacity, 2);
        bytes.insert (bytes.end(), text, text + std::strlen (text));
        writeSeed ("midi_text", name, bytes.data(), bytes.size());
    };
    write ("notes", 48000, 4096, "0:60:1;2400:60:0;2400:64:1;47999:64:0;");
    write ("out-of-order", 1000, 4096, "900:62:1;10:60:1;10:61:1;500:60:0;");
    // The entries have too few fields, too many fields, letters, a negative offset, a note one
    // above MIDI's highest of 127, nothing at all, and spaces around the numbers.
    write ("malformed", 1000, 4096, "5:60;1:2:3:4;x:y:z;-1:60:1;5:128:1;; 7 : 61 : 1 ;");
    // Three events meet a capacity of two, so the list is one longer than its limit.
    write ("capacity", 100000, 2, "1:60:1;2:61:1;3:62:1;");
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: pax_fuzz_seeds <corpus folder>\n");
        return 2;
    }
    // JUCE's message manager has to exist before the processors are built, and this object keeps
    // it until main returns.
    juce::ScopedJuceInitialiser_GUI juce;
    // getChildFile returns an absolute path as it is, so the argument may be relative or absolute.
    corpus = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    stateSeeds();
    presetSeeds();
    engineSeeds();
    midiTextSeeds();
    return 0;
}
