/*
 * Collects the note events of a MIDI file from its tracks into one list ordered by seconds, then
 * maps that list to sample positions. The caller's tempo is applied to tick-based files without a
 * tempo event; otherwise JUCE converts the times.
 */
#include "MidiNotes.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

namespace paxrender
{
bool readMidiNotes (const juce::File& file, double bpm, MidiNotes& out, juce::String& error)
{
    // Cleared first, so a failed read leaves no notes from an earlier file.
    out = {};
    juce::FileInputStream in (file);
    juce::MidiFile midi;
    if (!in.openedOk())
    {
        error = "cannot open the MIDI file " + file.getFullPathName();
        return false;
    }
    if (!midi.readFrom (in))
    {
        error = file.getFullPathName() + " is not a standard MIDI file";
        return false;
    }
    // All tracks are searched before any time is converted, because a tempo event in one track
    // governs the notes in the others.
    for (int t = 0; t < midi.getNumTracks(); ++t)
        for (const auto* e : *midi.getTrack (t))
            out.hasTempo = out.hasTempo || e->message.isTempoMetaEvent();

    // Positive means ticks per quarter note; negative means SMPTE frames, where a tempo has no
    // effect.
    const short format = midi.getTimeFormat();
    const bool musicalTime = format > 0;
    if (musicalTime && !out.hasTempo)
    {
        // Ticks to seconds at the given tempo.
        const double secondsPerTick = 60.0 / (bpm * (double) format);
        // At 120 bpm and 480 ticks per quarter a tick lasts 60 / 57600 s, so tick 480 falls at 0.5
        // s. The copied message keeps its stamp in ticks; use `seconds` for the time.
        for (int t = 0; t < midi.getNumTracks(); ++t)
            for (const auto* e : *midi.getTrack (t))
                if (e->message.isNoteOnOrOff())
                    out.notes.push_back ({ e->message.getTimeStamp() * secondsPerTick, e->message });
    }
    else
    {
        midi.convertTimestampTicksToSeconds();
        for (int t = 0; t < midi.getNumTracks(); ++t)
            for (const auto* e : *midi.getTrack (t))
                if (e->message.isNoteOnOrOff())
                    out.notes.push_back ({ e->message.getTimeStamp(), e->message });
    }
    // Stable, so events at the same time keep their file order, such as a note-off ahead of the
    // next note-on.
    std::stable_sort (out.notes.begin(), out.notes.end(),
                      [] (const auto& a, const auto& b) { return a.seconds < b.seconds; });
    return true;
}

std::vector<SampleNote> atRate (const MidiNotes& notes, double rate)
{
    std::vector<SampleNote> events;
    events.reserve (notes.notes.size());
    // Negative or non-finite times are skipped, as they have no sample position. Rounding keeps
    // the order: 0.5 s at 44100 Hz becomes sample 22050.
    for (const auto& n : notes.notes)
        if (std::isfinite (n.seconds) && n.seconds >= 0.0)
            events.push_back ({ (juce::int64) std::llround (n.seconds * rate), n.message });
    return events;
}
} // namespace paxrender
