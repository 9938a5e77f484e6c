/*
 * Transcribes one audio file into notes and writes them as MIDI or CSV, or prints their key.
 * melodyMain parses the arguments into MelodyOptions and passes them to runMelody, which loads the
 * whole input, transcribes it once and derives each requested output from that one list of notes.
 * Messages go to stderr and the key line to stdout, so the key can be piped. Failures travel back
 * as exit statuses: 2 from parsing, 1 or 3 from running.
 */
#include "MelodyCommand.h"

#include "clip/KeyDetect.h"
#include "clip/MidiFileOut.h"
#include "pax/Engine.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <iostream>
#include <limits>

namespace paxrender
{
namespace
{
    const char* const kMelodyUsage =
        "usage: pax-render IN [--melody OUT.mid] [--melody-csv OUT.csv] [--detect-key] [--bpm X] [--quiet]\n";

    // Returns the code it is given, so that a caller can report and leave in one statement.
    int fail (int code, const juce::String& message)
    {
        std::cerr << "pax-render: " << message << std::endl;
        return code;
    }

    // Writes beside the target first, so that a failed write leaves no partial file.
    bool writeReplacing (const juce::File& target, const juce::MemoryBlock& bytes)
    {
        // For out.mid this is .out.mid.partial in the same folder, which lets the final move stay
        // within one directory. One left by an earlier run is deleted before writing.
        const auto temp = target.getSiblingFile ("." + target.getFileName() + ".partial");
        temp.deleteFile();
        if (!brovik::melody::writeNewFile (temp, bytes) || !temp.moveFileTo (target))
        {
            temp.deleteFile();
            return false;
        }
        return true;
    }

    // Note positions are in samples, so dividing by the rate gives seconds: sample 22050 at 44100
    // Hz is written as 0.5000. Without notes the result is just the header line.
    juce::String csvOf (const std::vector<brovik::melody::Note>& notes, double rate)
    {
        juce::String text ("start,end,note,cents,velocity\n");
        for (const auto& n : notes)
            text << juce::String ((double) n.start / rate, 4) << "," << juce::String ((double) n.end / rate, 4) << ","
                 << n.note << "," << juce::String (n.cents, 1) << "," << n.velocity << "\n";
        return text;
    }
} // namespace

bool isMelodyCommand (const juce::StringArray& args)
{
    // Whole arguments are compared, wherever they stand. The --melody=FILE form does not match
    // here, and parseMelody takes only the separate form as well.
    return args.contains ("--melody") || args.contains ("--melody-csv") || args.contains ("--detect-key");
}

std::optional<MelodyOptions> parseMelody (const juce::StringArray& args, juce::String& error)
{
    MelodyOptions o;
    juce::StringArray positional;
    // Relative paths are resolved against the working directory; getChildFile leaves an absolute
    // path as it is.
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--melody" || a == "--melody-csv")
        {
            if (!hasValue)
            {
                error = a + " needs a file";
                return std::nullopt;
            }
            (a == "--melody" ? o.midiOut : o.csvOut) = cwd.getChildFile (args[++i]);
        }
        else if (a == "--bpm")
        {
            // A lone --bpm at the end leaves the text empty and falls into the same error as a bad
            // number. The emptiness test is needed because strtod on an empty string also stops at
            // the terminator.
            const auto text = hasValue ? args[++i].trim() : juce::String();
            // Has to be a named string, since `end` points into its characters.
            const auto utf8 = text.toStdString();
            char* end = nullptr;
            const double v = std::strtod (utf8.c_str(), &end);
            // Requiring the terminator at `end` refuses trailing text such as 120x. strtod also
            // accepts words like nan, which would pass both range comparisons, hence the isfinite
            // test.
            if (text.isEmpty() || *end != '\0' || !std::isfinite (v) || v < 20.0 || v > 400.0)
            {
                error = "--bpm needs a tempo from 20 to 400";
                return std::nullopt;
            }
            o.bpm = v;
        }
        else if (a == "--detect-key")
            o.detectKey = true;
        else if (a == "--quiet")
            o.quiet = true;
        else if (a.startsWith ("--"))
        {
            error = a + " does not go with the melody options";
            return std::nullopt;
        }
        else
            positional.add (a);
    }
    // Counted after the loop, so the input may stand before, between or after the options.
    if (positional.size() != 1)
    {
        error = "the melody options take one input file and no output audio";
        return std::nullopt;
    }
    o.input = cwd.getChildFile (positional[0]);
    return o;
}

int melodyMain (const juce::StringArray& args)
{
    juce::String error;
    const auto parsed = parseMelody (args, error);
    if (!parsed)
    {
        std::cerr << "pax-render: " << error << "\n" << kMelodyUsage;
        return 2;
    }
    return runMelody (*parsed);
}

int runMelody (const MelodyOptions& o)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (o.input));
    if (reader == nullptr)
        return fail (1, "cannot read " + o.input.getFullPathName());
    const int channels = (int) reader->numChannels;
    const double rate = reader->sampleRate;
    // The buffer and the transcription count frames in int, so the length is checked before the
    // cast below.
    if (reader->lengthInSamples > std::numeric_limits<int>::max())
        return fail (1, "the file is too long");
    const auto length = (int) reader->lengthInSamples;
    if (channels < 1 || channels > 2)
        return fail (1, "only mono and stereo files can be read");
    if (rate < 8000.0 || rate > 768000.0)
        return fail (1, "unsupported sample rate " + juce::String (rate));
    juce::AudioBuffer<float> audio (channels, length);
    reader->read (&audio, 0, length, 0, true, channels > 1);
    // Closes the input before any output is written; the samples are in memory by now.
    reader.reset();

    // A null second channel stands for mono.
    const auto t = brovik::melody::transcribe (audio.getReadPointer (0),
                                               channels > 1 ? audio.getReadPointer (1) : nullptr, length, rate);

    // A default-constructed File means that this output was not asked for.
    if (o.midiOut != juce::File())
    {
        // The tempo shapes the MIDI file alone; the CSV is in seconds and does not depend on it.
        brovik::melody::MidiTiming timing;
        timing.sampleRate = rate;
        timing.bpm = o.bpm;
        const auto bytes = brovik::melody::midiFileBytes (t.notes, timing);
        if (!writeReplacing (o.midiOut, bytes))
            return fail (1, "cannot write " + o.midiOut.getFullPathName());
    }
    if (o.csvOut != juce::File())
    {
        const auto text = csvOf (t.notes, rate).toStdString();
        if (!writeReplacing (o.csvOut, juce::MemoryBlock (text.data(), text.size())))
            return fail (1, "cannot write " + o.csvOut.getFullPathName());
    }
    if (!o.quiet)
        std::cerr << "pax-render: " << t.notes.size() << " notes in " << juce::String ((double) length / rate, 2)
                  << " s" << std::endl;
    if (o.detectKey)
    {
        // Comes last, so status 3 can be returned although the MIDI and CSV files have already
        // been written.
        const auto key = brovik::melody::detectKey (t.notes);
        if (!key.found)
            return fail (3, "too few notes to detect the key");
        // Printed even with --quiet, which silences just the summary above.
        std::cout << brovik::melody::keyName (key.key) << "\t" << pax::scaleName (key.scale) << "\t"
                  << juce::String (key.confidence, 2) << std::endl;
    }
    return 0;
}
} // namespace paxrender
