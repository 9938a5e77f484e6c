// pax-demo-voice: writes a short sung vowel phrase with a known pitch contour, so the demo and
// the manual checks need no recorded material. A band-limited glottal pulse train follows the
// note list (with slides and vibrato) through vowel formant resonances, with breath between phrases.
//
//   pax-demo-voice OUT.wav [--rate R] [--contour FILE.txt] [--notes FILE.csv]
// The contour file gets one line per 10 ms: time in seconds and the sung pitch in Hz (0 = breath).
// The notes file gets one line per sung note: start and end in seconds and the MIDI note. A note
// sung legato after another starts half-way through the slide into it, where the pitch passes
// the middle of the two; one after a breath starts with its voicing.

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <iostream>
#include <random>

namespace
{
struct Note
{
    double midi;     // note sung
    double seconds;  // length, including the slide into it
    int vowel;       // index into kVowels
    bool breathAfter;
};

// Formant frequencies and bandwidths (Hz) of a few sung vowels.
struct Vowel
{
    double f[4], bw[4], gain[4];
};
constexpr Vowel kVowels[] = {
    { { 730, 1090, 2440, 3400 }, { 80, 90, 120, 150 }, { 1.0, 0.5, 0.25, 0.12 } },  // a
    { { 530, 1840, 2480, 3500 }, { 70, 100, 120, 150 }, { 1.0, 0.4, 0.3, 0.12 } },   // e
    { { 300, 2200, 3000, 3700 }, { 60, 100, 140, 160 }, { 1.0, 0.25, 0.2, 0.1 } },   // i
    { { 570, 840, 2410, 3300 }, { 70, 80, 120, 150 }, { 1.0, 0.6, 0.15, 0.08 } },    // o
};

constexpr Note kPhrase[] = {
    { 57, 0.45, 0, false }, { 60, 0.45, 0, false }, { 62, 0.6, 1, false }, { 64, 0.9, 1, true },
    { 64, 0.35, 3, false }, { 62, 0.35, 3, false }, { 60, 0.5, 2, false }, { 59, 0.4, 2, false }, { 57, 1.1, 0, true },
    { 52, 0.5, 3, false }, { 55, 0.5, 0, false }, { 57, 1.2, 0, false },
};

// Two-pole resonator at f with bandwidth bw.
struct Resonator
{
    double a1 = 0, a2 = 0, g = 0, y1 = 0, y2 = 0;
    void set (double f, double bw, double rate, double gain)
    {
        const double r = std::exp (-juce::MathConstants<double>::pi * bw / rate);
        a1 = 2.0 * r * std::cos (juce::MathConstants<double>::twoPi * f / rate);
        a2 = -r * r;
        g = gain * (1.0 - r);
    }
    double process (double x)
    {
        const double y = g * x + a1 * y1 + a2 * y2;
        y2 = y1;
        y1 = y;
        return y;
    }
};
} // namespace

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

    const double breath = 0.25;
    double totalSeconds = 0.3;
    for (const auto& n : kPhrase)
        totalSeconds += n.seconds + (n.breathAfter ? breath : 0.0);
    const int total = (int) (totalSeconds * rate);

    juce::AudioBuffer<float> out (1, total);
    out.clear();
    juce::String contour, notes;
    std::mt19937 rng (3);
    std::normal_distribution<double> noise (0.0, 1.0);
    Resonator res[4];

    double phase = 0.0, t = 0.0, prevMidi = kPhrase[0].midi;
    bool phraseStart = true; // notes are sung legato; only a phrase fades in and out
    // The vocal tract moves between vowels over a few tens of milliseconds, never at once.
    Vowel tract = kVowels[kPhrase[0].vowel];
    const double glide = 1.0 - std::exp (-1.0 / (0.03 * rate));
    int sample = (int) (0.15 * rate);
    // A breath's noise fades in and out; gated on and off at once, it would click.
    const auto breathFade = [rate] (int i, int len)
    {
        const double fade = 0.005 * rate;
        const double edge = std::min (i + 0.5, len - i - 0.5) / fade;
        return edge >= 1.0 ? 1.0 : 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * edge);
    };
    const double slideSeconds = 0.06;
    for (const auto& n : kPhrase)
    {
        // The last note ends the song like any phrase, with a release rather than a cut.
        const bool phraseEnd = n.breathAfter || &n == std::end (kPhrase) - 1;
        const int len = (int) (n.seconds * rate);
        // A legato note ends where the next one starts, half-way through the slide into it.
        const double noteStart = sample / rate + (phraseStart ? 0.0 : 0.5 * slideSeconds);
        const double noteEnd = (sample + len) / rate + (phraseEnd ? 0.0 : 0.5 * slideSeconds);
        notes << juce::String (noteStart, 4) << " " << juce::String (noteEnd, 4) << " " << (int) n.midi << "\n";
        for (int i = 0; i < len && sample < total; ++i, ++sample)
        {
            const double local = i / rate;
            // 60 ms slide from the previous note, then vibrato that sets in after 200 ms.
            const double slide = std::min (1.0, local / slideSeconds);
            double midi = prevMidi + (n.midi - prevMidi) * (0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * slide));
            const double depth = 0.3 * juce::jlimit (0.0, 1.0, (local - 0.2) / 0.3);
            midi += depth * std::sin (juce::MathConstants<double>::twoPi * 5.5 * t);
            const double f0 = 440.0 * std::pow (2.0, (midi - 69.0) / 12.0);

            // Band-limited pulse: harmonics up to a little below Nyquist with a -12 dB/octave tilt.
            double x = 0.0;
            const int harmonics = std::max (1, (int) (0.45 * rate / f0));
            for (int k = 1; k <= harmonics; ++k)
                x += std::sin (k * phase) / (double) (k * k) * (k < 4 ? 1.0 : 4.0 / k);
            phase = std::fmod (phase + juce::MathConstants<double>::twoPi * f0 / rate, 1000.0 * juce::MathConstants<double>::twoPi);

            const double attack = phraseStart ? local / 0.03 : 1.0;
            const double release = phraseEnd ? (n.seconds - local) / 0.05 : 1.0;
            const double envelope = std::min ({ 1.0, attack, release });
            const auto& v = kVowels[n.vowel];
            double y = 0.0;
            for (int r = 0; r < 4; ++r)
            {
                tract.f[r] += (v.f[r] - tract.f[r]) * glide;
                tract.bw[r] += (v.bw[r] - tract.bw[r]) * glide;
                tract.gain[r] += (v.gain[r] - tract.gain[r]) * glide;
                res[r].set (tract.f[r], tract.bw[r], rate, tract.gain[r]);
                y += res[r].process (x * 8.0 + 0.01 * noise (rng));
            }
            out.setSample (0, sample, (float) (0.35 * std::max (0.0, envelope) * y));
            if (sample % (int) (rate / 100.0) == 0)
                contour << juce::String (sample / rate, 3) << " " << juce::String (f0, 2) << "\n";
            t += 1.0 / rate;
        }
        prevMidi = n.midi;
        phraseStart = n.breathAfter;
        if (n.breathAfter)
        {
            const int len2 = (int) (breath * rate);
            for (int i = 0; i < len2 && sample < total; ++i, ++sample)
            {
                out.setSample (0, sample, (float) (0.004 * breathFade (i, len2) * noise (rng)));
                if (sample % (int) (rate / 100.0) == 0)
                    contour << juce::String (sample / rate, 3) << " 0\n";
            }
        }
    }

    // Normalise to a sung level of about -6 dBFS peak.
    const float peak = out.getMagnitude (0, total);
    if (peak > 0.0f)
        out.applyGain (0.5f / peak);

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
