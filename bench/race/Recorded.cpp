/*
 * Scores pitch shifters on recorded voices, using a reference pitch read from the voices
 * themselves. Loading tracks each voice's reference and writes it into the clip as f0, from which
 * the jobs and the scores later work. The tasks then run on a pool of threads in two passes,
 * because cases with a flat target borrow the delays that the transposing cases of the first pass
 * measured. Each output is judged twice, by a pitch tracker and by a band check, and in both only
 * where the input itself reads right. Results are gathered under one lock and sorted at the end.
 */
#include "Recorded.h"

#include "BandCheck.h"
#include "PitchErrors.h"
#include "RecordedVoices.h"

#include <aubio/aubio.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <thread>

namespace race
{
namespace
{
    // One tracker result per hop of 256 samples. Passes over the same signal with the same buffer
    // size can be compared index by index.
    struct Reading
    {
        double at = 0.0; // input sample the reading belongs to
        double hz = 0.0; // 0: no pitch
        double confidence = 0.0;
        double levelDb = -300.0;
    };

    // The smallest power of two not below x: 4096 stays 4096, 4097 gives 8192, and 1 or less gives
    // 1. x has to be finite for the loop to end.
    size_t nextPow2 (double x)
    {
        size_t n = 1;
        while ((double) n < x)
            n <<= 1;
        return n;
    }

    // aubio's tracker over the whole signal, as trackPitch runs it on the outputs.
    // tolerance <= 0 keeps the method's own (yinfft's is of another kind than yinfast's).
    std::vector<Reading> aubioReadings (const std::vector<float>& x, double rate, const char* method, uint_t buf,
                                        float tolerance)
    {
        const uint_t hop = 256;
        aubio_pitch_t* tracker = nullptr;
        {
            // Voices are tracked on several threads at once, so trackers are created and deleted
            // one at a time under this shared lock. The tracking between runs outside it, in
            // parallel.
            const std::lock_guard<std::mutex> planning (aubioPlanLock());
            tracker = new_aubio_pitch (method, buf, hop, (uint_t) rate);
        }
        aubio_pitch_set_unit (tracker, "Hz");
        // Input quieter than -70 dB is reported as having no pitch.
        aubio_pitch_set_silence (tracker, -70.0f);
        if (tolerance > 0.0f)
            aubio_pitch_set_tolerance (tracker, tolerance);
        fvec_t* in = new_fvec (hop);
        fvec_t* result = new_fvec (1);
        std::vector<Reading> readings;
        double energy = 0.0;
        std::vector<double> window;
        // Only whole hops are read: 1000 samples give three readings, from 0, 256 and 512, and the
        // last 232 samples are left out.
        for (size_t start = 0; start + hop <= x.size(); start += hop)
        {
            for (uint_t i = 0; i < hop; ++i)
                in->data[i] = x[start + i];
            aubio_pitch_do (tracker, in, result);
            Reading r;
            r.hz = result->data[0] > 0.0f ? (double) result->data[0] : 0.0;
            r.confidence = aubio_pitch_get_confidence (tracker);
            const double lag = r.hz > 0.0 ? rate / r.hz : 0.0;
            // YIN compares the first half of the buffer with a copy one lag later. The first half
            // is centred 0.75 of a buffer before its end, and half a lag more lies midway between
            // the two. With a buffer of 2048 ending at 4096 and 200 Hz at 48 kHz (lag 240), that
            // is 4096 - 1536 + 120 = 2680. Early readings can come out negative.
            r.at = (double) (start + hop) - 0.75 * buf + 0.5 * lag;
            // Level of the tracker's buffer (the last buf samples).
            energy = 0.0;
            // Near the start the buffer reaches back before the signal. Those samples count as
            // silence, since the sum is still divided by the whole of buf.
            const int64_t from = std::max<int64_t> (0, (int64_t) (start + hop) - (int64_t) buf);
            for (int64_t i = from; i < (int64_t) (start + hop); ++i)
                energy += (double) x[(size_t) i] * x[(size_t) i];
            // The small constant keeps the logarithm finite: pure silence gives -300 dB.
            r.levelDb = 10.0 * std::log10 (energy / (double) buf + 1e-30);
            readings.push_back (r);
        }
        del_fvec (result);
        del_fvec (in);
        {
            const std::lock_guard<std::mutex> planning (aubioPlanLock());
            del_aubio_pitch (tracker);
        }
        return readings;
    }

