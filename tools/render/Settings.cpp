#include "Settings.h"

#include "plugin/Parameters.h"

#include <cmath>

namespace paxrender
{
namespace
{
    // An exact name, the index --list-presets prints, or a name in another letter case.
    int findPreset (brovik::PaxPresets& presets, const juce::String& wanted, juce::String& error)
    {
        const auto items = presets.list();
        if (const int exact = presets.indexOf (wanted); exact >= 0)
            return exact;
        if (wanted.containsOnly ("0123456789") && wanted.isNotEmpty())
        {
            const int index = wanted.getIntValue();
            for (const auto& item : items)
                if (item.index == index)
                    return index;
            error = "no preset has the index " + wanted + " (see --list-presets)";
            return -1;
        }
        juce::StringArray matches;
        int found = -1;
        for (const auto& item : items)
            if (item.name.equalsIgnoreCase (wanted))
            {
                matches.add (juce::String (item.index) + " \"" + item.name + "\"");
                if (found < 0)
                    found = item.index;
            }
        if (matches.size() > 1)
        {
            error = "\"" + wanted + "\" names several presets: " + matches.joinIntoString (", ")
                    + "; give the exact name or the index";
            return -1;
        }
        if (found < 0)
            error = "no preset named \"" + wanted + "\" (see --list-presets)";
        return found;
    }

    float valueOf (brovik::BrovikPaxProcessor& p, const juce::String& id)
    {
        return p.apvts.getRawParameterValue (id)->load();
    }
} // namespace

bool resolveSettings (const Options& o, brovik::BrovikPaxProcessor& reference, RenderSettings& s, juce::String& error,
                      int& exitCode, juce::StringArray& notes)
{
    exitCode = 2;
    s.channels = o.channels;
    s.block = o.block;
    s.bpm = o.bpm;
    s.keepLatency = o.keepLatency;
    s.strict = o.strict;
    if (o.preset.isNotEmpty() && (s.presetIndex = findPreset (reference.presets, o.preset, error)) < 0)
        return false;
    for (const auto& text : o.settings)
    {
        const auto setting = parseSetting (text, reference.apvts, error);
        if (!setting)
            return false;
        s.values.push_back (*setting);
    }

    if (o.midiFile.isNotEmpty())
    {
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (o.midiFile);
        if (!readMidiNotes (file, o.bpm, s.midi, error))
        {
            exitCode = 1;
            return false;
        }
        s.hasMidi = true;
    }

    // What the settings mean together, seen on the reference processor with them applied.
    applySettings (s, reference);
    if (s.hasMidi && (int) valueOf (reference, pids::mode) != 3)
        notes.add ("note: the notes of " + o.midiFile + " are sung only in MIDI mode (--set mode=MIDI); mode is "
                   + reference.apvts.getParameter (pids::mode)->getCurrentValueAsText() + ", so they change nothing");
    if (o.bpmGiven && (!s.hasMidi || s.midi.hasTempo))
        notes.add (juce::String ("note: --bpm changes nothing here: ")
                   + (s.hasMidi ? "the MIDI file sets its own tempo" : "it is the tempo of a --midi file without one")
                   + " (the sound does not depend on the tempo)");
    return true;
}

void applySettings (const RenderSettings& s, brovik::BrovikPaxProcessor& processor)
{
    if (s.presetIndex >= 0)
        processor.presets.load (s.presetIndex);
    for (const auto& v : s.values)
    {
        auto* param = processor.apvts.getParameter (v.id);
        param->setValueNotifyingHost (param->convertTo0to1 (v.value));
    }
}

int outputChannels (const RenderSettings& s, brovik::BrovikPaxProcessor& processor, int inputChannels)
{
    if (s.channels > 0)
        return s.channels;
    // DOUBLE puts the dry voice and the processed one apart: a stereo signal from a mono voice.
    // With LIVE off the track plays dry, so it stays as it came in.
    const bool doubled = valueOf (processor, pids::dbl) > 0.5f && valueOf (processor, pids::live) > 0.5f;
    return inputChannels >= 2 || doubled ? 2 : 1;
}
} // namespace paxrender
