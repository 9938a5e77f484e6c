// pax-render: renders audio files through the real plug-in processor, block by block, exactly
// as a host would, with a play head that reports a playing transport.

#include "MelodyCommand.h"
#include "RenderOptions.h"

#include "plugin/Processor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <iostream>
#include <unistd.h>

namespace
{
class RenderPlayHead : public juce::AudioPlayHead
{
public:
    RenderPlayHead (double r, double b) : rate (r), bpm (b) {}

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (true);
        info.setBpm (bpm);
        info.setTimeSignature (TimeSignature { 4, 4 });
        info.setTimeInSamples (position);
        info.setTimeInSeconds ((double) position / rate);
        info.setPpqPosition ((double) position / rate * bpm / 60.0);
        return info;
    }

    double rate, bpm;
    juce::int64 position = 0;
};

struct TimedNote
{
    juce::int64 sample;
    juce::MidiMessage message;
};

int fail (int code, const juce::String& message)
{
    std::cerr << "pax-render: " << message << std::endl;
    return code;
}

bool readMidiNotes (const juce::File& file, double rate, std::vector<TimedNote>& notes)
{
    juce::FileInputStream in (file);
    juce::MidiFile midi;
    if (! in.openedOk() || ! midi.readFrom (in))
        return false;
    midi.convertTimestampTicksToSeconds();
    for (int t = 0; t < midi.getNumTracks(); ++t)
        for (const auto* e : *midi.getTrack (t))
            if (e->message.isNoteOnOrOff())
                notes.push_back ({ (juce::int64) std::llround (e->message.getTimeStamp() * rate), e->message });
    std::stable_sort (notes.begin(), notes.end(), [] (const auto& a, const auto& b) { return a.sample < b.sample; });
    return true;
}

void listParams (brovik::BrovikPaxProcessor& p)
{
    for (const auto& id : pids::allIds())
    {
        auto* param = p.apvts.getParameter (id);
        const auto& r = param->getNormalisableRange();
        std::cout << id << "\t" << param->getName (64) << "\t";
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (param))
            std::cout << choice->choices.joinIntoString ("|");
        else
            std::cout << r.start << " ... " << r.end;
        std::cout << "\tdefault " << param->getCurrentValueAsText() << "\n";
    }
}