    // Positive when a is the higher pitch: 440 against 220 gives 1200. Both must be above 0, so
    // callers check for missing pitches first.
    double cents (double a, double b) { return 1200.0 * std::log2 (a / b); }

    constexpr double kConfidence = 0.75; // yinfast's: one minus the difference function's dip
    // No voice's fundamental is higher (a soprano's top notes reach about F6, 1400 Hz): above it
    // the trackers read the resonance of a fricative (an "s" rings near 4 kHz) as a pitch.
    constexpr double kHighestVoiceHz = 1500.0;

    // The reference pitch of a clean voice per sample, 0 where it is not confidently voiced:
    // aubio's yinfast reading where yinfft (coarser, but wrong in other places) agrees within
    // 100 cents, it is no higher than a voice goes, the confidence is at least
    // 0.75, the level within 40 dB of the loudest frame, and both neighbouring frames agree
    // within 60 cents; linear in log frequency between neighbouring voiced frames.
    void referencePitch (RecordedVoiceClip& v)
    {
        // The pitch is read from the reference recording but stored in the clip's f0, so both must
        // line up sample for sample.
        const auto& x = v.referenceSamples;
        const double rate = v.clip.rate;
        // The first pass only finds roughly where the voice lies, to size the window of the
        // second. Its own window is 4096 samples at both 44.1 and 48 kHz.
        auto rough = aubioReadings (x, rate, "yinfast", (uint_t) nextPow2 (4096.0 * rate / 48000.0), 0.07f);
        std::vector<double> found;
        for (const auto& r : rough)
            if (r.hz > 0.0 && r.confidence >= kConfidence)
                found.push_back (r.hz);
        // A voice without a confident reading is taken as 150 Hz. The window follows from the
        // median: 200 Hz at 48 kHz asks for 3 * 48000 / 140 = 1029 samples, so 2048; 100 Hz asks
        // for 2058, so 4096.
        const double med = found.empty() ? 150.0 : median (found);
        // Three periods of 0.7 times the median in the window.
        const auto buf = (uint_t) std::clamp<size_t> (nextPow2 (3.0 * rate / (0.7 * med)), 1024, 8192);
        const auto fast = aubioReadings (x, rate, "yinfast", buf, 0.07f);
        // The same signal, buffer and hop as the pass above, so fft[i] and fast[i] describe the
        // same stretch of sound.
        const auto fft = aubioReadings (x, rate, "yinfft", buf, 0.0f);
        double loudest = -300.0;
        for (const auto& r : fast)
            loudest = std::max (loudest, r.levelDb);
        // Two stages: ok judges each frame by itself, and voiced then asks the same of both
        // neighbours.
        std::vector<bool> ok (fast.size(), false);
        for (size_t i = 0; i < fast.size(); ++i)
            ok[i] = fast[i].hz > 0.0 && fft[i].hz > 0.0 && fast[i].hz <= kHighestVoiceHz
                    && std::abs (cents (fast[i].hz, fft[i].hz)) <= 100.0 && fast[i].confidence >= kConfidence
                    && fast[i].levelDb >= loudest - 40.0;
        std::vector<bool> voiced (fast.size(), false);
        // The first and last frames lack a neighbour and stay unvoiced. A glide through 200, 206
        // and 213 Hz passes, with steps of about 51 and 58 cents; a jump of a semitone does not.
        // Writing the bound as i + 1 keeps it from wrapping round when there are no frames.
        for (size_t i = 1; i + 1 < fast.size(); ++i)
            voiced[i] = ok[i] && ok[i - 1] && ok[i + 1] && std::abs (cents (fast[i].hz, fast[i - 1].hz)) <= 60.0
                        && std::abs (cents (fast[i + 1].hz, fast[i].hz)) <= 60.0;

        // Counts the frames in which yinfast found any pitch, before the stricter tests, so that
        // voicedFrames can be set against it.
        v.referenceFrames =
            (int) std::count_if (fast.begin(), fast.end(), [] (const Reading& r) { return r.hz > 0.0; });
        v.clip.f0.assign (v.clip.samples.size(), 0.0);
        std::vector<double> kept;
        for (size_t i = 0; i + 1 < fast.size(); ++i)
        {
            if (voiced[i])
                kept.push_back (fast[i].hz);
            // f0 is filled only between two voiced frames. A voiced frame standing alone still
            // counts for the median but leaves no f0 behind.
            if (!voiced[i] || !voiced[i + 1])
                continue;
            const double a = fast[i].at, b = fast[i + 1].at;
            // Both ends are rounded up and the upper one is left out, so neighbouring spans
            // neither overlap nor leave a gap. From 1000.4 to 1256.4 the samples 1001 to 1256 are
            // filled, and the next span begins at 1257.
            const auto from = (int64_t) std::ceil (std::max (0.0, a));
            const auto to = std::min<int64_t> ((int64_t) std::ceil (b), (int64_t) v.clip.f0.size());
            for (int64_t s = from; s < to; ++s)
            {
                // Equal steps in time are equal steps in cents: halfway from 200 to 206 Hz lies
                // 202.98 Hz, their geometric mean.
                const double t = (s - a) / (b - a);
                v.clip.f0[(size_t) s] = fast[i].hz * std::pow (fast[i + 1].hz / fast[i].hz, t);
            }
        }
        v.voicedFrames = (int) kept.size();
        v.medianHz = kept.empty() ? 0.0 : median (kept);
        // The robot holds the note nearest to the voice's median, or note 48 when no frame was
        // voiced.
        v.clip.robotNote = kept.empty() ? 48 : (int) std::lround (hzToNote (v.medianHz));
        v.clip.edgeSeconds = 0.02;
    }

