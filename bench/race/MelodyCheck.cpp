// pax-race-melody: the melody of the race's two phrases, at 44.1 and 48 kHz: transcribed,
// scored note by note against what they sing, their key found, and written as MIDI files that
// an independent reader (mido, through read_melody.py) reads back with the tempo and the note
// positions written.
//   pax-race-melody OUT_FOLDER READER.py
#include "clip/KeyDetect.h"
#include "clip/MidiFileOut.h"
#include "pax/Engine.h"

#include "NoteScore.h"
#include "SungVoices.h"

#include <array>
#include <cstdio>

namespace
{
// The defaults stand for a failed reading: type -1 and 0 ticks per beat cannot pass the check in
// main, which asks for type 0 and 480 ticks.
struct MidoReading
{
    int type = -1, ticksPerBeat = 0;
    double bpm = 0.0;
    std::vector<std::array<int, 4>> notes; // on, off, note, velocity
};

// Runs the reader script on one MIDI file and sorts its output lines by their first word. When the
// process does not start, the defaults come back; lines with an unknown first word are passed
// over.
MidoReading readWithMido (const juce::File& reader, const juce::File& midi)
{
    MidoReading r;
    // Debian's own interpreter, which has Debian's modules, even when another comes first on the PATH.
    const juce::File debianPython ("/usr/bin/python3");
    const juce::String python = debianPython.existsAsFile() ? debianPython.getFullPathName() : "python3";
    juce::ChildProcess p;
    if (!p.start (juce::StringArray{ python, reader.getFullPathName(), midi.getFullPathName() }))
        return r;
    juce::StringArray lines;
    // Reading goes on until the script closes its output, and only then comes the wait for its
    // exit. Waiting first could block a script whose output fills the pipe.
    lines.addLines (p.readAllProcessOutput());
    p.waitForProcessToFinish (60000);
    for (const auto& line : lines)
    {
        // An index past the end of a StringArray gives an empty string, so a blank line matches
        // none of the words.
        const auto f = juce::StringArray::fromTokens (line, " ", {});
        if (f[0] == "type")
            r.type = f[1].getIntValue();
        else if (f[0] == "ticks_per_beat")
            r.ticksPerBeat = f[1].getIntValue();
        else if (f[0] == "tempo")
            r.bpm = f[1].getDoubleValue();
        else if (f[0] == "note" && f.size() == 5)
            r.notes.push_back ({ f[1].getIntValue(), f[2].getIntValue(), f[3].getIntValue(), f[4].getIntValue() });
    }
    return r;
}
} // namespace

// Returns 2 for a wrong argument count, 1 when at least one of the four files reads back
// differently, and 0 when they all match.
int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf (stderr, "usage: pax-race-melody OUT_FOLDER READER.py\n");
        return 2;
    }
    // getChildFile takes an absolute path as it is, so both arguments may be relative or absolute.
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    const juce::File reader (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));
    folder.createDirectory();

    bool allRead = true;
    std::printf ("%-7s %5s %5s %6s %6s %-18s %-6s %8s %s\n", "voice", "kHz", "sung", "found", "F", "key", "conf",
                 "mido bpm", "mido notes");
    for (const bool female : { false, true })
        for (const double rate : { 44100.0, 48000.0 })
        {
            const auto clip = female ? race::femaleVoice (rate) : race::maleVoice (rate);
            const auto t =
                brovik::melody::transcribe (clip.samples.data(), nullptr, (int64_t) clip.samples.size(), rate);
            std::vector<paxtest::TimedNote> sung, found;
            for (const auto& n : race::sungNotes (female ? race::femaleMelody() : race::maleMelody(), rate))
                sung.push_back ({ n.start, n.end, n.note });
            // Sample positions become seconds here: 22050 at 44.1 kHz is 0.5 s.
            for (const auto& n : t.notes)
                found.push_back ({ (double) n.start / rate, (double) n.end / rate, n.note });
            const auto score = paxtest::scoreNotes (sung, found);
            const auto key = brovik::melody::detectKey (t.notes);

            brovik::melody::MidiTiming timing;
            timing.sampleRate = rate;
            const auto file = folder.getChildFile (juce::String (clip.name) + "-" + juce::String ((int) rate) + ".mid");
            // A file from an earlier run is removed first, so that it is not read back in place of
            // this run's.
            file.deleteFile();
            brovik::melody::writeNewFile (file, brovik::melody::midiFileBytes (t.notes, timing));
            const auto mido = readWithMido (reader, file);
            // At 120 bpm and 480 ticks per beat a second holds 960 ticks, so a note at 0.5 s
            // starts at tick 480. The sizes are compared last here, and the loop below relies on
            // that for its indices into mido.notes.
            bool same = mido.type == 0 && mido.ticksPerBeat == 480 && std::abs (mido.bpm - 120.0) < 1e-3
                        && mido.notes.size() == t.notes.size();
            for (size_t i = 0; same && i < t.notes.size(); ++i)
                same = mido.notes[i][0] == (int) timing.tickOf (t.notes[i].start) && mido.notes[i][2] == t.notes[i].note
                       && mido.notes[i][3] == t.notes[i].velocity;
            // One differing file keeps this false for the remaining voices and rates, while the
            // table is still printed to its end.
            allRead = allRead && same;
            const auto keyText = key.found ? brovik::melody::keyName (key.key) + " " + pax::scaleName (key.scale) : "-";
            std::printf ("%-7s %5.1f %5d %6d %6.3f %-18s %6.2f %8.2f %zu %s\n", clip.name.c_str(), rate / 1000.0,
                         score.sung, score.found, score.fMeasure(), keyText.c_str(), key.confidence, mido.bpm,
                         mido.notes.size(), same ? "as written" : "DIFFERENT");
        }
    return allRead ? 0 : 1;
}
