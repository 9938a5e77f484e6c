// The melody of recorded voices (the corpus scripts/fetch-voices.sh fetches; skipped without
// it): the transcribed notes against the notes a hard QUANTIZE to C chromatic snaps the same
// voice to, over the time that render sings, printed per voice and pooled (sung voices at each
// rate and both; speech apart: it is not singing, its figures are only shown).
//
// A note is right when it names the note the render sings for most of the note's time; the
// figure is the share of the sung time that lies in right notes (sung time outside every note
// counts against it). Hard tune rounds every moment: it follows a scoop, a turn or a wide
// vibrato through each semitone, where a note keeps one pitch for its whole length (vibrato and
// slides within a note do not split it). So the share of the moments on which a note names the
// render's note cannot come near 1 on expressive singing: on this corpus even notes cut after
// the fact to the render's own notes reach 95 % only when they may last 40 ms, 83 % when they
// last 100 ms or more. That share is printed and kept from falling too.
//
// The melody's own idea of hard tune (hardTuned, which settles notes sung between two
// semitones) must match the render's.

#include "clip/Melody.h"
#include "pax/Engine.h"

#include "RecordedVoices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

using namespace paxtest;
namespace melody = brovik::melody;

namespace
{
struct Agreement
{
    double sung = 0.0, covered = 0.0, agreed = 0.0, rightNotes = 0.0; // seconds
    double bothVoiced = 0.0, sameSnap = 0.0;                          // seconds: hardTuned against the render
    double right() const { return sung > 0.0 ? rightNotes / sung : 0.0; }
    double moments() const { return sung > 0.0 ? agreed / sung : 0.0; }
    double snaps() const { return bothVoiced > 0.0 ? sameSnap / bothVoiced : 0.0; }
    void add (const Agreement& o)
    {
        sung += o.sung;
        covered += o.covered;
        agreed += o.agreed;
        rightNotes += o.rightNotes;
        bothVoiced += o.bothVoiced;
        sameSnap += o.sameSnap;
    }
};

// Every 2 ms reading of a hard QUANTIZE render to C chromatic, placed where the grain it
// describes lies (the track's frames lie there too), against the notes and hardTuned.
Agreement compare (const RecordedVoice& voice, const melody::PitchTrack& track, const std::vector<melody::Note>& notes)
{
    pax::Params p;
    p.mode = pax::Mode::quantize;
    p.key = 0;
    p.scale = 0;
    p.retune = 0.0f;
    pax::Engine engine;
    engine.prepare (voice.rate, track.hop);
    const int hop = track.hop;
    const double seconds = hop / voice.rate;
    const int64_t delay = melody::readingDelay (voice.rate);
    const auto tuned = melody::hardTuned (track);
    const auto n = (int64_t) voice.samples.size();
    std::vector<float> l ((size_t) hop), r ((size_t) hop);
    Agreement a;
    size_t cursor = 0;
    std::vector<std::map<int, double>> snapsOf (notes.size()); // seconds of each snapped note per note
    for (int64_t pos = 0; pos < n + delay; pos += hop)
    {
        for (int i = 0; i < hop; ++i)
            l[(size_t) i] = r[(size_t) i] = pos + i < n ? voice.samples[(size_t) (pos + i)] : 0.0f;
        engine.process (l.data(), r.data(), hop, p, nullptr, 0);
        const int64_t at = pos + hop - delay;
        if (at < 0 || at >= n || !engine.pitchValid())
            continue;
        const int snapped = (int) std::lround (engine.targetNote());
        a.sung += seconds;
        const int64_t frame = (at - track.firstAt) / hop;
        if (frame >= 0 && frame < (int64_t) tuned.size() && tuned[(size_t) frame] > 0)
        {
            a.bothVoiced += seconds;
            a.sameSnap += tuned[(size_t) frame] == snapped ? seconds : 0.0;
        }
        while (cursor < notes.size() && notes[cursor].end <= at)
            ++cursor;
        if (cursor < notes.size() && notes[cursor].start <= at)
        {
            a.covered += seconds;
            snapsOf[cursor][snapped] += seconds;
            if (notes[cursor].note == snapped)
                a.agreed += seconds;
        }
    }
    for (size_t i = 0; i < notes.size(); ++i)
    {
        double sungInNote = 0.0;
        for (const auto& [snapped, time] : snapsOf[i])
            sungInNote += time;
        const auto most = std::max_element (snapsOf[i].begin(), snapsOf[i].end(),
                                            [] (const auto& x, const auto& y) { return x.second < y.second; });
        if (most != snapsOf[i].end() && most->first == notes[i].note)
            a.rightNotes += sungInNote;
    }
    return a;
}

void print (const char* what, const Agreement& a)
{
    std::printf ("%s: %.1f %% of %.1f s sung in right notes; %.1f %% of the moments agree; hardTuned matches the "
                 "render on %.1f %%\n",
                 what, 100.0 * a.right(), a.sung, 100.0 * a.moments(), 100.0 * a.snaps());
}
} // namespace

TEST (RecordedMelody, NotesAgreeWithTheHardTunedNotes)
{
    std::string why;
    const auto folder = corpusFolder (&why);
    if (folder.empty())
        GTEST_SKIP() << why;
    std::map<double, Agreement> sungAt;
    Agreement sung, speech;
    for (const auto& entry : readManifest (folder))
        for (const double rate : { 48000.0, 44100.0 })
        {
            RecordedVoice voice;
            std::string error;
            if (!loadVoice (folder, entry, rate, voice, error))
                continue;
            const auto track = melody::trackPitch (voice.samples.data(), nullptr, (int64_t) voice.samples.size(), rate);
            const auto notes = melody::segment (track);
            const auto a = compare (voice, track, notes);
            if (entry.name.find ("speech") != std::string::npos)
                speech.add (a);
            else
            {
                sung.add (a);
                sungAt[rate].add (a);
            }
            std::printf ("%-26s %5.1f kHz %3zu notes  sung %6.2f s  covered %5.1f %%  in right notes %5.1f %%  "
                         "moments %5.1f %%\n",
                         entry.name.c_str(), rate / 1000.0, notes.size(), a.sung,
                         a.sung > 0 ? 100.0 * a.covered / a.sung : 0.0, 100.0 * a.right(), 100.0 * a.moments());
        }
    for (const auto& [rate, a] : sungAt)
        print (rate == 48000.0 ? "sung voices, 48 kHz" : "sung voices, 44.1 kHz", a);
    print ("sung voices", sung);
    print ("speech", speech);
    ASSERT_GT (sung.sung, 0.0);
    for (const auto& [rate, a] : sungAt)
        EXPECT_GE (a.right(), 0.99) << rate << " Hz";
    EXPECT_GE (sung.moments(), 0.72);
    EXPECT_GE (sung.snaps(), 0.98);
}
