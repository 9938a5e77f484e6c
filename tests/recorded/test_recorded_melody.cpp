// The melody of recorded voices (the corpus scripts/fetch-voices.sh fetches; skipped without
// it): the transcribed notes against the notes a hard QUANTIZE to C chromatic snaps the same
// voice to, over the time that render sings. Printed per voice and pooled: the share of that
// time on which a transcribed note names the snapped note, and the share of the notes' time on
// notes that name the note their voice is snapped to for most of them.
//
// The first share cannot come near 1 on expressive singing: hard tune rounds every moment and
// follows a scoop, a wobble or a glide through each semitone, where a note keeps one pitch for
// its whole length (vibrato and slides within a note do not split it). The floors below stand
// just under the figures measured; what the second share misses are notes whose pitch is wrong.

#include "clip/Melody.h"
#include "pax/Engine.h"

#include "RecordedVoices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

using namespace paxtest;

namespace
{
struct Agreement
{
    double sung = 0.0, agreed = 0.0, covered = 0.0; // seconds
    double noteTime = 0.0, notesRight = 0.0;        // seconds of notes, of notes on their voice's main snap
    double share() const { return sung > 0.0 ? agreed / sung : 0.0; }
    double noteShare() const { return noteTime > 0.0 ? notesRight / noteTime : 0.0; }
    void add (const Agreement& o)
    {
        sung += o.sung;
        agreed += o.agreed;
        covered += o.covered;
        noteTime += o.noteTime;
        notesRight += o.notesRight;
    }
};

// The snapped note of each 2 ms reading of a hard QUANTIZE render to C chromatic (0 unvoiced),
// placed where the grain it describes lies.
Agreement compare (const RecordedVoice& voice, const std::vector<brovik::melody::Note>& notes)
{
    pax::Params p;
    p.mode = 1;
    p.key = 0;
    p.scale = 0;
    p.retune = 0.0f;
    pax::Engine engine;
    engine.prepare (voice.rate, 96);
    const int hop = std::max (16, (int) std::lround (voice.rate * 0.002));
    const int64_t delay = brovik::melody::readingDelay (voice.rate);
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
        if (at < 0 || at >= n || !engine.pitchValid)
            continue;
        const int snapped = (int) std::lround (engine.targetNote);
        a.sung += hop / voice.rate;
        while (cursor < notes.size() && notes[cursor].end <= at)
            ++cursor;
        if (cursor < notes.size() && notes[cursor].start <= at)
        {
            a.covered += hop / voice.rate;
            snapsOf[cursor][snapped] += hop / voice.rate;
            if (notes[cursor].note == snapped)
                a.agreed += hop / voice.rate;
        }
    }
    for (size_t i = 0; i < notes.size(); ++i)
    {
        const double length = (double) (notes[i].end - notes[i].start) / voice.rate;
        a.noteTime += length;
        const auto most = std::max_element (snapsOf[i].begin(), snapsOf[i].end(),
                                            [] (const auto& x, const auto& y) { return x.second < y.second; });
        if (most != snapsOf[i].end() && most->first == notes[i].note)
            a.notesRight += length;
    }
    return a;
}
} // namespace

TEST (RecordedMelody, NotesAgreeWithTheHardTunedNotes)
{
    std::string why;
    const auto folder = corpusFolder (&why);
    if (folder.empty())
        GTEST_SKIP() << why;
    Agreement sungPool, speechPool;
    for (const auto& entry : readManifest (folder))
        for (const double rate : { 48000.0, 44100.0 })
        {
            RecordedVoice voice;
            std::string error;
            if (!loadVoice (folder, entry, rate, voice, error))
                continue;
            const auto t =
                brovik::melody::transcribe (voice.samples.data(), nullptr, (int64_t) voice.samples.size(), rate);
            const auto a = compare (voice, t.notes);
            const bool speech = entry.name.rfind ("speech", 0) == 0 || entry.name == "bass-speech";
            (speech ? speechPool : sungPool).add (a);
            std::printf ("%-26s %5.1f kHz %3zu notes  sung %6.2f s  covered %5.1f %%  agree %5.1f %%  notes on "
                         "their main snap %5.1f %%\n",
                         entry.name.c_str(), rate / 1000.0, t.notes.size(), a.sung,
                         a.sung > 0 ? 100.0 * a.covered / a.sung : 0.0, 100.0 * a.share(), 100.0 * a.noteShare());
        }
    for (const auto* pool : { &sungPool, &speechPool })
        std::printf ("%s: agree on %.1f %% of %.1f s sung; %.1f %% of %.1f s of notes on their main snap\n",
                     pool == &sungPool ? "sung voices" : "speech", 100.0 * pool->share(), pool->sung,
                     100.0 * pool->noteShare(), pool->noteTime);
    ASSERT_GT (sungPool.sung, 0.0);
    EXPECT_GE (sungPool.share(), 0.62);
    EXPECT_GE (sungPool.noteShare(), 0.83);
}