    // An empty list accepts every name. A name shorter than the prefix does not match it.
    bool startsWithAny (const std::string& name, const std::vector<std::string>& prefixes)
    {
        if (prefixes.empty())
            return true;
        for (const auto& p : prefixes)
            if (name.compare (0, p.size(), p) == 0)
                return true;
        return false;
    }

    // Unlike startsWithAny this needs the whole name, but here too an empty list lets everything
    // through.
    bool listed (const std::string& name, const std::vector<std::string>& names)
    {
        return names.empty() || std::find (names.begin(), names.end(), name) != names.end();
    }

    // RMS level (dB) of 40 ms around each position, from prefix sums of squares.
    struct Levels
    {
        // prefix[i] is the sum of the squares of the first i samples, hence one entry more than
        // the signal. The energy of any range is then one subtraction, however long the range.
        std::vector<double> prefix;
        int64_t half = 0;
        Levels (const std::vector<float>& x, double rate) : prefix (x.size() + 1, 0.0), half ((int64_t) (0.02 * rate))
        {
            for (size_t i = 0; i < x.size(); ++i)
                prefix[i + 1] = prefix[i] + (double) x[i] * x[i];
        }
        // At 48 kHz the window is 1920 samples, 960 to each side. It is cut at the ends of the
        // signal and averaged over what remains: around position 100 it covers 0 to 1060. A
        // position so far outside that nothing remains gives -300 dB.
        double at (int64_t c) const
        {
            const int64_t a = std::clamp<int64_t> (c - half, 0, (int64_t) prefix.size() - 1);
            const int64_t b = std::clamp<int64_t> (c + half, 0, (int64_t) prefix.size() - 1);
            return b > a ? 10.0 * std::log10 ((prefix[(size_t) b] - prefix[(size_t) a]) / (double) (b - a) + 1e-30)
                         : -300.0;
        }
    };

    const char* readingName (paxtest::ReadingVerdict v)
    {
        using V = paxtest::ReadingVerdict;
        switch (v)
        {
            case V::within25:
                return "within25";
            case V::off:
                return "off";
            case V::octave:
                return "octave";
            case V::harmonic:
                return "harmonic";
            case V::missing:
                return "missing";
        }
        // Reached only by a value outside the enumerators, since the switch returns for each of
        // those it names.
        return "?";
    }

