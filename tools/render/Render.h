#pragma once
// One file through one processor: the input is read, processed and written block by block,
// so memory does not grow with the file's length. prepare() makes the processor and sets it
// up (buses, presets, parameters) on the main thread; run(), on any one thread, prepares it
// to play, plays it as a host's audio side does, and releases it.

#include "Settings.h"

#include <atomic>
#include <memory>

namespace paxrender
{
class InputFile;
class OutputFile;
struct OutputTarget;

struct JobResult
{
    enum class Status
    {
        rendered,
        failed,    // the input could not be read or the output written
        refused,   // the output must not be replaced (a folder, a device, the input itself)
        cancelled, // stopped by a signal
    };
    Status status = Status::failed;
    juce::String error;      // the sentence that says why, for any status but rendered
    juce::StringArray notes; // warnings (a truncated input)
    juce::int64 frames = 0;  // input frames rendered
    double sampleRate = 0.0;
    int latency = 0;
    double seconds = 0.0; // wall time of run()
};

class RenderJob
{
public:
    ~RenderJob();

    // Opens the input, checks the output and makes a processor with the settings. On
    // failure returns null with `failure` filled in.
    static std::unique_ptr<RenderJob> prepare (const juce::String& input, const juce::String& output,
                                               const RenderSettings& settings, JobResult& failure);

    // Renders, then releases the processor. `framesDone` counts the output frames written.
    void run (std::atomic<juce::int64>& framesDone);

    const JobResult& result() const { return outcome; }
    double sampleRate() const;
    juce::int64 expectedFrames() const; // the header's claim, -1 when it makes none
    const juce::String& inputPath() const { return inputName; }
    const juce::String& outputPath() const { return outputName; }

private:
    RenderJob();
    bool stream (std::atomic<juce::int64>& framesDone);

    juce::String inputName, outputName;
    const RenderSettings* settings = nullptr;
    std::unique_ptr<InputFile> input;
    std::unique_ptr<OutputTarget> target;
    std::unique_ptr<brovik::BrovikPaxProcessor> processor;
    std::vector<SampleNote> notes;
    int outChannels = 1;
    JobResult outcome;
};
} // namespace paxrender
