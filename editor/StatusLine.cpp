/*
 * Each status rule is an early return, so the order of the tests is the priority. The winning text
 * may still carry warning marks, which presentStatus strips before it upper-cases the rest for
 * drawing.
 */
#include "editor/StatusLine.h"

namespace brovik
{
juce::String directListeningText()
{
#if JUCE_MAC
    return "Listening through your Mac's audio output";
#else
    return "Listening through your computer's audio output";
#endif
}

juce::String chooseStatus (const StatusInputs& in)
{
    if (in.message.showing (in.now))
        return in.message.text;

    if (in.capturing)
        return "Capturing" + dot + "stop playback when the vocal is in";

    if (in.previewPlaying && in.directActive)
        return directListeningText();

    if (in.hasRegion && !in.hostPlaying)
    {
        juce::String s = "Drag the region into your session";
        if (in.positionLabel.isNotEmpty())
            s << dot << "start it at " << in.positionLabel << " (Grid)";
        // A negative time stamp means there is none; sample 0 still gets the hint.
        if (in.timeInSamples >= 0)
            s << dot << "or Spot to its time stamp";
        return s;
    }

    if (in.mode == pax::Mode::midi && in.heldMidiNote < 0)
        return "MIDI mode: send a MIDI track to Brovik Pax and play notes";

    return in.presetName + dot + "double-click a knob to reset it";
}

StatusText presentStatus (const juce::String& chosen)
{
    StatusText out;
    int start = 0;
    // Skips a whole run of marks, so "!!Disk full" becomes a warning reading DISK FULL; a later
    // "!" stays.
    while (start < chosen.length() && chosen[start] == '!')
        ++start;
    out.warning = start > 0;
    out.text = chosen.substring (start).toUpperCase();
    return out;
}
} // namespace brovik