void progress (double fraction)
{
    const int width = 40;
    const int filled = juce::jlimit (0, width, (int) (fraction * width));
    std::cerr << "\r[" << std::string ((size_t) filled, '#') << std::string ((size_t) (width - filled), ' ') << "] "
              << (int) (fraction * 100.0) << "%" << std::flush;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));
    if (paxrender::isMelodyCommand (args))
        return paxrender::melodyMain (args);

    auto processor = std::make_unique<brovik::BrovikPaxProcessor>();
    const auto parsed = paxrender::parse (args, processor->apvts);
    if (! parsed.options)
    {
        std::cerr << "pax-render: " << parsed.error << "\n" << paxrender::usage();
        return parsed.exitCode;
    }
    const auto& o = *parsed.options;
    if (o.listParams)
    {
        listParams (*processor);
        return 0;
    }
    if (o.listPresets)
    {
        for (const auto& item : processor->presets.list())
            std::cout << item.index << "\t" << item.category << "\t" << item.name << "\n";
        return 0;
    }

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (o.input));
    if (reader == nullptr)
        return fail (1, "cannot read " + o.input.getFullPathName());
    const int channels = (int) reader->numChannels;
    const double rate = reader->sampleRate;
    const auto length = (juce::int64) reader->lengthInSamples;
    if (channels < 1 || channels > 2)
        return fail (1, "only mono and stereo files can be rendered");
    if (rate < 8000.0 || rate > 768000.0)
        return fail (1, "unsupported sample rate " + juce::String (rate));

    juce::AudioBuffer<float> source (channels, (int) length);
    reader->read (&source, 0, (int) length, 0, true, channels > 1);
    reader.reset();

    std::vector<TimedNote> notes;
    if (o.midiFile != juce::File() && ! readMidiNotes (o.midiFile, rate, notes))
        return fail (1, "cannot read the MIDI file " + o.midiFile.getFullPathName());

    if (channels == 1)
    {
        juce::AudioProcessor::BusesLayout mono;
        mono.inputBuses.add (juce::AudioChannelSet::mono());
        mono.outputBuses.add (juce::AudioChannelSet::mono());
        processor->setBusesLayout (mono);
    }
    processor->setRateAndBufferSizeDetails (rate, o.block);
    processor->prepareToPlay (rate, o.block);
    // The preset first, so that --set values refine it.
    if (o.preset.isNotEmpty())
    {
        const int index = processor->presets.indexOf (o.preset);
        if (index < 0)
            return fail (2, "no preset named \"" + o.preset + "\" (see --list-presets)");
        processor->presets.load (index);
    }
    for (const auto& s : o.settings)
    {
        auto* param = processor->apvts.getParameter (s.id);
        param->setValueNotifyingHost (param->convertTo0to1 (s.value));
    }

    RenderPlayHead head (rate, o.bpm);
    processor->setPlayHead (&head);
    const int latency = processor->getLatencySamples();
    const juce::int64 skip = o.keepLatency ? 0 : latency;
    const juce::int64 total = length + skip;

    const auto temp = o.output.getSiblingFile ("." + o.output.getFileName() + ".partial");
    temp.deleteFile();
    std::unique_ptr<juce::AudioFormatWriter> writer;
    {
        auto stream = std::make_unique<juce::FileOutputStream> (temp);
        if (! stream->openedOk())
            return fail (1, "cannot write " + o.output.getFullPathName());
        juce::WavAudioFormat wav;
        writer.reset (wav.createWriterFor (stream.get(), rate, (unsigned int) channels, 24, {}, 0));
        if (writer == nullptr)
        {
            stream.reset();
            temp.deleteFile();
            return fail (1, "cannot write " + o.output.getFullPathName());
        }
        stream.release(); // the writer owns it now
    }

    const bool showProgress = ! o.quiet && isatty (STDERR_FILENO);
    const auto started = std::chrono::steady_clock::now();
    juce::AudioBuffer<float> buffer (channels, o.block);
    juce::MidiBuffer midi;
    size_t nextNote = 0;
    bool ok = true;
    for (juce::int64 pos = 0; pos < total && ok; pos += o.block)
    {
        const int n = (int) std::min<juce::int64> (o.block, total - pos);
        buffer.setSize (channels, n, false, false, true);
        buffer.clear();
        const int available = (int) juce::jlimit<juce::int64> (0, n, length - pos);
        for (int c = 0; c < channels; ++c)
            if (available > 0)
                buffer.copyFrom (c, 0, source, c, (int) pos, available);

        midi.clear();
        while (nextNote < notes.size() && notes[nextNote].sample < pos + n)
        {
            midi.addEvent (notes[nextNote].message, (int) std::max<juce::int64> (0, notes[nextNote].sample - pos));
            ++nextNote;
        }

        head.position = pos;
        processor->processBlock (buffer, midi);

        // Drop the first `skip` output samples so output sample i belongs to input sample i.
        const juce::int64 from = std::max<juce::int64> (pos, skip);
        const juce::int64 to = std::min<juce::int64> (pos + n, skip + length);
        if (to > from)
            ok = writer->writeFromAudioSampleBuffer (buffer, (int) (from - pos), (int) (to - from));
        if (showProgress && (pos / o.block) % 64 == 0)
            progress ((double) pos / (double) total);
    }
    processor->setPlayHead (nullptr);
    if (showProgress)
        progress (1.0), std::cerr << "\n";

    ok = ok && writer->flush();
    writer.reset();
    if (! ok || ! temp.moveFileTo (o.output))
    {
        temp.deleteFile();
        return fail (1, "cannot write " + o.output.getFullPathName());
    }

    const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    if (! o.quiet)
        std::cerr << "pax-render: " << juce::String ((double) length / rate, 2) << " s at " << rate << " Hz, latency "
                  << latency << " samples, " << juce::String ((double) length / rate / std::max (seconds, 1e-9), 1)
                  << "x real time -> " << o.output.getFullPathName() << std::endl;
    return 0;
}
