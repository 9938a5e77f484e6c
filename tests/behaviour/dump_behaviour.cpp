// Writes what the plug-in does with fixed settings into a folder, as files to compare byte for
// byte with the same program's output from another build (scripts/compare-behaviour.sh): the live
// output of processBlock and its display values, the render of a captured clip with its peaks,
// pitch curve and melody, and the state blobs with and without a clip. Also writes the voice and
// the MIDI file that pax-render renders for the same comparison.
//   pax-behaviour-dump FOLDER
// Uses only what a host and the window use: the processor's public operations, its parameters and
// presets, and the editor's CAPTURE key and tick.
#include "CaptureRig.h"
#include "Signals.h"

#include "clip/MelodyActions.h"
#include "editor/Editor.h"
#include "plugin/Processor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <iostream>
#include <optional>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 480;

// The host's transport: 100 bpm in 3/4 from quarter note 8, sample 96000.
struct PlayHead : paxtest::ScriptedPlayHead
{
    PlayHead()
    {
        playing = false;
        ppq = 8.0;
        timeInSamples = 96000;
        bpm = 100.0;
        numerator = 3;
    }
};

struct Setting
{
    const char* name;
    std::vector<std::pair<const char*, float>> values;
    const char* preset = nullptr;
    bool notes = false;
};

const std::vector<Setting>& settings()
{
    static const std::vector<Setting> all{
        { "transpose+5", { { "pitch", 5.0f } } },
        { "formant-5", { { "formant", -5.0f } } },
        { "quantize-a-minor", { { "mode", 1.0f }, { "key", 9.0f }, { "scale", 2.0f }, { "retune", 10.0f } } },
        { "robot", { { "mode", 2.0f }, { "robotNote", 50.0f } } },
        { "midi", { { "mode", 3.0f }, { "glide", 10.0f } }, nullptr, true },
        { "double-drive-tone", { { "double", 1.0f }, { "drive", 40.0f }, { "tone", -30.0f }, { "width", 70.0f } } },
        { "link+7-fine", { { "pitch", 7.0f }, { "link", 1.0f }, { "fine", 20.0f }, { "mix", 80.0f } } },
        { "preset-octave-up", {}, "Octave Up" },
        { "live-off", { { "live", 0.0f }, { "pitch", 3.0f } } },
    };
    return all;
}

std::vector<float> voiceSamples()
{
    using paxtest::VoiceSegment;
    paxtest::VoiceOptions options;
    options.breathNoise = 0.02f;
    return paxtest::makeVoice ({ VoiceSegment::steady (196.0, 0.6), VoiceSegment::slide (196.0, 262.0, 0.3),
                                 VoiceSegment::vibrato (262.0, 0.7, 5.5, 40.0), VoiceSegment::gap (0.25),
                                 VoiceSegment::steady (220.0, 0.8) },
                               kRate, options)
        .samples;
}

// The notes MIDI mode sings, in samples from the start of the voice.
struct Note
{
    int64_t at;
    int note;
    bool on;
};
const std::vector<Note> kNotes{
    { 2400, 55, true },   { 30000, 55, false },  { 30000, 59, true },  { 70000, 62, true },
    { 71000, 59, false }, { 100000, 62, false }, { 110000, 57, true }, { 140000, 57, false }
};

void apply (brovik::BrovikPaxProcessor& p, const Setting& s)
{
    if (s.preset != nullptr)
        p.presets.load (p.presets.indexOf (s.preset));
    for (const auto& [id, value] : s.values)
    {
        auto* param = p.apvts.getParameter (id);
        param->setValueNotifyingHost (param->convertTo0to1 (value));
    }
}

bool writeBytes (const juce::File& file, const void* data, size_t size)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && out.write (data, size);
}

bool writeFloats (const juce::File& file, const std::vector<float>& values)
{
    return writeBytes (file, values.data(), values.size() * sizeof (float));
}

bool writeState (brovik::BrovikPaxProcessor& p, const juce::File& file)
{
    juce::MemoryBlock state;
    p.getStateInformation (state);
    return writeBytes (file, state.getData(), state.getSize());
}

