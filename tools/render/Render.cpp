#include "Render.h"

#include "Cancel.h"
#include "FdStreams.h"
#include "InputFile.h"
#include "OutputFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>

namespace paxrender
{
namespace
{
    // A transport that plays from the first sample, as a host's offline export does.
    class RenderPlayHead : public juce::AudioPlayHead
    {
    public:
        RenderPlayHead (double r, double b) : rate (r), bpm (b) {}

        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setIsPlaying (true);
            info.setBpm (bpm);
            info.setTimeSignature (TimeSignature{ 4, 4 });
            info.setTimeInSamples (position);
            info.setTimeInSeconds ((double) position / rate);
            info.setPpqPosition ((double) position / rate * bpm / 60.0);
            return info;
        }

        double rate, bpm;
        juce::int64 position = 0;
    };
} // namespace

RenderJob::RenderJob() = default;

RenderJob::~RenderJob() = default;

double RenderJob::sampleRate() const { return input != nullptr ? input->sampleRate() : 0.0; }

juce::int64 RenderJob::expectedFrames() const { return input != nullptr ? input->claimedFrames() : -1; }

std::unique_ptr<RenderJob> RenderJob::prepare (const juce::String& inputPath, const juce::String& outputPath,
                                               const RenderSettings& s, JobResult& failure)
{
    auto job = std::unique_ptr<RenderJob> (new RenderJob());
    job->inputName = inputPath;
    job->outputName = outputPath;
    job->settings = &s;
    failure = {};

    juce::String error;
    job->input = InputFile::open (inputPath, error);
    if (job->input == nullptr)
    {
        failure.status = JobResult::Status::failed;
        failure.error = inputPath + " " + error;
        return nullptr;
    }
    job->target = std::make_unique<OutputTarget>();
    if (!checkOutput (outputPath, job->input->identity(), *job->target, error))
    {
        failure.status = JobResult::Status::refused;
        failure.error = error;
        return nullptr;
    }

    const double rate = job->input->sampleRate();
    const int inChannels = job->input->channels();
    job->processor = std::make_unique<brovik::BrovikPaxProcessor>();
    auto& p = *job->processor;
    applySettings (s, p);
    job->outChannels = outputChannels (s, p, inChannels);

    // Stereo in gives stereo out (a mono output is mixed from it); mono in plays mono, or
    // mono into stereo when the output has two channels, as on a host's mono track.
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (inChannels == 2 ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::mono());
    layout.outputBuses.add (inChannels == 2 || job->outChannels == 2 ? juce::AudioChannelSet::stereo()
                                                                     : juce::AudioChannelSet::mono());
    if (!p.setBusesLayout (layout))
    {
        failure.error = inputPath + ": the plug-in does not accept this channel layout";
        return nullptr;
    }
    if (s.hasMidi)
        job->notes = atRate (s.midi, rate);
    job->outcome.sampleRate = rate;
    return job;
}

void RenderJob::run (std::atomic<juce::int64>& framesDone)
{
    const auto started = std::chrono::steady_clock::now();
    try
    {
        if (stream (framesDone))
            outcome.status = JobResult::Status::rendered;
    }
    catch (const std::exception& e)
    {
        outcome.status = JobResult::Status::failed;
        outcome.error = inputName + ": the render failed (" + e.what() + ")";
    }
    outcome.seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    // Released here too: taking a processor apart (its worker joined, its buffers unmapped)
    // costs as much as making it, and on the main thread it would hold up the next render.
    processor.reset();
}

