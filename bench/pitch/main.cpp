// pax-pitch-bench: how often the engine's output lands on the wrong octave or a harmonic, on
// any mono or stereo WAV files. Each file is shifted by the engine (or, with --measure, an
// output made elsewhere is read, e.g. by the rubberband tool), and the output is tracked by
// aubio's YIN against the input's own pitch times the ratio.
//   pax-pitch-bench [--shift S]... [--measure OUT.wav] [--dump] [--track FROM TO] IN.wav...
// (--dump lists the frames that went wrong, --track the engine's own pitch track between two
// times in seconds.)
// Per file and shift: voiced frames scored, share within 25 cents, frames an octave off,
// frames off by a ratio of 3, 1/3, 3/2 or 2/3, and the longest run of such frames in ms.

#include "Inspector.h"
#include "pax/Engine.h"

#include <aubio/aubio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace
{
struct Audio
{
    std::vector<float> samples; // mono
    double rate = 0.0;
};

uint32_t le32 (const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t) p[3] << 24); }
uint16_t le16 (const unsigned char* p) { return (uint16_t) (p[0] | (p[1] << 8)); }

bool readWav (const std::string& path, Audio& out)
{
    std::ifstream f (path, std::ios::binary);
    std::vector<unsigned char> d ((std::istreambuf_iterator<char> (f)), std::istreambuf_iterator<char>());
    if (d.size() < 12 || std::memcmp (d.data(), "RIFF", 4) != 0 || std::memcmp (d.data() + 8, "WAVE", 4) != 0)
        return false;
    int format = 0, channels = 0, bits = 0;
    for (size_t at = 12; at + 8 <= d.size();)
    {
        const uint32_t size = le32 (d.data() + at + 4);
        const unsigned char* body = d.data() + at + 8;
        if (std::memcmp (d.data() + at, "fmt ", 4) == 0)
        {
            format = le16 (body);
            channels = le16 (body + 2);
            out.rate = le32 (body + 4);
            bits = le16 (body + 14);
            if (format == 0xFFFE && size >= 26)
                format = le16 (body + 24);
        }
        else if (std::memcmp (d.data() + at, "data", 4) == 0 && channels > 0)
        {
            const int bytes = bits / 8;
            const size_t frames = std::min<size_t> (size, d.size() - at - 8) / (size_t) (bytes * channels);
            out.samples.assign (frames, 0.0f);
            for (size_t i = 0; i < frames; ++i)
            {
                double sum = 0.0;
                for (int c = 0; c < channels; ++c)
                {
                    const unsigned char* p = body + (i * (size_t) channels + (size_t) c) * (size_t) bytes;
                    double v = 0.0;
                    if (format == 3 && bits == 32)
                    {
                        float x;
                        std::memcpy (&x, p, 4);
                        v = x;
                    }
                    else if (bits == 16)
                        v = (int16_t) le16 (p) / 32768.0;
                    else if (bits == 24)
                        v = (double) ((int32_t) ((p[0] << 8) | (p[1] << 16) | ((uint32_t) p[2] << 24)) >> 8)
                            / 8388608.0;
                    else if (bits == 32)
                        v = (int32_t) le32 (p) / 2147483648.0;
                    sum += v;
                }
                out.samples[i] = (float) (sum / channels);
            }
            return true;
        }
        at += 8 + size + (size & 1);
    }
    return false;
}

// The engine's own pitch track of the last file shifted, for --dump.
std::vector<pax::detail::PitchTrackEntry> engineTrack;

std::vector<float> shiftByEngine (const Audio& in, float semitones)
{
    pax::Engine e;
    e.prepare (in.rate, 512);
    pax::Params p;
    p.pitch = semitones;
    std::vector<float> x (in.samples.size() + (size_t) e.latency(), 0.0f);
    std::copy (in.samples.begin(), in.samples.end(), x.begin());
    engineTrack.clear();
    for (size_t at = 0; at < x.size(); at += 512)
    {
        e.process (x.data() + at, nullptr, (int) std::min<size_t> (512, x.size() - at), p, nullptr, 0);
        const auto& track = pax::detail::Inspector::analysis (e).pitchTrack();
        for (int i = 0; i < track.size(); ++i)
            if (engineTrack.empty() || track[i].position > engineTrack.back().position)
                engineTrack.push_back (track[i]);
    }
    return { x.begin() + e.latency(), x.end() };
}

const pax::detail::PitchTrackEntry* engineEntry (double position)
{
    for (size_t i = 0; i + 1 < engineTrack.size(); ++i)
        if ((double) engineTrack[i + 1].position > position)
            return &engineTrack[i];
    return nullptr;
}

// The engine's reading at a position: "V 240.0" or "- 240.0".
std::string engineReading (double position)
{
    const auto* e = engineEntry (position);
    if (e == nullptr)
        return "?";
    char text[64];
    std::snprintf (text, sizeof (text), "%c %.1f", e->voiced ? 'V' : '-', (double) e->period);
    return text;
}

