/*
 * Puts each pitch shifter, and two synthesised references, behind the same streaming calls so that
 * one loop can drive them all. start() builds a fresh engine, or the complete reference signal,
 * from a job; process() then takes blocks of at most kBlock samples in rising position and appends
 * whatever output is ready. The three real engines keep a pointer to the job, which therefore has
 * to outlive the stream. The peers are steered by blockRatio(), while Pax receives the job's
 * params and MIDI events. The references ignore their input and read their stored signal by
 * position.
 */
#include "Shifters.h"

#include "Inspector.h"

#include <rubberband/RubberBandStretcher.h>
#include <soundtouch/SoundTouch.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace race
{
// Reads the ratio at the block's middle sample: pos 1024 with n 512 reads index 1280. Unless the
// ratio is fixed, the job must hold at least one ratio, because index 0 is the lowest this falls
// back to.
float blockRatio (const Job& job, int64_t pos, int n)
{
    if (job.fixedRatio)
        return (float) job.constantRatio;
    // The last block's middle can lie past the contour, so it is held at the final entry: with
    // 1200 ratios, index 1280 becomes 1199. The size is cast to signed before the subtraction to
    // keep the comparison signed.
    const int64_t mid = std::min<int64_t> (pos + n / 2, (int64_t) job.ratio.size() - 1);
    return job.ratio[(size_t) std::max<int64_t> (mid, 0)];
}

namespace
{
    class PaxShifter : public Shifter
    {
    public:
        std::string name() const override { return "Brovik Pax"; }
        bool can (const Case&) const override { return true; }
        // Builds a new engine so that nothing of the previous stream leaks in. The track is
        // emptied because positions begin again at zero and process() only appends later ones;
        // keeping is left as it is, so a request made before start() still holds.
        void start (const Job& j) override
        {
            job = &j;
            engine = std::make_unique<pax::Engine>();
            engine->prepare (j.clip->rate, kBlock);
            nextEvent = 0;
            block.assign (kBlock, 0.0f);
            track.clear();
            rate = j.clip->rate;
        }
        void process (const float* in, int n, int64_t pos, std::vector<float>& out) override
        {
            // At most 64 events go into one block. Later ones stay queued for the next call, where
            // their sample lies before pos and their offset is clamped to 0.
            pax::MidiEvent events[64];
            int count = 0;
            // Walks the job's events with a cursor that only moves forward, so they must be sorted
            // by sample. With pos 1024 and n 512, an event at sample 1100 is taken now with offset
            // 76, and one at 1536 waits.
            while (nextEvent < job->events.size() && job->events[nextEvent].sample < pos + n && count < 64)
            {
                const auto& e = job->events[nextEvent++];
                events[count++] = { (int32_t) std::max<int64_t> (0, e.sample - pos), e.note, e.on };
            }
            // The engine works in place and the input is const, hence the copy; n must not exceed
            // kBlock, the size of the buffer.
            std::copy (in, in + n, block.begin());
            engine->process (block.data(), nullptr, n, job->params, events, count);
            // As many samples leave as came in, so the engine's delay remains in the stream as
            // leading output.
            out.insert (out.end(), block.begin(), block.begin() + n);
            if (keeping)
            {
                // Successive blocks can show entries that were already seen, so only positions
                // beyond the last one kept are added. This also leaves the track sorted, which the
                // binary search in trackAt() depends on.
                const auto& t = pax::detail::Inspector::analysis (*engine).pitchTrack();
                for (int i = 0; i < t.size(); ++i)
                    if (track.empty() || t[i].position > track.back().position)
                        track.push_back (t[i]);
            }
        }
        double reportedLatency() const override { return engine->latency(); }
        void keepTrack() override
        {
            keeping = true;
            track.clear();
        }
        // Finds the first entry after the asked sample and steps back one: with entries at 0, 256
        // and 512, sample 300 gives the one at 256. Before the first entry, or with no track, the
        // text is empty.
        std::string trackAt (double at) const override
        {
            // The decided entry in effect at that input sample: voiced or not, its pitch and dip.
            const auto next = std::upper_bound (track.begin(), track.end(), at,
                                                [] (double a, const pax::detail::PitchTrackEntry& e)
                                                { return a < (double) e.position; });
            if (next == track.begin())
                return "";
            const auto& e = *(next - 1);
            char text[64];
            // The period is in samples, so at 48000 Hz a period of 240 prints as 200.0; a period
            // of zero prints 0.0 instead of dividing.
            std::snprintf (text, sizeof text, "%s %.1f %.2f", e.voiced ? "V" : "-",
                           e.period > 0.0f ? rate / e.period : 0.0, (double) e.aperiodicity);
            return text;
        }

    private:
        // Set by keepTrack() and not reset by start(), so it covers all later streams of this
        // object.
        bool keeping = false;
        double rate = 48000.0;
        std::vector<pax::detail::PitchTrackEntry> track;
        const Job* job = nullptr;
        std::unique_ptr<pax::Engine> engine;
        size_t nextEvent = 0;
        std::vector<float> block;
    };

    class RubberBandShifter : public Shifter
    {
    public:
        RubberBandShifter (bool finer_, bool formants_) : finer (finer_), formants (formants_) {}
        std::string name() const override
        {
            return std::string ("Rubber Band ") + (finer ? "R3" : "R2") + (formants ? " formant" : "");
        }
        // In effect the plain variants run only the transpose cases, R2 with formants runs
        // everything but the formant case, and R3 with formants runs them all.
        bool can (const Case& c) const override
        {
            // Only R3 moves the formant envelope on its own, and only with formant preservation on.
            if (c.kind == Kind::formant)
                return finer && formants;
            if (c.kind == Kind::transpose)
                return true;
            // Driven per block with the expected ratio: the formant-preserving variants, as a
            // pitch corrector would use them.
            return formants;
        }
        void start (const Job& j) override
        {
            job = &j;
            using RB = RubberBand::RubberBandStretcher;
            // Threading is off so that the work stays on the calling thread. A ratio that moves
            // from block to block needs the consistency option, which avoids jumps when the pitch
            // scale changes; a fixed one can use the faster method.
            RB::Options o = RB::OptionProcessRealTime | RB::OptionThreadingNever
                            | (finer ? RB::OptionEngineFiner : RB::OptionEngineFaster)
                            | (formants ? RB::OptionFormantPreserved : RB::OptionFormantShifted)
                            | (j.fixedRatio ? RB::OptionPitchHighSpeed : RB::OptionPitchHighConsistency);
            rb = std::make_unique<RB> ((size_t) j.clip->rate, 1, o, 1.0, blockRatio (j, 0, kBlock));
            // At 1.0 the call is left out, and the library derives the formant scale itself from
            // its options and the pitch scale.
            if (j.formantScale != 1.0)
                rb->setFormantScale (j.formantScale);
            // Has to be set before the first process() call; pull() is given no more than this
            // many samples at a time.
            rb->setMaxProcessSize (kBlock);
            scratch.assign (16384, 0.0f);
            // As the library asks of real-time callers: prime it with its preferred start pad,
            // so that nothing of the voice's start is lost; what comes out meanwhile is kept.
            pending.clear();
            const std::vector<float> zeros (kBlock, 0.0f);
            // Feeds the pad as silence in pieces the engine accepts: a pad of 1200 goes in as 512,
            // 512 and 176.
            for (size_t pad = rb->getPreferredStartPad(); pad > 0;)
            {
                const size_t n = std::min<size_t> (pad, kBlock);
                pull (zeros.data(), (int) n, pending);
                pad -= n;
            }
        }
        void process (const float* in, int n, int64_t pos, std::vector<float>& out) override
        {
            // The new scale is set before the block goes in, so that it applies to this block and
            // not the next.
            if (!job->fixedRatio)
                rb->setPitchScale (blockRatio (*job, pos, n));
            // start() has no output to append to, so what the priming produced is delivered here,
            // ahead of the first block's own output, and then dropped so that it appears once.
            if (!pending.empty())
            {
                out.insert (out.end(), pending.begin(), pending.end());
                pending.clear();
            }
            pull (in, n, out);
        }
        double reportedLatency() const override { return (double) rb->getStartDelay(); }

    private:
        // Feeds one block and drains what is ready. The final flag stays false, so the engine is
        // not flushed: its tail comes out only as further input pushes it.
        void pull (const float* in, int n, std::vector<float>& out)
        {
            const float* chans[1] = { in };
            rb->process (chans, (size_t) n, false);
            for (int avail = rb->available(); avail > 0; avail = rb->available())
            {
                float* o[1] = { scratch.data() };
                // More than the scratch buffer holds is fetched in rounds: 20000 samples come as
                // 16384 and then 3616.
                const size_t got = rb->retrieve (o, std::min<size_t> ((size_t) avail, scratch.size()));
                out.insert (out.end(), scratch.begin(), scratch.begin() + (long) got);
                // Without this the loop would spin if samples were announced but none handed over.
                if (got == 0)
                    break;
            }
        }

        bool finer, formants;
        const Job* job = nullptr;
        std::unique_ptr<RubberBand::RubberBandStretcher> rb;
        std::vector<float> scratch, pending;
    };

    class SoundTouchShifter : public Shifter
    {
    public:
        std::string name() const override { return "SoundTouch"; }
        bool can (const Case& c) const override { return c.kind != Kind::formant; }
        void start (const Job& j) override
        {
            job = &j;
            st = std::make_unique<soundtouch::SoundTouch>();
            st->setSampleRate ((unsigned) j.clip->rate);
            st->setChannels (1);
            st->setPitch (blockRatio (j, 0, kBlock));
            scratch.assign (16384, 0.0f);
        }
        void process (const float* in, int n, int64_t pos, std::vector<float>& out) override
        {
            if (!job->fixedRatio)
                st->setPitch (blockRatio (*job, pos, n));
            st->putSamples (in, (unsigned) n);
            for (;;)
            {
                // The stream is mono, so the scratch size counts both floats and sample frames.
                // Asking until nothing comes back empties the queue for this block; samples still
                // inside the library wait for more input.
                const unsigned got = st->receiveSamples (scratch.data(), (unsigned) scratch.size());
                if (got == 0)
                    break;
                out.insert (out.end(), scratch.begin(), scratch.begin() + got);
            }
        }
        double reportedLatency() const override { return st->getSetting (SETTING_INITIAL_LATENCY); }

    private:
        const Job* job = nullptr;
        std::unique_ptr<soundtouch::SoundTouch> st;
        std::vector<float> scratch;
    };
    class IdealShifter : public Shifter
    {
    public:
        std::string name() const override { return kIdealName; }
        bool can (const Case&) const override { return true; }
        void start (const Job& j) override
        {
            // Repeated runs of one job skip the synthesis, since the key has not changed. It joins
            // clip, rate and case, as in "female/48000.000000/+5", so anything new that alters the
            // sound must also enter the key.
            const auto key = j.clip->name + "/" + std::to_string (j.clip->rate) + "/" + j.cas->id;
            if (key != cachedKey)
            {
                // Any other clip name gets the male voice, so this reference suits the generated
                // voices only.
                const bool female = j.clip->name == "female";
                const double shift = j.cas->kind == Kind::transpose ? j.cas->semitones : 0.0;
                // A plain or formant shift moves the melody as written; the other modes sing the
                // phrase at the expected contour.
                const bool asWritten = j.cas->kind == Kind::transpose || j.cas->kind == Kind::formant;
                const std::vector<double>* sung = asWritten ? nullptr : &j.expectHz;
                ideal = female ? femaleVoice (j.clip->rate, shift, j.formantScale, sung).samples
                               : maleVoice (j.clip->rate, shift, j.formantScale, sung).samples;
                cachedKey = key;
            }
        }
        void process (const float*, int n, int64_t pos, std::vector<float>& out) override
        {
            // Positions past the stored signal yield silence, so the output is as long as the
            // input.
            for (int i = 0; i < n; ++i)
                out.push_back (pos + i < (int64_t) ideal.size() ? ideal[(size_t) (pos + i)] : 0.0f);
        }
        double reportedLatency() const override { return 0.0; }

    private:
        std::string cachedKey;
        std::vector<float> ideal;
    };

    // Sings the expected contour exactly, with no delay: a harmonic complex (partials falling
    // as 1/f, up to 5 kHz) at the expected pitch of every sample, at the input's loudness
    // (20 ms RMS), silent where nothing is expected. Only the pitch contour and the loudness
    // of a recorded voice are known, so it stands for a perfect shifter only as far as a
    // pitch measure can tell.
    class ContourIdealShifter : public Shifter
    {
    public:
        std::string name() const override { return kContourIdealName; }
        bool can (const Case&) const override { return true; }
        void start (const Job& j) override
        {
            const auto& x = j.clip->samples;
            const double rate = j.clip->rate;
            const size_t n = x.size();
            // Running sums of squares give the energy of any window by one subtraction: samples
            // 0.5 and 1 make 0, 0.25, 1.25, and 1.25 - 0.25 is the second sample's energy.
            std::vector<double> prefix (n + 1, 0.0);
            for (size_t i = 0; i < n; ++i)
                prefix[i + 1] = prefix[i] + (double) x[i] * x[i];
            const auto half = (int64_t) (0.01 * rate);
            ideal.assign (n, 0.0f);
            // lastHz holds the latest pitch so that the tone can fade out after the contour stops.
            // Its starting value is not heard, because the gate stays shut until a pitch arrives.
            double phase = 0.0, gate = 0.0, lastHz = 100.0;
            // The gate opens and closes over 5 ms, 240 samples at 48 kHz, so that the tone does
            // not click at its edges.
            const double gateStep = 1.0 / (0.005 * rate);
            for (size_t i = 0; i < n; ++i)
            {
                const double hz = i < j.expectHz.size() ? j.expectHz[i] : 0.0;
                gate = std::clamp (gate + (hz > 0.0 ? gateStep : -gateStep), 0.0, 1.0);
                if (hz > 0.0)
                    lastHz = hz;
                // The phase carries over pitch changes and gaps without a jump. Wrapping at a full
                // turn leaves the partials unchanged, because each multiplies the phase by a whole
                // number.
                phase = std::fmod (phase + 2.0 * M_PI * lastHz / rate, 2.0 * M_PI);
                if (gate <= 0.0)
                    continue;
                double sum = 0.0, power = 0.0;
                // At 200 Hz this adds partials 1 to 24; the 25th would fall on 5000 Hz and is left
                // out.
                for (int h = 1; h * lastHz < 5000.0; ++h)
                {
                    const double a = 1.0 / (h * lastHz);
                    sum += a * std::sin (h * phase);
                    power += 0.5 * a * a;
                }
                // The window is cut at the clip's ends and the energy divided by its real length,
                // so the edges do not read too quiet: at 48 kHz, sample 100 averages 0 to 580.
                const int64_t a = std::max<int64_t> (0, (int64_t) i - half);
                const int64_t b = std::min<int64_t> ((int64_t) n, (int64_t) i + half);
                const double rms = std::sqrt ((prefix[(size_t) b] - prefix[(size_t) a]) / (double) (b - a));
                // power is the mean square of the partials, so dividing by its root brings the sum
                // to unit RMS at every pitch before the input's loudness is applied.
                ideal[i] = (float) (gate * rms * sum / std::sqrt (power));
            }
        }
        void process (const float*, int n, int64_t pos, std::vector<float>& out) override
        {
            for (int i = 0; i < n; ++i)
                out.push_back (pos + i < (int64_t) ideal.size() ? ideal[(size_t) (pos + i)] : 0.0f);
        }
        double reportedLatency() const override { return 0.0; }

    private:
        std::vector<float> ideal;
    };
} // namespace

std::unique_ptr<Shifter> makeIdeal() { return std::make_unique<IdealShifter>(); }
std::unique_ptr<Shifter> makeContourIdeal() { return std::make_unique<ContourIdealShifter>(); }

std::unique_ptr<Shifter> makePax() { return std::make_unique<PaxShifter>(); }
std::unique_ptr<Shifter> makeRubberBand (bool finer, bool formants)
{
    return std::make_unique<RubberBandShifter> (finer, formants);
}
std::unique_ptr<Shifter> makeSoundTouch() { return std::make_unique<SoundTouchShifter>(); }
} // namespace race
