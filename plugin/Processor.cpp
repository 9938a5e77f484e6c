#include "plugin/Processor.h"

#include "editor/Editor.h"
#include "plugin/Sanitise.h"

#include <cmath>
#include <new>
#include <system_error>

namespace brovik
{
BrovikPaxProcessor::BrovikPaxProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "BROVIKPAX", pids::createLayout()), settings (apvts), presets (apvts),
      worker (settings, recorder, preview)
{
    engine.prepare (48000.0, 512);
    reportedLatency = engine.latency();
    setLatencySamples (reportedLatency);
    reportedLatencySeconds = reportedLatency / 48000.0;

    for (const auto& id : pids::allIds())
        if (id != pids::live)
            apvts.addParameterListener (id, this);

    // Without a worker the plug-in still processes live; only the clip is never rendered.
    worker.start();
}

BrovikPaxProcessor::~BrovikPaxProcessor()
{
    preview.stopDirectPreview();

    for (const auto& id : pids::allIds())
        if (id != pids::live)
            apvts.removeParameterListener (id, this);

    worker.stop();
}

void BrovikPaxProcessor::prepareToPlay (double sampleRate, int maxBlock)
{
    const double rate = sampleRate > 0.0 && std::isfinite (sampleRate) ? sampleRate : 48000.0;
    currentSampleRate = rate;

    engine.prepare (rate, maxBlock);
    inputChannels.prepare (rate);
    if (engine.latency() != reportedLatency)
    {
        reportedLatency = engine.latency();
        setLatencySamples (reportedLatency);
    }
    reportedLatencySeconds = reportedLatency / rate;

    recorder.prepare (rate);
}

bool BrovikPaxProcessor::isBusesLayoutSupported (const BusesLayout& layout) const
{
    const auto in = layout.getMainInputChannelSet();
    const auto out = layout.getMainOutputChannelSet();
    const auto monoOrStereo = [] (const juce::AudioChannelSet& set)
    { return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo(); };
    return monoOrStereo (in) && monoOrStereo (out) && out.size() >= in.size();
}

// Also called on the audio thread during host automation: only flags the clip as stale.
void BrovikPaxProcessor::parameterChanged (const juce::String&, float) { worker.requestRender(); }

juce::AudioProcessorEditor* BrovikPaxProcessor::createEditor() { return new BrovikPaxEditor (*this); }

void BrovikPaxProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    blockCounter.fetch_add (1, std::memory_order_relaxed);

    const int n = buffer.getNumSamples();
    const int numIn = getTotalNumInputChannels();
    const int channels = buffer.getNumChannels();
    for (int c = numIn; c < channels; ++c)
        buffer.clear (c, 0, n);
    if (numIn == 1 && channels >= 2 && getTotalNumOutputChannels() >= 2 && n > 0)
        buffer.copyFrom (1, 0, buffer, 0, 0, n);

    if (channels == 0 || n == 0)
        return;

    sanitiseInput (buffer);

    const auto pos = HostPosition::fromPlayHead (getPlayHead());
    hostPlaying = pos.playing;
    // A new pass of playback (or a reset) begins without the engine's history, so that two
    // passes over the same input sound the same to the sample.
    const bool newPass = transport.startsAfresh (pos, n, currentSampleRate);
    if (engineResetPending.exchange (false) || newPass)
    {
        engine.reset();
        inputChannels.reset();
    }

    // A mono source on a stereo input (a host's silent second channel): both sides carry the
    // voice, for the capture, the level match and the dry path alike.
    if (numIn >= 2 && channels >= 2)
    {
        const int absent = inputChannels.absentChannel (buffer.getReadPointer (0), buffer.getReadPointer (1), n);
        if (absent >= 0)
            buffer.copyFrom (absent, 0, buffer, 1 - absent, 0, n);
    }

    int count = 0;
    for (const auto meta : midi)
    {
        if (meta.numBytes != 3)
            continue;
        const int status = meta.data[0] & 0xf0;
        if (status != 0x90 && status != 0x80)
            continue;
        const int note = meta.data[1] & 0x7f;
        const bool on = status == 0x90 && (meta.data[2] & 0x7f) > 0;
        const pax::MidiEvent event{ meta.samplePosition, note, on };
        if (count < kMaxMidiEvents)
            midiEvents[(size_t) count++] = event;
        else
            midiEvents[kMaxMidiEvents - 1] = event;

        if (on)
            heldMidiNote = note;
        else if (heldMidiNote.load() == note)
            heldMidiNote = -1;
    }

    // The Standalone has no transport to start: an armed capture runs as if a host were playing
    // without a musical position, until the key or the full buffer ends it.
    auto capturePos = pos;
    if (wrapperType == wrapperType_Standalone)
    {
        capturePos.playing = true;
        capturePos.hasPpq = false;
        capturePos.ppq = 0.0;
    }
    recorder.step (capturePos, buffer, midiEvents.data(), count);

    processEngine (buffer, count);

    sanitiseOutput (buffer);

    pitchValid = engine.pitchValid();
    detectedNote = engine.detectedNote();
    targetNote = engine.targetNote();

    preview.addToHostBlock (buffer, currentSampleRate);
}

void BrovikPaxProcessor::processEngine (juce::AudioBuffer<float>& buffer, int eventCount)
{
    auto p = settings.read();
    if (!settings.live())
    {
        p.mix = 0.0f;
        p.dbl = false;
    }

    const int n = buffer.getNumSamples();
    float* left = buffer.getWritePointer (0);
    float* right = buffer.getNumChannels() >= 2 ? buffer.getWritePointer (1) : nullptr;

    engine.process (left, right, n, p, midiEvents.data(), eventCount);
}

} // namespace brovik