// Plays the voice through processBlock as a host does, the play head running; with `press`
// the CAPTURE key is pressed before the first block and the host stops after the voice.
// Returns the interleaved output; `display` gets one line of display values per block.
std::vector<float> play (brovik::BrovikPaxProcessor& p, PlayHead& head, const std::vector<float>& voice, bool notes,
                         juce::String& display)
{
    std::vector<float> out;
    juce::AudioBuffer<float> buffer (2, kBlock);
    juce::MidiBuffer midi;
    head.playing = true;
    for (size_t start = 0; start < voice.size(); start += kBlock)
    {
        const int n = (int) std::min<size_t> (kBlock, voice.size() - start);
        buffer.setSize (2, n, false, false, true);
        for (int i = 0; i < n; ++i)
        {
            buffer.setSample (0, i, voice[start + (size_t) i]);
            buffer.setSample (1, i, 0.8f * voice[start + (size_t) i]);
        }
        midi.clear();
        if (notes)
            for (const auto& e : kNotes)
                if (e.at >= (int64_t) start && e.at < (int64_t) start + n)
                    midi.addEvent (e.on ? juce::MidiMessage::noteOn (1, e.note, (juce::uint8) 100)
                                        : juce::MidiMessage::noteOff (1, e.note),
                                   (int) (e.at - (int64_t) start));
        p.processBlock (buffer, midi);
        for (int i = 0; i < n; ++i)
        {
            out.push_back (buffer.getSample (0, i));
            out.push_back (buffer.getSample (1, i));
        }
        display << (p.pitchValid.load() ? 1 : 0) << " " << juce::String (p.detectedNote.load(), 6) << " "
                << juce::String (p.targetNote.load(), 6) << " " << p.heldMidiNote.load() << "\n";
        head.advance (n, kRate);
    }
    return out;
}

void stopHost (brovik::BrovikPaxProcessor& p, PlayHead& head)
{
    head.playing = false;
    juce::AudioBuffer<float> buffer (2, kBlock);
    buffer.clear();
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
}

// Ticks the editor until its clip display holds a render of a clip, as the window would.
std::shared_ptr<const brovik::ClipView> waitForClip (brovik::BrovikPaxEditor& editor)
{
    for (int i = 0; i < 3000; ++i)
    {
        editor.tick();
        if (auto clip = editor.clipDisplay.clip; clip != nullptr && clip->numSamples > 0)
            return clip;
        juce::Thread::sleep (10);
    }
    return {};
}

std::optional<juce::MemoryBlock> waitForMelody (brovik::BrovikPaxProcessor& p)
{
    for (int i = 0; i < 3000; ++i)
    {
        const auto result = brovik::melodyactions::exportMelody (p, false, juce::Time (2024, 0, 1, 12, 0));
        if (result.file != juce::File())
        {
            juce::MemoryBlock bytes;
            result.file.loadFileAsData (bytes);
            result.file.deleteFile();
            return bytes;
        }
        juce::Thread::sleep (10);
    }
    return std::nullopt;
}

juce::String describe (const brovik::ClipView& v)
{
    juce::String s;
    s << "sampleRate " << v.sampleRate << "\nbpm " << v.bpm << "\nppq " << juce::String (v.ppq, 9) << "\nsig "
      << v.timeSigNumerator << "/" << v.timeSigDenominator << "\nhasPpq " << (v.hasPpq ? 1 : 0) << "\nnumSamples "
      << v.numSamples << "\nsel " << v.selStart << " " << v.selEnd << "\ntimeInSamples " << v.timeInSamples
      << "\npositionLabel " << v.positionLabel << "\nregion " << v.region.getNumChannels() << "x"
      << v.region.getNumSamples() << "\npitchCurve " << (int) v.pitchCurve.size() << "\n";
    for (const auto& r : v.pitchCurve)
        s << r.sample << " " << (r.voiced ? 1 : 0) << " " << juce::String (r.detected, 6) << " "
          << juce::String (r.rendered, 6) << "\n";
    return s;
}

bool dumpClip (const brovik::ClipView& v, const juce::File& dir, const juce::String& name)
{
    std::vector<float> region;
    for (int i = 0; i < v.region.getNumSamples(); ++i)
        for (int c = 0; c < v.region.getNumChannels(); ++c)
            region.push_back (v.region.getSample (c, i));
    return writeFloats (dir.getChildFile (name + ".region.f32"), region)
           && writeFloats (dir.getChildFile (name + ".dry.f32"), v.dryPeaks)
           && writeFloats (dir.getChildFile (name + ".wet.f32"), v.wetPeaks)
           && dir.getChildFile (name + ".view.txt").replaceWithText (describe (v));
}

juce::MidiFile notesAsMidiFile()
{
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0.0); // 120 bpm: 960 ticks a second
    for (const auto& e : kNotes)
    {
        const double ticks = (double) e.at / kRate * 960.0;
        track.addEvent (e.on ? juce::MidiMessage::noteOn (1, e.note, (juce::uint8) 100)
                             : juce::MidiMessage::noteOff (1, e.note),
                        ticks);
    }
    track.updateMatchedPairs();
    juce::MidiFile file;
    file.setTicksPerQuarterNote (480);
    file.addTrack (track);
    return file;
}

bool writeVoiceWav (const std::vector<float>& voice, const juce::File& file)
{
    file.deleteFile();
    juce::WavAudioFormat wav;
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (!stream->openedOk())
        return false;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), kRate, 1, 32, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    const float* channels[] = { voice.data() };
    return writer->writeFromFloatArrays (channels, 1, (int) voice.size());
}

