/*
 * Runs audio through a fresh voice engine block by block and collects the pitch it reports after
 * each block, placed at the clip sample it belongs to. play() is the shared loop: measureDelay
 * feeds it synthetic tones with known edges to find the engine's lag, and trackPitch feeds it the
 * recording and shifts the readings by that lag. readingDelay keeps one measured lag per sample
 * rate behind a mutex, while each run has an engine of its own.
 */
#include "clip/PitchTrack.h"

#include "pax/Engine.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>

namespace brovik::melody
{
namespace
{
    constexpr double kPi = 3.14159265358979323846;

    // Two milliseconds, but at least 16 samples: 96 at 48000 Hz, 88 at 44100 Hz.
    int hopFor (double sampleRate) { return std::max (16, (int) std::lround (sampleRate * 0.002)); }

    double usableRate (double sampleRate)
    {
        return std::isfinite (sampleRate) && sampleRate >= 8000.0 && sampleRate <= 768000.0 ? sampleRate : 48000.0;
    }

    // Plays the signal (and `tail` samples of silence after it) through a fresh engine at
    // neutral settings in blocks of `hop`, calling `read` after each block with the number of
    // input samples consumed so far. False when `stale` stopped it.
    template <typename Read>
    bool play (const float* left, const float* right, int64_t numSamples, int64_t tail, double rate, int hop,
               const std::function<bool()>& stale, Read&& read)
    {
        auto engine = std::make_unique<pax::Engine>();
        engine->prepare (rate, hop);
        const pax::Params neutral;
        std::vector<float> l ((size_t) hop), r ((size_t) hop);
        const int64_t total = numSamples + tail;
        const int64_t checkEvery = std::max<int64_t> (1, (int64_t) (0.05 * rate) / hop);
        int64_t blocks = 0;
        for (int64_t pos = 0; pos < total; pos += hop)
        {
            const int n = (int) std::min<int64_t> (hop, total - pos);
            // Falls to 0 once the clip is used up, so the tail reaches the engine as the silence
            // filled in below.
            const int64_t have = std::clamp<int64_t> (numSamples - pos, 0, n);
            std::fill (l.begin(), l.end(), 0.0f);
            std::fill (r.begin(), r.end(), 0.0f);
            if (have > 0)
            {
                std::copy_n (left + pos, have, l.data());
                std::copy_n ((right != nullptr ? right : left) + pos, have, r.data());
            }
            engine->process (l.data(), r.data(), n, neutral, nullptr, 0);
            read (pos + n, engine->pitchValid(), engine->detectedNote());
            // At 48000 Hz and a hop of 96, checkEvery is 25 blocks, so `stale` is asked once per
            // 50 ms of audio.
            if (stale && ++blocks % checkEvery == 0 && stale())
                return false;
        }
        return true;
    }

    // Tones that start and stop at known samples, low to high, with silence between.
    struct Calibration
    {
        std::vector<float> samples;
        std::vector<int64_t> starts, ends;
    };

    // Each tone is 0.3 s of up to eight harmonics, the k-th at 1/k of the first one's strength,
    // with 0.25 s of silence before it. The silence after the last tone gives its end time to show
    // in the readings as well.
    Calibration calibrationTones (double rate)
    {
        Calibration c;
        const int64_t gap = (int64_t) (0.25 * rate), tone = (int64_t) (0.3 * rate);
        for (const double hz : { 110.0, 165.0, 220.0, 330.0, 440.0 })
        {
            c.samples.resize (c.samples.size() + (size_t) gap, 0.0f);
            c.starts.push_back ((int64_t) c.samples.size());
            double phase = 0.0;
            for (int64_t i = 0; i < tone; ++i)
            {
                phase += 2.0 * kPi * hz / rate;
                double x = 0.0;
                for (int k = 1; k <= 8 && k * hz < 0.45 * rate; ++k)
                    x += std::sin (k * phase) / k;
                c.samples.push_back ((float) (0.25 * x));
            }
            c.ends.push_back ((int64_t) c.samples.size());
        }
        c.samples.resize (c.samples.size() + (size_t) gap, 0.0f);
        return c;
    }

