/*
 * Turns the notes already transcribed for the latest render into a MIDI file or into KEY and SCALE
 * values. Both actions fetch the view and its notes together through published() and stop with a
 * status text while either is absent. An export then goes from notes to timing to bytes to a new
 * file, and timingOf ties the note positions to the session or to the region.
 */
#include "clip/MelodyActions.h"

#include "clip/Export.h"
#include "clip/KeyDetect.h"
#include "editor/StatusLine.h"
#include "pax/Engine.h"
#include "plugin/Processor.h"

#include <cmath>

namespace brovik::melodyactions
{
namespace
{
    RenderWorker::Published published (BrovikPaxProcessor& p) { return p.worker.latestWithMelody(); }
} // namespace

juce::String fileStem (const juce::String& presetName, juce::Time now)
{
    return juce::File::createLegalFileName (presetName + " Melody " + now.formatted ("%Y-%m-%d %H-%M-%S"));
}

melody::MidiTiming timingOf (const ClipView& view, bool fromRegionStart)
{
    melody::MidiTiming t;
    t.sampleRate = view.sampleRate;
    if (view.hasPpq)
    {
        t.bpm = view.bpm;
        t.timeSigNumerator = view.timeSigNumerator;
        t.timeSigDenominator = view.timeSigDenominator;
        t.quarterAtClipStart = view.ppq;
    }
    // The first selected sample has to land on tick 0, so the clip's start moves to a negative
    // quarter: at 48000 Hz and 120 bpm a selStart of 96000 gives -4. The tempo limits and fallback
    // must stay equal to those MidiTiming::tickOf applies, or the region would start off tick 0.
    if (fromRegionStart)
        t.quarterAtClipStart = -(double) view.selStart / (t.sampleRate > 0.0 ? t.sampleRate : 48000.0)
                               * (std::isfinite (t.bpm) ? juce::jlimit (20.0, 400.0, t.bpm) : 120.0) / 60.0;
    return t;
}

Result exportMelody (BrovikPaxProcessor& processor, bool regionOnly, juce::Time now)
{
    const auto [view, sung] = published (processor);
    if (view == nullptr || view->numSamples <= 0)
        return { {}, "No clip to take the melody from" };
    if (sung == nullptr)
        return { {}, "The melody is still being analysed: try again in a moment" };

    const auto& all = sung->notes;
    // The cut notes still count from the clip's start; the shift to the region happens in
    // timingOf, not here.
    const auto notes = regionOnly ? melody::notesWithin (all, view->selStart, view->selEnd, view->sampleRate) : all;
    if (notes.empty())
        return { {}, regionOnly ? "No sung notes in the region" : "No sung notes in the clip" };

    const auto folder = processor.renderFolder == juce::File() ? render::defaultFolder() : processor.renderFolder;
    // The result is not looked at: a folder that cannot be made shows up as writeNewFile failing.
    folder.createDirectory();
    const auto file = folder.getNonexistentChildFile (fileStem (processor.presets.currentName(), now), ".mid", false);
    if (!melody::writeNewFile (file, melody::midiFileBytes (notes, timingOf (*view, regionOnly))))
        return { {}, "Couldn't write the melody" };
    return { file, "Melody exported: " + file.getFileName() };
}

juce::String applyDetectedKey (BrovikPaxProcessor& processor)
{
    const auto [view, sung] = published (processor);
    if (view == nullptr || view->numSamples <= 0)
        return "No clip to detect the key of";
    if (sung == nullptr)
        return "The melody is still being analysed: try again in a moment";
    const auto guess = melody::detectKey (sung->notes);
    if (!guess.found)
        return "Too few notes in the clip to detect the key";

    auto* key = processor.apvts.getParameter (pids::key);
    auto* scale = processor.apvts.getParameter (pids::scale);
    // Checked before a gesture begins, so this return cannot leave one open.
    if (key == nullptr || scale == nullptr)
        return {};
    // Both inside one gesture, so that a host undoes them together.
    key->beginChangeGesture();
    scale->beginChangeGesture();
    key->setValueNotifyingHost (key->convertTo0to1 ((float) guess.key));
    scale->setValueNotifyingHost (scale->convertTo0to1 ((float) guess.scale));
    scale->endChangeGesture();
    key->endChangeGesture();
    return "Key: " + juce::String (melody::keyName (guess.key)) + " " + pax::scaleName (guess.scale) + dot
           + "confidence " + juce::String (juce::roundToInt (guess.confidence * 100.0)) + " %";
}
} // namespace brovik::melodyactions
