// pax-demo-voice: writes a short sung vowel phrase with a known pitch contour, so the demo and
// the manual checks need no recorded material. A band-limited glottal pulse train follows the
// note list (with slides and vibrato) through vowel formant resonances, with breath between phrases.
//
//   pax-demo-voice OUT.wav [--rate R] [--contour FILE.txt] [--notes FILE.csv]
// The contour file gets one line per 10 ms: time in seconds and the sung pitch in Hz (0 = breath).
// The notes file gets one line per sung note: start and end in seconds and the MIDI note. A note
// sung legato after another starts half-way through the slide into it, where the pitch passes
// the middle of the two; one after a breath starts with its voicing.

#include "Signals.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <iostream>

int main (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (argv[i]);
    if (args.isEmpty() || args[0].startsWith ("--"))
    {
        std::cerr << "usage: pax-demo-voice OUT.wav [--rate R] [--contour FILE.txt] [--notes FILE.csv]\n";
        return 2;
    }
    double rate = 48000.0;
    juce::File contourFile, notesFile;
    for (int i = 1; i + 1 < args.size(); i += 2)
    {
        if (args[i] == "--rate")
            rate = juce::jlimit (8000.0, 192000.0, args[i + 1].getDoubleValue());
        else if (args[i] == "--contour")
            contourFile = juce::File::getCurrentWorkingDirectory().getChildFile (args[i + 1]);
        else if (args[i] == "--notes")
            notesFile = juce::File::getCurrentWorkingDirectory().getChildFile (args[i + 1]);
    }

    // The song itself is the tests' own (tests/support/Signals), so they and the demo hear one voice.
    const auto song = paxtest::demoSong (rate);
    const int total = (int) song.samples.size();
    juce::AudioBuffer<float> out (1, total);
    out.copyFrom (0, 0, song.samples.data(), total);
    juce::String contour, notes;
    for (const auto& point : song.contour)
        contour << juce::String (point.sample / rate, 3) << " " << (point.hz > 0.0 ? juce::String (point.hz, 2) : "0")
                << "\n";
    for (const auto& note : song.notes)
        notes << juce::String (note.start, 4) << " " << juce::String (note.end, 4) << " " << note.midi << "\n";

    const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile (args[0]);
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        stream->openedOk() ? wav.createWriterFor (stream.get(), rate, 1, 24, {}, 0) : nullptr);
    if (writer == nullptr)
    {
        std::cerr << "pax-demo-voice: cannot write " << file.getFullPathName() << "\n";
        return 1;
    }
    stream.release();
    const bool ok = writer->writeFromAudioSampleBuffer (out, 0, total) && writer->flush();
    writer.reset();
    if (contourFile != juce::File())
        contourFile.replaceWithText (contour);
    if (notesFile != juce::File())
        notesFile.replaceWithText (notes);
    return ok ? 0 : 1;
}