    // Plays the tones and notes the input position at each change of pitchValid. Every tone edge
    // is paired with the first matching change at or after it: a tone starting at 12000 that is
    // first heard at 13440 gives a lag of 1440. It calls play() directly, since trackPitch would
    // ask readingDelay for the very value being measured.
    int measureDelay (double rate)
    {
        const auto tones = calibrationTones (rate);
        const int hop = hopFor (rate);
        std::vector<int64_t> onsets, offsets;
        bool before = false;
        play (tones.samples.data(), nullptr, (int64_t) tones.samples.size(), 0, rate, hop, {},
              [&] (int64_t consumed, bool valid, float)
              {
                  if (valid != before)
                      (valid ? onsets : offsets).push_back (consumed);
                  before = valid;
              });
        std::vector<int64_t> lags;
        for (size_t i = 0; i < tones.starts.size(); ++i)
        {
            // The binary search relies on the changes having been recorded in rising order.
            const auto on = std::lower_bound (onsets.begin(), onsets.end(), tones.starts[i]);
            if (on != onsets.end() && *on < tones.ends[i])
                lags.push_back (*on - tones.starts[i]);
            const auto off = std::lower_bound (offsets.begin(), offsets.end(), tones.ends[i]);
            // The window is shorter than the 0.25 s gap, so an end cannot be matched with a change
            // belonging to the next tone.
            if (off != offsets.end() && *off < tones.ends[i] + (int64_t) (0.2 * rate))
                lags.push_back (*off - tones.ends[i]);
        }
        if (lags.empty())
            return 0;
        // The median keeps a few edges that were caught late or early from moving the result; with
        // ten lags it is the sixth smallest.
        std::nth_element (lags.begin(), lags.begin() + (std::ptrdiff_t) (lags.size() / 2), lags.end());
        // Measured at the end of whole blocks, as the track reads it: half a block of this lag is
        // the wait for the block's end, which the track's readings have too.
        return (int) std::max<int64_t> (0, lags[lags.size() / 2]);
    }
} // namespace

int readingDelay (double sampleRate)
{
    const double rate = usableRate (sampleRate);
    // Never destroyed: a render worker may still ask while the program exits.
    static auto& lock = *new std::mutex;
    static auto& known = *new std::map<double, int>;
    {
        const std::lock_guard<std::mutex> guard (lock);
        if (const auto it = known.find (rate); it != known.end())
            return it->second;
    }
    // Measured without the lock, so callers asking for a known rate do not wait. Two threads may
    // measure the same new rate at once; each then stores its result under the same key.
    const int delay = measureDelay (rate);
    const std::lock_guard<std::mutex> guard (lock);
    known[rate] = delay;
    return delay;
}

PitchTrack trackPitch (const float* left, const float* right, int64_t numSamples, double sampleRate,
                       const std::function<bool()>& stale)
{
    PitchTrack track;
    track.sampleRate = usableRate (sampleRate);
    track.hop = hopFor (track.sampleRate);
    if (left == nullptr || numSamples <= 0)
        return track;

    const int64_t delay = readingDelay (track.sampleRate);
    const int hop = track.hop;
    // Reading k (after k + 1 blocks) describes sample (k + 1) * hop - delay.
    const int64_t skip = delay / hop; // readings that lie before the clip
    // Lies between 1 and hop: a delay of 1000 with a hop of 96 skips 10 readings and puts frame 0
    // at 11 * 96 - 1000 = 56.
    track.firstAt = (skip + 1) * hop - delay;
    track.note.reserve ((size_t) (numSamples / hop + 1));
    int64_t k = 0;
    // The readings for the clip's last samples come out only after `delay` more samples have gone
    // in, hence the silent tail.
    const bool complete = play (left, right, numSamples, delay + hop, track.sampleRate, hop, stale,
                                [&] (int64_t, bool valid, float note)
                                {
                                    if (k++ < skip)
                                        return;
                                    // note.size() is the index this reading would get, so the test
                                    // drops readings that describe the tail.
                                    if (track.sampleOf (track.note.size()) < numSamples)
                                        track.note.push_back (valid && note > 0.0f ? note : 0.0f);
                                });
    // A partial track would look like a clip that falls silent early.
    if (!complete)
        track.note.clear();
    return track;
}
} // namespace brovik::melody