bool RenderJob::stream (std::atomic<juce::int64>& framesDone)
{
    auto& p = *processor;
    const auto& s = *settings;
    const double rate = input->sampleRate();
    // Prepared here, on the thread that plays it, as hosts may do: sizing the engine and the
    // plug-in's capture buffers is most of the cost of setting up a render, and it runs
    // side by side with the other renders instead of one after another on the main thread.
    p.setRateAndBufferSizeDetails (rate, s.block);
    p.prepareToPlay (rate, s.block);
    outcome.latency = p.getLatencySamples();
    const juce::int64 claimed = input->claimedFrames();
    auto fail = [this] (JobResult::Status status, const juce::String& error)
    {
        outcome.status = status;
        outcome.error = error;
        return false;
    };

    juce::String error;
    auto file = OutputFile::create (*target, error);
    if (file == nullptr)
        return fail (JobResult::Status::failed, error);
    std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
        new ForwardingOutputStream (file->stream()), rate, (unsigned int) outChannels, 24, {}, 0));
    if (writer == nullptr)
        return fail (JobResult::Status::failed, "cannot write " + outputName);

    RenderPlayHead head (rate, s.bpm);
    p.setPlayHead (&head);
    const juce::int64 skip = s.keepLatency ? 0 : p.getLatencySamples();
    const int block = s.block;
    const int channels = std::max (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer (channels, block);
    juce::AudioBuffer<float> mixed (outChannels < channels ? 1 : 0, outChannels < channels ? block : 0);
    juce::MidiBuffer midi;
    midi.ensureSize (2048);
    size_t nextNote = 0;

    // Output sample i is input sample i: the first `skip` processed samples are the
    // plug-in's delay, and the input is followed by as many silent samples to flush it.
    juce::int64 pos = 0, inputEnd = -1, written = 0;
    bool ok = true;
    while (ok)
    {
        if (const int sig = stopSignal())
        {
            p.setPlayHead (nullptr);
            writer.reset();
            file->abandon();
            return fail (JobResult::Status::cancelled, "stopped by signal " + juce::String (sig));
        }
        int n = block;
        if (inputEnd >= 0)
        {
            if (pos >= inputEnd + skip)
                break;
            n = (int) std::min<juce::int64> (block, inputEnd + skip - pos);
        }
        // Cleared through the channel pointers: the blocks are processed through views of
        // this buffer, so its own "is clear" mark cannot be trusted.
        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::clear (buffer.getWritePointer (c), block);
        if (inputEnd < 0)
        {
            const int want = claimed >= 0 ? (int) std::clamp<juce::int64> (claimed - pos, 0, n) : n;
            const int got = input->read (buffer, want);
            if (input->error().isNotEmpty())
                return fail (JobResult::Status::failed, inputName + ": " + input->error());
            if (got < want || (claimed >= 0 && pos + got >= claimed))
            {
                inputEnd = pos + got;
                n = (int) std::min<juce::int64> (block, inputEnd + skip - pos);
                if (n <= 0)
                    break;
            }
        }

        midi.clear();
        while (nextNote < notes.size() && notes[nextNote].sample < pos + n)
        {
            midi.addEvent (notes[nextNote].message, (int) std::max<juce::int64> (0, notes[nextNote].sample - pos));
            ++nextNote;
        }

        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), channels, n);
        head.position = pos;
        p.processBlock (view, midi);

        const juce::int64 from = std::max<juce::int64> (pos, skip);
        const juce::int64 to = inputEnd >= 0 ? std::min<juce::int64> (pos + n, skip + inputEnd) : pos + n;
        if (to > from)
        {
            const int start = (int) (from - pos), count = (int) (to - from);
            if (mixed.getNumChannels() > 0)
            {
                mixed.copyFrom (0, start, view.getReadPointer (0, start), count, 0.5f);
                mixed.addFrom (0, start, view.getReadPointer (1, start), count, 0.5f);
                ok = writer->writeFromAudioSampleBuffer (mixed, start, count);
            }
            else
                ok = writer->writeFromAudioSampleBuffer (view, start, count);
            written += count;
            framesDone.store (written, std::memory_order_relaxed);
        }
        pos += n;
    }
    p.setPlayHead (nullptr);
    writer.reset(); // writes the final header
    outcome.frames = input->framesRead();

    if (!ok || file->writeError().isNotEmpty())
    {
        const auto why = file->writeError();
        file->abandon();
        return fail (JobResult::Status::failed,
                     "cannot write " + outputName + ": " + (why.isNotEmpty() ? why : "a write failed"));
    }
    if (claimed == 0)
        outcome.notes.add (inputName + ": its header says it holds no audio (a recording that was never finished?)");
    if (input->truncated())
    {
        outcome.notes.add (inputName + ": truncated: " + juce::String (input->framesRead()) + " of "
                           + juce::String (claimed) + " samples" + (s.strict ? "" : "; rendered what is there"));
        if (s.strict)
        {
            file->abandon();
            return fail (JobResult::Status::failed, inputName + " is truncated; with --strict nothing is written");
        }
    }
    if (!file->commit (error))
        return fail (JobResult::Status::failed, error);
    return true;
}
} // namespace paxrender