    // The reading of a tracker pass nearest to an input sample (readings are in time order).
    const Reading* nearestReading (const std::vector<Reading>& readings, double at)
    {
        // Null when there are no readings, which the caller has to check. Of two equally near
        // readings the earlier one wins, as only a strictly smaller distance replaces it.
        const Reading* best = nullptr;
        for (const auto& r : readings)
            if (best == nullptr || std::abs (r.at - at) < std::abs (best->at - at))
                best = &r;
        return best;
    }

    // Turns the scored frames of one output into figures and appends the suspicious ones to
    // errors. The tracker's verdict and the band check are counted apart, each with its own number
    // of usable frames, so their shares have different denominators.
    RecordedFigures score (const Row& row, const Output& out, const RecordedVoiceClip& v, const std::string& caseId,
                           const std::vector<Reading>& inputReadings, const Shifter& shifter,
                           std::vector<ErrorFrame>& errors)
    {
        using paxtest::BandVerdict;
        using paxtest::ReadingVerdict;
        RecordedFigures f;
        const double rate = v.clip.rate;
        const Levels inLevel (v.clip.samples, rate), outLevel (out.samples, rate);
        std::vector<std::pair<int64_t, bool>> aubioRun, bandRun;
        std::vector<double> level, hnr;
        int within = 0;
        for (const auto& frame : row.scoredFrames)
        {
            // p is the frame's place in the input and q the same moment in the output: frame 10000
            // with a delay of 1024.3 samples is looked up at 11024.
            const auto p = (int64_t) std::llround (frame.at);
            const auto q = (int64_t) std::llround (frame.at + out.delay);
            const double inputHz = v.clip.f0[(size_t) std::clamp<int64_t> (p, 0, (int64_t) v.clip.f0.size() - 1)];
            const auto reading = paxtest::classifyReading (frame.found, frame.expected);
            // The tracker's reading of the output counts only where the same tracker reads the
            // input itself right: where it cannot (a reverberant tail or a chord under the voice
            // leads it astray), it says nothing of what a shifter did.
            const Reading* input = nearestReading (inputReadings, frame.at);
            const auto inputReading =
                input != nullptr ? paxtest::classifyReading (input->hz, inputHz) : ReadingVerdict::missing;
            const bool readable = inputReading == ReadingVerdict::within25;
            f.unreadable += readable ? 0 : 1;
            bool aubioError = false;
            if (readable)
            {
                ++f.frames;
                within += reading == ReadingVerdict::within25 ? 1 : 0;
                f.octave += reading == ReadingVerdict::octave ? 1 : 0;
                f.harmonic += reading == ReadingVerdict::harmonic ? 1 : 0;
                f.missing += reading == ReadingVerdict::missing ? 1 : 0;
                // Only a wrong octave or harmonic counts as an error for the run length. A missing
                // or slightly off reading enters the run as no error.
                aubioError = reading == ReadingVerdict::octave || reading == ReadingVerdict::harmonic;
                aubioRun.emplace_back (p, aubioError);
            }
            // Taken for every scored frame, readable or not, so a drop in level shows even where
            // the tracker cannot judge.
            level.push_back (outLevel.at (q) - inLevel.at (p));

            // The input is checked against its own f0 and the output against the expected pitch,
            // each at its own position.
            const auto inBands = paxtest::checkBands (v.clip.samples, p, inputHz, rate);
            const auto outBands = paxtest::checkBands (out.samples, q, frame.expected, rate);
            bool bandError = false;
            // An output frame is judged only if the input passes the same check there, so faults
            // already in the recording are not charged to the shifter.
            const bool judged = inBands.measured && inBands.verdict == BandVerdict::ok && outBands.measured;
            if (judged)
            {
                ++f.judged;
                f.bandLow += outBands.verdict == BandVerdict::low ? 1 : 0;
                f.bandHigh += outBands.verdict == BandVerdict::high ? 1 : 0;
                f.bandWeak += outBands.verdict == BandVerdict::weak ? 1 : 0;
                f.bandNone += outBands.verdict == BandVerdict::none ? 1 : 0;
                bandError = outBands.verdict == BandVerdict::low || outBands.verdict == BandVerdict::high;
                bandRun.emplace_back (p, bandError);
                // Output minus input, so a negative value means the shifter lowered the ratio.
                hnr.push_back (outBands.hnrDb - inBands.hnrDb);
            }
            // Frames merely off (neither an octave nor a harmonic ratio) or not read are listed
            // too, so that every frame missing from the share within 25 cents can be looked at.
            const bool off = readable && reading != ReadingVerdict::within25;
            if (aubioError || bandError || off)
            {
                ErrorFrame e{ rate,
                              caseId,
                              row.engine,
                              v.clip.name,
                              frame.at / rate,
                              frame.expected,
                              frame.found,
                              inputHz,
                              readingName (reading),
                              judged ? paxtest::verdictName (outBands.verdict) : "not judged" };
                e.inputRead = input != nullptr ? input->hz : 0.0;
                e.inputVerdict = readingName (inputReading);
                // The shifter must still hold the track of this run, which is why runRecorded
                // calls keepTrack before processing and passes the same shifter on.
                e.track = shifter.trackAt (frame.at);
                errors.push_back (e);
            }
        }
        // The hop equals that of aubioReadings. The gap handed to longestRun is four hops, 1024
        // samples or about 21 ms at 48 kHz.
        const int64_t hop = 256, maxGap = 4 * hop;
        // Shares are 0 when no frame was usable, which avoids a division by zero. A share of 0
        // therefore has to be read together with its frame count.
        f.within25 = f.frames > 0 ? (double) within / f.frames : 0.0;
        f.errorShare = f.frames > 0 ? (double) (f.octave + f.harmonic) / f.frames : 0.0;
        f.runMs = 1000.0 * paxtest::longestRun (aubioRun, hop, maxGap) / rate;
        f.bandErrorShare = f.judged > 0 ? (double) (f.bandLow + f.bandHigh) / f.judged : 0.0;
        f.bandRunMs = 1000.0 * paxtest::longestRun (bandRun, hop, maxGap) / rate;
        f.levelDb = median (level);
        // The fifth percentile shows short dropouts that the median hides.
        f.levelP5Db = percentile (level, 0.05);
        f.hnrChangeDb = median (hnr);
        return f;
    }

