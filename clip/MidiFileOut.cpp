/*
 * Converts notes counted in clip samples into the bytes of a MIDI file and stores them under a
 * name not yet taken. midiFileBytes takes every note position through MidiTiming::tickOf, and both
 * use usableTempo, so the tempo written in the file is the one its ticks were computed with.
 */
#include "clip/MidiFileOut.h"

#include <cmath>

namespace brovik::melody
{
namespace
{
    double usableTempo (double bpm) { return std::isfinite (bpm) ? juce::jlimit (20.0, 400.0, bpm) : 120.0; }

    // Rounds down to a power of two: 6 gives 4, and 0 or less gives 1.
    int powerOfTwoAtMost64 (int d)
    {
        int p = 1;
        while (p * 2 <= juce::jlimit (1, 64, d))
            p *= 2;
        return p;
    }
} // namespace

int64_t MidiTiming::tickOf (int64_t sample) const
{
    const double rate = std::isfinite (sampleRate) && sampleRate > 0.0 ? sampleRate : 48000.0;
    const double origin = std::isfinite (quarterAtClipStart) ? quarterAtClipStart : 0.0;
    // One second at 120 bpm is 2 quarters, so sample 48000 at 48000 Hz lies 960 ticks after the
    // origin.
    const double quarters = origin + (double) sample / rate * usableTempo (bpm) / 60.0;
    return std::max<int64_t> (0, (int64_t) std::llround (quarters * kTicksPerQuarter));
}

juce::MemoryBlock midiFileBytes (const std::vector<Note>& notes, const MidiTiming& timing)
{
    juce::MidiMessageSequence track;
    auto meta = [&] (juce::MidiMessage m)
    {
        m.setTimeStamp (0.0);
        track.addEvent (m);
    };
    meta (juce::MidiMessage::textMetaEvent (3, "Brovik Pax melody"));
    meta (juce::MidiMessage::tempoMetaEvent ((int) std::lround (60.0e6 / usableTempo (timing.bpm))));
    meta (juce::MidiMessage::timeSignatureMetaEvent (juce::jlimit (1, 64, timing.timeSigNumerator),
                                                     powerOfTwoAtMost64 (timing.timeSigDenominator)));

    // Events go in time order and a note's end before the next note's start at the same tick.
    int64_t last = 0;
    for (const auto& n : notes)
    {
        const int key = juce::jlimit (0, 127, n.note);
        // Notes before the file's start come out at tick 0, and very short ones may round to no
        // length. Starting no earlier than the last end and lasting at least one tick keeps them
        // in order: two notes squeezed to tick 0 become 0 to 1 and 1 to 2.
        const auto on = std::max (timing.tickOf (n.start), last);
        const auto off = std::max (timing.tickOf (n.end), on + 1);
        track.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) juce::jlimit (1, 127, n.velocity)),
                        (double) on);
        track.addEvent (juce::MidiMessage::noteOff (1, key), (double) off);
        last = off;
    }
    auto end = juce::MidiMessage::endOfTrack();
    end.setTimeStamp ((double) last);
    track.addEvent (end);

    juce::MidiFile file;
    file.setTicksPerQuarterNote (kTicksPerQuarter);
    file.addTrack (track);
    juce::MemoryOutputStream out;
    file.writeTo (out, 0);
    return out.getMemoryBlock();
}

bool writeNewFile (const juce::File& file, const juce::MemoryBlock& bytes)
{
    if (bytes.isEmpty() || file.exists())
        return false;
    bool ok = false;
    {
        // JUCE opens an existing file at its end, so a position other than 0 reveals one that
        // already holds data.
        juce::FileOutputStream out (file);
        // A file that appeared under this name since the check is someone else's: leave it.
        if (!out.openedOk() || out.getPosition() != 0)
            return false;
        ok = out.write (bytes.getData(), bytes.getSize());
        // Flushed before the status is read, so that errors of buffered writes count too.
        out.flush();
        ok = ok && !out.getStatus().failed();
    }
    // The stream is closed by now; Windows would not delete a file still open in it.
    if (!ok)
        file.deleteFile();
    return ok;
}
} // namespace brovik::melody