// YIN readings every hop samples; reading i belongs to the middle of the span it compares.
struct Track
{
    std::vector<double> hz, level; // level: RMS of the frame's span, dB
    int hop = 256;
    int buf = 2048;
    double offset = 0.0; // sample at which reading 0 is centred
};

// lowestHz sets the window: four periods of it, as YIN integrates over half the window.
Track track (const std::vector<float>& x, double rate, double lowestHz)
{
    Track t;
    t.buf = 1024;
    while (t.buf < 8192 && t.buf < 4.0 * rate / lowestHz)
        t.buf *= 2;
    aubio_pitch_t* tracker = new_aubio_pitch ("yinfast", (uint_t) t.buf, (uint_t) t.hop, (uint_t) rate);
    aubio_pitch_set_unit (tracker, "Hz");
    aubio_pitch_set_silence (tracker, -60.0f);
    aubio_pitch_set_tolerance (tracker, 0.07f);
    fvec_t* in = new_fvec ((uint_t) t.hop);
    fvec_t* result = new_fvec (1);
    t.offset = (double) t.hop - 0.75 * t.buf;
    for (size_t start = 0; start + (size_t) t.hop <= x.size(); start += (size_t) t.hop)
    {
        for (int i = 0; i < t.hop; ++i)
            in->data[i] = x[start + (size_t) i];
        aubio_pitch_do (tracker, in, result);
        t.hz.push_back (result->data[0]);
        // Level over the span the reading covers.
        const double centre = (double) start + t.offset;
        double s = 0.0;
        int n = 0;
        for (int i = -t.buf / 4; i < t.buf / 4; ++i)
        {
            const auto k = (int64_t) centre + i;
            if (k >= 0 && k < (int64_t) x.size())
                s += (double) x[(size_t) k] * x[(size_t) k], ++n;
        }
        t.level.push_back (10.0 * std::log10 (s / std::max (n, 1) + 1e-20));
    }
    del_fvec (result);
    del_fvec (in);
    del_aubio_pitch (tracker);
    return t;
}

struct Score
{
    int frames = 0, within = 0, octave = 0, harmonic = 0;
    int detectorOff = 0, detectorUnvoiced = 0; // the engine's own track against the input's pitch
    double longestRunMs = 0.0;
};

Score score (const Track& in, const Track& out, double ratio, double rate, bool dump, const std::string& name)
{
    Score s;
    double peak = -300.0;
    for (double l : in.level)
        peak = std::max (peak, l);
    int run = 0, longest = 0;
    const size_t n = in.hz.size();
    for (size_t i = 2; i + 2 < n; ++i)
    {
        const double centre = (double) i * in.hop + in.offset;
        const auto j = (size_t) std::max (0.0, std::round ((centre - out.offset) / out.hop));
        if (j >= out.hz.size())
            continue;
        // The input reading must be voiced, loud enough and steady, so the tracker's own
        // slips on the input are not counted against the output.
        bool steady = in.level[i] > peak - 35.0;
        for (size_t k = i - 2; k <= i + 2 && steady; ++k)
            steady = in.hz[k] > 40.0 && in.hz[k] < 1300.0 && std::abs (1200.0 * std::log2 (in.hz[k] / in.hz[i])) < 60.0;
        if (!steady)
            continue;
        const double expected = in.hz[i] * ratio;
        ++s.frames;
        if (const auto* e = engineEntry (centre); e != nullptr && !engineTrack.empty())
        {
            if (!e->voiced)
            {
                ++s.detectorUnvoiced;
                if (dump)
                    std::printf ("    %s %.3f s: input %.1f Hz, engine unvoiced\n", name.c_str(), centre / rate,
                                 in.hz[i]);
            }
            else if (std::abs (1200.0 * std::log2 (rate / e->period / in.hz[i])) > 100.0)
            {
                ++s.detectorOff;
                if (dump)
                    std::printf ("    %s %.3f s: input %.1f Hz, engine %.1f Hz\n", name.c_str(), centre / rate,
                                 in.hz[i], rate / e->period);
            }
        }
        bool gross = false;
        if (out.hz[j] > 0.0)
        {
            const double c = 1200.0 * std::log2 (out.hz[j] / expected);
            if (std::abs (c) <= 25.0)
                ++s.within;
            const double octaves = std::round (c / 1200.0);
            if (octaves != 0.0 && std::abs (c - 1200.0 * octaves) < 150.0)
            {
                ++s.octave;
                gross = true;
            }
            for (double m : { 3.0, 1.0 / 3.0, 1.5, 2.0 / 3.0 })
                if (std::abs (c - 1200.0 * std::log2 (m)) < 100.0)
                {
                    ++s.harmonic;
                    gross = true;
                }
            if (gross && dump)
                std::printf ("    %s %.3f s: expected %.1f Hz, read %.1f Hz, engine %s\n", name.c_str(), centre / rate,
                             expected, out.hz[j], engineReading (centre).c_str());
        }
        run = gross ? run + 1 : 0;
        longest = std::max (longest, run);
    }
    s.longestRunMs = longest > 0 ? 1000.0 * ((longest - 1) * in.hop + in.buf / 2) / rate : 0.0;
    return s;
}
} // namespace