    // These cases go into the second pass of runRecorded and take their alignment from the first.
    bool flatTarget (const Case& c) { return c.kind == Kind::tune || c.kind == Kind::robot; }
} // namespace

// Returns the voices in manifest order, or an empty list with error set. The entries of only are
// prefixes, and one selected voice that fails to load fails the whole call.
std::vector<RecordedVoiceClip> loadRecordedVoices (const std::string& folder, double rate,
                                                   const std::vector<std::string>& only, std::string& error)
{
    std::vector<RecordedVoiceClip> voices;
    const auto manifest = paxtest::readManifest (folder);
    if (manifest.empty())
    {
        error = "no voices in " + folder + "/manifest.tsv";
        return voices;
    }
    for (const auto& e : manifest)
    {
        if (!startsWithAny (e.name, only))
            continue;
        paxtest::RecordedVoice voice, reference;
        if (!paxtest::loadVoice (folder, e, rate, voice, error))
            return {};
        RecordedVoiceClip v;
        v.clip.name = e.name;
        v.clip.rate = rate;
        v.clip.samples = std::move (voice.samples);
        v.kind = e.kind;
        v.sex = e.sex;
        v.reference = e.reference;
        // A voice that names another entry as its reference takes its pitch track from that
        // recording instead of its own.
        if (e.reference != e.name)
        {
            // The search covers the whole manifest, so a reference is found even if only did not
            // select it.
            const auto ref = std::find_if (manifest.begin(), manifest.end(),
                                           [&] (const paxtest::CorpusEntry& m) { return m.name == e.reference; });
            // The end test has to come first, because the load dereferences ref.
            if (ref == manifest.end() || !paxtest::loadVoice (folder, *ref, rate, reference, error))
            {
                error = e.name + ": its reference voice " + e.reference + " is missing";
                return {};
            }
            v.referenceSamples = std::move (reference.samples);
            // Cut or padded with silence to the clip's length, so that the reference covers the
            // same sample positions as the f0 to be filled.
            v.referenceSamples.resize (v.clip.samples.size(), 0.0f);
        }
        else
        {
            v.referenceSamples = v.clip.samples;
        }
        voices.push_back (std::move (v));
    }
    if (voices.empty())
        error = "no voice of the corpus matches the names asked for";
    // The reference tracks, a voice per thread.
    std::vector<std::thread> pool;
    // Each thread draws the next index from this counter, so each voice goes to exactly one
    // thread, which writes to that element alone. The vector is not resized while the threads run.
    std::atomic<size_t> next{ 0 };
    // hardware_concurrency may return 0 when the number is unknown; the outer max then still
    // starts one thread.
    for (unsigned t = 0; t < std::max (1u, std::min (6u, std::thread::hardware_concurrency())); ++t)
        pool.emplace_back (
            [&]
            {
                for (size_t i = next++; i < voices.size(); i = next++)
                    referencePitch (voices[i]);
            });
    // The threads hold references to voices and next, so all of them must end before this function
    // returns.
    for (auto& t : pool)
        t.join();
    return voices;
}

// The ids are what options.cases is matched against, and the order here is the order of the result
// rows.
std::vector<Case> recordedCases()
{
    return {
        { "+5", Kind::transpose, 5.0, 0.0 },
        { "-12", Kind::transpose, -12.0, 0.0 },
        { "+12", Kind::transpose, 12.0, 0.0 },
        { "+3.5", Kind::transpose, 3.5, 0.0 },
        { "tune C major", Kind::tune, 0.0, 0.0 },
        { "robot", Kind::robot, 0.0, 0.0 },
        { "formant +5", Kind::formant, 0.0, 5.0 },
        { "formant -5", Kind::formant, 0.0, -5.0 },
        // The factory presets of that name: pitch +-12 with the formants +-1 semitone.
        { "Octave Up", Kind::transpose, 12.0, 1.0 },
        { "Octave Down", Kind::transpose, -12.0, -1.0 },
    };
}

// Appends to rows and errors without clearing them. Rows end up sorted, while errors stay in the
// order in which the tasks finished.
void runRecorded (const std::vector<RecordedVoiceClip>& voices, const std::vector<ContestantMaker>& contestants,
                  const RecordedOptions& options, std::vector<RecordedRow>& rows, std::vector<ErrorFrame>& errors)
{
    static const std::vector<Case> cases = recordedCases();
    struct Task
    {
        const Case* cas;
        const RecordedVoiceClip* voice;
        const ContestantMaker* maker;
    };
    std::vector<Task> first, second;
    for (const auto& c : cases)
    {
        if (!listed (c.id, options.cases))
            continue;
        for (const auto& m : contestants)
        {
            // A shifter is made just to ask whether it can do the case; the tasks build their own.
            if (!listed (m.name, options.engines) || !m.make()->can (c))
                continue;
            for (const auto& v : voices)
                (flatTarget (c) ? second : first).push_back ({ &c, &v, &m });
        }
    }

    // Guards delays, done and the caller's errors, which the worker threads share.
    std::mutex lock;
    std::map<std::pair<std::string, std::string>, std::vector<double>> delays; // (voice, engine) -> samples
    std::vector<RecordedRow> done;
    auto runTasks = [&] (const std::vector<Task>& tasks)
    {
        std::atomic<size_t> next{ 0 };
        std::vector<std::thread> pool;
        for (int t = 0; t < std::max (1, options.threads); ++t)
            pool.emplace_back (
                [&]
                {
                    for (size_t i = next++; i < tasks.size(); i = next++)
                    {
                        const auto& task = tasks[i];
                        const auto& v = *task.voice;
                        const Job job = makeJob (*task.cas, v.clip);
                        std::vector<double> expected;
                        for (double e : job.expectHz)
                            if (e > 0.0)
                                expected.push_back (e);
                        // A voice with no expected pitch anywhere cannot be scored, so the task
                        // ends here and leaves no row.
                        if (expected.empty())
                            continue;
                        double alignAt = std::numeric_limits<double>::quiet_NaN();
                        if (flatTarget (*task.cas))
                        {
                            const std::lock_guard<std::mutex> g (lock);
                            // Indexing the map inserts an empty entry when the key is new, so even
                            // this lookup changes it and needs the lock. Without a stored delay,
                            // for example when options.cases leaves out the transpositions,
                            // alignAt stays NaN and the best fit is searched for.
                            const auto& d = delays[{ v.clip.name, task.maker->name }];
                            if (!d.empty())
                                alignAt = median (d);
                        }
                        // A shifter of its own for each task, so no processing state is shared
                        // between threads or carried over from another voice.
                        auto shifter = task.maker->make();
                        shifter->keepTrack();
                        std::vector<Output> outs;
                        // The fifth percentile leaves out stray low values, and the factor 0.7
                        // adds a margin below it: 200 Hz gives 140 Hz.
                        const double lowestHz = 0.7 * percentile (expected, 0.05);
                        const Row row = runContestant (*shifter, { job }, 1, alignAt, &outs, lowestHz);
                        // The same tracker on the input, its window as many of the input's periods
                        // as the output's holds of the output's.
                        const double inputLowest = lowestHz / (job.fixedRatio ? job.constantRatio : 1.0);
                        // With an octave up (ratio 2) and a lowest output pitch of 140 Hz, the
                        // input's is 70 Hz. Four periods at 48 kHz are 2743 samples, so the window
                        // becomes 4096.
                        const auto inputReadings = aubioReadings (
                            v.clip.samples, v.clip.rate, "yinfast",
                            (uint_t) std::clamp<size_t> (nextPow2 (4.0 * v.clip.rate / inputLowest), 1024, 8192),
                            0.07f);
                        std::vector<ErrorFrame> found;
                        RecordedRow r;
                        r.rate = v.clip.rate;
                        r.caseId = task.cas->id;
                        r.voice = v.clip.name;
                        r.engine = task.maker->name;
                        r.f = score (row, outs.front(), v, task.cas->id, inputReadings, *shifter, found);
                        r.delayMs = 1000.0 * outs.front().delay / v.clip.rate;
                        // Taken only after the slow work is done, so threads wait for each other
                        // just while storing results.
                        const std::lock_guard<std::mutex> g (lock);
                        // Only transposing cases record their delay. The formant cases run in the
                        // same pass but add nothing here.
                        if (task.cas->kind == Kind::transpose)
                            delays[{ v.clip.name, task.maker->name }].push_back (outs.front().delay);
                        done.push_back (std::move (r));
                        errors.insert (errors.end(), found.begin(), found.end());
                    }
                });
        for (auto& t : pool)
            t.join();
    };
    // The first call joins its threads before returning, so every delay is in place when the
    // second pass looks it up.
    runTasks (first);
    runTasks (second);

    // In the order of the cases, the voices and the contestants.
    auto order = [&] (const RecordedRow& r)
    {
        // Each name becomes its index in the caller's lists, so the tuple compares by case, then
        // voice, then contestant.
        size_t c = 0, v = 0, e = 0;
        while (c < cases.size() && cases[c].id != r.caseId)
            ++c;
        while (v < voices.size() && voices[v].clip.name != r.voice)
            ++v;
        while (e < contestants.size() && contestants[e].name != r.engine)
            ++e;
        return std::make_tuple (c, v, e);
    };
    // Tasks finish in an order that changes with thread timing; sorting gives the rows the same
    // order on each run.
    std::sort (done.begin(), done.end(),
               [&] (const RecordedRow& a, const RecordedRow& b) { return order (a) < order (b); });
    rows.insert (rows.end(), done.begin(), done.end());
}
} // namespace race