// Restores a blob into a fresh processor, waits for its render and writes the view and the
// state saved again (as NAME.* and state-NAME.bin).
bool restoreAndDump (const juce::MemoryBlock& state, const juce::File& dir, const juce::String& name)
{
    brovik::BrovikPaxProcessor p;
    p.renderFolder = dir.getChildFile ("renders");
    brovik::BrovikPaxEditor editor (p);
    editor.stopTicking();
    p.setStateInformation (state.getData(), (int) state.getSize());
    const auto clip = waitForClip (editor);
    if (clip == nullptr)
    {
        std::cerr << name << ": no render of the restored clip\n";
        return false;
    }
    return dumpClip (*clip, dir, name) && writeState (p, dir.getChildFile ("state-" + name + ".bin"));
}

int run (const juce::File& dir)
{
    dir.createDirectory();
    const auto renders = dir.getChildFile ("renders");
    renders.deleteRecursively();
    renders.createDirectory();
    const auto voice = voiceSamples();
    bool ok = writeVoiceWav (voice, dir.getChildFile ("voice.wav"));
    {
        juce::FileOutputStream mid (dir.getChildFile ("notes.mid"));
        mid.setPosition (0);
        mid.truncate();
        ok = ok && notesAsMidiFile().writeTo (mid);
    }

    for (const auto& s : settings())
    {
        // The live path: the voice through processBlock.
        {
            brovik::BrovikPaxProcessor p;
            p.renderFolder = renders;
            PlayHead head;
            p.setPlayHead (&head);
            apply (p, s);
            p.prepareToPlay (kRate, kBlock);
            juce::String display;
            ok = writeFloats (dir.getChildFile (juce::String ("live-") + s.name + ".f32"),
                              play (p, head, voice, s.notes, display))
                 && ok;
            ok = dir.getChildFile (juce::String ("live-") + s.name + ".display.txt").replaceWithText (display) && ok;
            ok = writeState (p, dir.getChildFile (juce::String ("state-") + s.name + ".bin")) && ok;
            p.setPlayHead (nullptr);
        }

        // A capture of the same voice, rendered by the worker with the same settings.
        {
            brovik::BrovikPaxProcessor p;
            p.renderFolder = renders;
            PlayHead head;
            p.setPlayHead (&head);
            brovik::BrovikPaxEditor editor (p);
            editor.stopTicking();
            apply (p, s);
            p.prepareToPlay (kRate, kBlock);
            editor.captureClicked();
            juce::String display;
            play (p, head, voice, s.notes, display);
            stopHost (p, head);
            const auto clip = waitForClip (editor);
            if (clip == nullptr)
            {
                std::cerr << s.name << ": no render of the capture\n";
                return 1;
            }
            ok = dumpClip (*clip, dir, juce::String ("clip-") + s.name) && ok;
            if (const auto melody = waitForMelody (p))
                ok = writeBytes (dir.getChildFile (juce::String ("melody-") + s.name + ".mid"), melody->getData(),
                                 melody->getSize())
                     && ok;
            else
            {
                std::cerr << s.name << ": no melody\n";
                return 1;
            }
            ok = writeState (p, dir.getChildFile (juce::String ("state-clip-") + s.name + ".bin")) && ok;

            // The state restored into a fresh processor, rendered and saved again; then the same
            // blob with a region chosen inside the clip.
            juce::MemoryBlock state;
            p.getStateInformation (state);
            p.setPlayHead (nullptr);
            ok = restoreAndDump (state, dir, juce::String ("restored-") + s.name) && ok;
            auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
            auto* capture = xml != nullptr ? xml->getChildByName ("CAPTURE") : nullptr;
            if (capture == nullptr)
                return 1;
            capture->setAttribute ("selA", 30011);
            capture->setAttribute ("selB", 90000);
            juce::MemoryBlock selected;
            juce::AudioProcessor::copyXmlToBinary (*xml, selected);
            ok = restoreAndDump (selected, dir, juce::String ("region-") + s.name) && ok;
        }
    }

    // A fresh processor's state, and one after a preset and a change (the modified mark).
    {
        brovik::BrovikPaxProcessor p;
        ok = writeState (p, dir.getChildFile ("state-fresh.bin")) && ok;
        p.presets.load (p.presets.indexOf ("Hard Tune A Minor"));
        auto* mix = p.apvts.getParameter ("mix");
        mix->setValueNotifyingHost (mix->convertTo0to1 (64.0f));
        ok = writeState (p, dir.getChildFile ("state-preset-modified.bin")) && ok;
    }
    return ok ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: pax-behaviour-dump FOLDER\n";
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI juce;
    return run (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
}
