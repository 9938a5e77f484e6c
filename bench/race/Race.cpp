/*
 * Drives pitch shifters block by block over a set of clips and condenses timing and sound
 * measurements into a Row. The first run's output passes through the delay, pitch and envelope
 * measurements in that order, since each later step needs the alignment found before it. A
 * baseline row comes from the same pitch tracker on the unshifted input, and rows can be compared
 * for octave errors they share with an ideal. Separately, whole renders of the engine are timed,
 * set-up and teardown included.
 */
#include "Race.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <memory>

namespace race
{
// Counts the CPU time of the calling thread alone, so waiting and work on other threads do not
// show. Only the difference of two readings taken on the same thread has a meaning.
double threadSeconds()
{
    timespec t{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1e-9 * (double) t.tv_nsec;
}

// jobs must not be empty, and the rate and case id of the first one stand for the whole row. With
// runs below 1 nothing is processed or measured.
Row runContestant (Shifter& s, const std::vector<Job>& jobs, int runs, double alignAt, std::vector<Output>* outputs,
                   double lowestHz)
{
    Row row;
    row.rate = jobs.front().clip->rate;
    row.caseId = jobs.front().cas->id;
    row.engine = s.name();
    double audioSeconds = 0.0;
    for (const auto& j : jobs)
        audioSeconds += j.clip->seconds();

    PitchFrames pitch;
    EnvelopeFrames env;
    double measured = 0.0, pitchDelay = 0.0;
    const std::vector<float> silence (kBlock, 0.0f);
    for (int r = 0; r < runs; ++r)
    {
        double cpu = 0.0;
        for (size_t c = 0; c < jobs.size(); ++c)
        {
            const auto& job = jobs[c];
            const auto& in = job.clip->samples;
            const int64_t total = (int64_t) in.size();
            std::vector<float> out;
            // Three seconds of room beyond the input keep the vector from reallocating inside the
            // timed loop, as long as the output stays within it.
            out.reserve ((size_t) total + (size_t) (3.0 * job.clip->rate));
            s.start (job);

            const double t0 = threadSeconds();
            for (int64_t pos = 0; pos < total; pos += kBlock)
            {
                // The last block may be shorter: with blocks of 512, a clip of 1000 samples goes
                // in as 512 and 488.
                const int n = (int) std::min<int64_t> (kBlock, total - pos);
                s.process (in.data() + pos, n, pos, out);
            }
            cpu += threadSeconds() - t0;

            if (r > 0)
                continue;
            // Untimed tail: silence until everything delayed has come out.
            const int64_t want = total + (int64_t) (1.0 * job.clip->rate);
            // Ends once the output is a second longer than the input, or after about four seconds
            // of silence, so a shifter that gives back too little cannot hold the loop forever.
            for (int64_t pos = total; (int64_t) out.size() < want && pos < total + (int64_t) (4.0 * job.clip->rate);
                 pos += kBlock)
                s.process (silence.data(), kBlock, pos, out);
            if (c == 0)
                row.latencyReported = s.reportedLatency();
            const double delay = measureDelay (in, out, job.clip->rate);
            measured += delay / (double) jobs.size();
            // A finite alignAt is used as it stands, with a search width of 0; NaN starts from
            // this clip's measured delay with a width of 0.04.
            const bool fixed = std::isfinite (alignAt);
            const double aligned =
                trackPitch (out, job, job.expectHz, fixed ? alignAt : delay, fixed ? 0.0 : 0.04, pitch, lowestHz);
            pitchDelay += aligned / (double) jobs.size();
            compareEnvelopes (out, job, aligned, env);
            // The samples are moved out, so this has to come after the measurements that read
            // them.
            if (outputs != nullptr)
                outputs->push_back ({ std::move (out), aligned });
        }
        // CPU time of all clips over their total length: 0.5 s spent on 20 s of audio gives 0.025.
        row.cpuRuns.push_back (cpu / audioSeconds);
    }
    row.cpuPerSecond = median (row.cpuRuns);
    row.pitch = summarise (pitch);
    row.grossFrames = std::move (pitch.gross);
    if (outputs != nullptr)
        row.scoredFrames = std::move (pitch.all);
    row.envelopeDistanceDb = medianDistance (env);
    row.envelopeShift = envelopeShift (env);
    row.latencyMeasured = measured;
    row.pitchDelay = pitchDelay;
    return row;
}

// The larger of the two windows sets the reach: with 2048 and 4096 samples, frames up to 1024
// samples apart count as the same place.
bool sharedWithIdeal (const PitchFrame& frame, const Row& ideal)
{
    for (const auto& g : ideal.grossFrames)
        if (g.clip == frame.clip && std::abs (g.at - frame.at) <= 0.25 * std::max (g.window, frame.window))
            return true;
    return false;
}

// The row's frame must be an octave error, but the ideal's may be gross in another way, such as
// having no pitch.
int countSharedWithIdeal (const Row& row, const Row& ideal)
{
    int n = 0;
    for (const auto& f : row.grossFrames)
        if (isOctaveError (f.cents) && sharedWithIdeal (f, ideal))
            ++n;
    return n;
}

// The expected pitch is the clip's own f0, at delay 0 and without a search. Timing, envelope and
// latency fields keep their defaults.
Row trackerBaseline (const std::vector<Job>& jobs)
{
    Row row;
    row.rate = jobs.front().clip->rate;
    row.caseId = "input";
    row.engine = "aubio YIN on the input";
    PitchFrames pitch;
    for (const auto& j : jobs)
        trackPitch (j.clip->samples, j, j.clip->f0, 0.0, 0.0, pitch);
    row.pitch = summarise (pitch);
    row.grossFrames = std::move (pitch.gross);
    return row;
}

RenderTiming timeRender (const std::vector<float>& clip, double rate, const pax::Params& p, const std::string& setting,
                         int runs)
{
    RenderTiming t;
    t.setting = setting;
    std::vector<double> walls, cpus;
    for (int r = 0; r < runs; ++r)
    {
        const auto w0 = std::chrono::steady_clock::now();
        const double c0 = threadSeconds();
        auto engine = std::make_unique<pax::Engine>();
        engine->prepare (rate, kBlock);
        // The buffers hold latency plus clip, and the first latency samples are cut afterwards:
        // 1000 and 48000 make 49000 processed and 48000 kept.
        const int64_t lat = engine->latency();
        const int64_t total = (int64_t) clip.size() + lat;
        std::vector<float> left ((size_t) total, 0.0f), right ((size_t) total, 0.0f);
        std::copy (clip.begin(), clip.end(), left.begin() + lat);
        std::copy (clip.begin(), clip.end(), right.begin() + lat);
        for (int64_t pos = 0; pos < total; pos += kBlock)
        {
            const int n = (int) std::min<int64_t> (kBlock, total - pos);
            engine->process (left.data() + pos, right.data() + pos, n, p, nullptr, 0);
        }
        std::vector<float> outL (left.begin() + lat, left.end()), outR (right.begin() + lat, right.end());
        // The engine is destroyed before the clocks are read, so its teardown is part of both
        // times.
        engine.reset();
        cpus.push_back (threadSeconds() - c0);
        walls.push_back (std::chrono::duration<double> (std::chrono::steady_clock::now() - w0).count());
        if (outL.empty() || outR.empty())
            break;
    }
    t.wallSeconds = median (walls);
    t.cpuSeconds = median (cpus);
    return t;
}
} // namespace race