int main (int argc, char** argv)
{
    std::vector<float> shifts;
    std::vector<std::string> inputs;
    std::string measured;
    bool dump = false;
    double trackFrom = -1.0, trackTo = -1.0;
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        if (a == "--track" && i + 2 < argc)
        {
            trackFrom = std::stod (argv[++i]);
            trackTo = std::stod (argv[++i]);
            continue;
        }
        if (a == "--shift" && i + 1 < argc)
            shifts.push_back (std::stof (argv[++i]));
        else if (a == "--measure" && i + 1 < argc)
            measured = argv[++i];
        else if (a == "--dump")
            dump = true;
        else
            inputs.push_back (a);
    }
    if (shifts.empty())
        shifts = { 5.0f, -12.0f, 12.0f };
    if (!measured.empty() && (inputs.size() != 1 || shifts.size() != 1))
    {
        std::fprintf (stderr, "--measure takes one input and one --shift\n");
        return 2;
    }

    Score total[16]{};
    std::printf ("%-34s %6s %7s %8s %6s %6s %8s %6s %6s\n", "file", "shift", "frames", "in 25c", "oct", "harm",
                 "run ms", "detOff", "detUnv");
    for (const auto& path : inputs)
    {
        Audio in;
        if (!readWav (path, in) || in.samples.empty())
        {
            std::fprintf (stderr, "cannot read %s\n", path.c_str());
            return 1;
        }
        // The input's own lowest steady pitch (of a first pass) sets the windows.
        const Track rough = track (in.samples, in.rate, 100.0);
        std::vector<double> voiced;
        for (double f : rough.hz)
            if (f > 40.0)
                voiced.push_back (f);
        std::sort (voiced.begin(), voiced.end());
        const double low = voiced.empty() ? 100.0 : voiced[voiced.size() / 20];
        const std::string name = path.substr (path.find_last_of ('/') + 1);
        for (size_t k = 0; k < shifts.size(); ++k)
        {
            std::vector<float> out;
            if (!measured.empty())
            {
                Audio o;
                if (!readWav (measured, o))
                    return 1;
                out = o.samples;
            }
            else
            {
                out = shiftByEngine (in, shifts[k]);
            }
            if (!measured.empty())
                engineTrack.clear();
            // One window for both, sized for the lower of the two voices, so both readings cover the same span.
            const double lowest = low * std::min (1.0, std::exp2 (shifts[k] / 12.0));
            const Track inTrack = track (in.samples, in.rate, lowest);
            const Track outTrack = track (out, in.rate, lowest);
            for (const auto& e : engineTrack)
                if ((double) e.position >= trackFrom * in.rate && (double) e.position <= trackTo * in.rate)
                    std::printf ("    track %.4f s: %c %.1f Hz, dip %.3f\n", (double) e.position / in.rate,
                                 e.voiced ? 'V' : '-', in.rate / e.period, e.aperiodicity);
            const Score s = score (inTrack, outTrack, std::exp2 (shifts[k] / 12.0), in.rate, dump,
                                   name + " " + std::to_string (shifts[k]));
            std::printf ("%-34s %+6.1f %7d %7.2f%% %6d %6d %8.0f %6d %6d\n", name.substr (0, 34).c_str(), shifts[k],
                         s.frames, 100.0 * s.within / std::max (s.frames, 1), s.octave, s.harmonic, s.longestRunMs,
                         s.detectorOff, s.detectorUnvoiced);
            auto& t = total[k];
            t.frames += s.frames, t.within += s.within, t.octave += s.octave, t.harmonic += s.harmonic;
            t.detectorOff += s.detectorOff, t.detectorUnvoiced += s.detectorUnvoiced;
            t.longestRunMs = std::max (t.longestRunMs, s.longestRunMs);
        }
    }
    for (size_t k = 0; k < shifts.size() && inputs.size() > 1; ++k)
    {
        const auto& t = total[k];
        std::printf ("%-34s %+6.1f %7d %7.2f%% %5.2f%% %5.2f%% %8.0f %5.2f%% %5.2f%%\n", "ALL", shifts[k], t.frames,
                     100.0 * t.within / std::max (t.frames, 1), 100.0 * t.octave / std::max (t.frames, 1),
                     100.0 * t.harmonic / std::max (t.frames, 1), t.longestRunMs,
                     100.0 * t.detectorOff / std::max (t.frames, 1),
                     100.0 * t.detectorUnvoiced / std::max (t.frames, 1));
    }
    return 0;
}
