// The saved state: parameters, the current preset and a window of the clip as one XML document
// in JUCE's binary wrapper. Restoring treats the blob as untrusted: whatever it holds, it can only
// set parameters to finite values and the clip to a bounded, self-consistent window.

#include "plugin/Processor.h"
#include "plugin/StateBlob.h"
#include "plugin/StateCodec.h"

#include <cmath>
#include <limits>

namespace brovik
{
namespace
{
    constexpr int kMaxSavedSeconds = 20;

    // The double an attribute holds, or fallback when it is absent or not a finite number.
    double finiteAttribute (const juce::XmlElement& e, const char* name, double fallback)
    {
        if (!e.hasAttribute (name))
            return fallback;
        const double v = e.getStringAttribute (name).getDoubleValue();
        return std::isfinite (v) ? v : fallback;
    }

    int64_t intAttribute (const juce::XmlElement& e, const char* name, int64_t fallback)
    {
        return e.hasAttribute (name) ? state::lenientInt (e.getStringAttribute (name)) : fallback;
    }

    bool isUsableValue (const juce::String& text)
    {
        const double v = text.getDoubleValue();
        return std::isfinite (v) && std::abs (v) <= (double) std::numeric_limits<float>::max();
    }
} // namespace

// The parameter tree a blob restores, made fresh: one PARAM child per parameter with its "id"
// and "value" and nothing else the blob carried (it would be saved again with every later save,
// and JUCE decodes an attribute named "base64:..." as binary data of whatever size it declares).
// A parameter the blob leaves out, or gives a value it could not hold (NaN, infinite, beyond
// float), keeps its current value; the first child with a parameter's ID counts, as the
// value-tree state reads it. The children come in the order of the state's own tree, so that a
// restored state saves exactly as it was saved.
juce::ValueTree BrovikPaxProcessor::restoredParameters (const juce::XmlElement& root)
{
    juce::ValueTree tree (apvts.state.getType());
    for (const auto& current : apvts.copyState())
    {
        const auto id = current.getProperty ("id").toString();
        const auto* live = apvts.getRawParameterValue (id);
        if (live == nullptr)
            continue;
        double value = live->load();
        for (auto* child : root.getChildIterator())
            if (child->getStringAttribute ("id") == id)
            {
                if (const auto text = child->getStringAttribute ("value");
                    child->hasAttribute ("value") && isUsableValue (text))
                    value = text.getDoubleValue();
                break;
            }
        juce::ValueTree parameter ("PARAM");
        parameter.setProperty ("id", id, nullptr);
        parameter.setProperty ("value", value, nullptr);
        tree.appendChild (parameter, nullptr);
    }
    return tree;
}

void BrovikPaxProcessor::getStateInformation (juce::MemoryBlock& dest)
{
    try
    {
        auto xml = apvts.copyState().createXml();
        if (xml == nullptr)
            return;
        xml->setAttribute ("preset", presets.currentName());
        xml->setAttribute ("presetModified", presets.isModified() ? 1 : 0);

        // Without memory for the clip the settings are still saved.
        try
        {
            if (auto capture = createCaptureElement())
                xml->addChildElement (capture.release());
        }
        catch (const std::bad_alloc&)
        {
        }

        copyXmlToBinary (*xml, dest);
    }
    catch (...)
    {
        dest.reset();
    }
}

std::unique_ptr<juce::XmlElement> BrovikPaxProcessor::createCaptureElement()
{
    juce::AudioBuffer<float> audio;
    std::vector<CapMidi> notes;
    CaptureInfo info;
    int64_t a = 0;
    int64_t b = 0;
    state::CaptureWindow window;
    bool empty = true;
    worker.readClip (
        [&] (const juce::AudioBuffer<float>& clipAudio, const std::vector<CapMidi>& clipMidi,
             const CaptureInfo& clipInfo)
        {
            const int64_t length = clipAudio.getNumSamples();
            if (length < 1)
                return;
            empty = false;
            info = clipInfo;
            notes = clipMidi;
            // The same clamping as the render, so the window always holds what the display shows.
            const auto [wantA, wantB] = worker.selection();
            a = wantA < 0 ? 0 : std::min (wantA, length);
            b = wantB < a ? a : std::min (wantB, length);
            window = state::captureWindow (length, a, b, info.sampleRate);

            audio.setSize (2, (int) window.frames);
            for (int c = 0; c < 2; ++c)
            {
                if (clipAudio.hasBeenCleared() || clipAudio.getNumChannels() == 0)
                    audio.clear (c, 0, (int) window.frames);
                else
                    audio.copyFrom (c, 0, clipAudio, std::min (c, clipAudio.getNumChannels() - 1), (int) window.from,
                                    (int) window.frames);
            }
        });
    if (empty)
        return {};

    auto e = std::make_unique<juce::XmlElement> ("CAPTURE");
    e->setAttribute ("sr", info.sampleRate);
    e->setAttribute ("bpm", info.bpm);
    e->setAttribute ("ppq", info.ppq + (double) window.from / (info.sampleRate * 60.0 / info.bpm));
    e->setAttribute ("hasPpq", info.hasPpq ? 1 : 0);
    e->setAttribute ("num", (int) info.timeSigNumerator);
    e->setAttribute ("den", (int) info.timeSigDenominator);
    e->setAttribute ("tis", juce::String (info.timeInSamples < 0 ? (int64_t) -1 : info.timeInSamples + window.from));
    e->setAttribute ("selA", juce::String (std::max<int64_t> (a - window.from, 0)));
    e->setAttribute ("selB", juce::String (std::min (b - window.from, window.frames)));
    e->setAttribute ("frames", (int) window.frames);
    e->setAttribute ("pcm", state::encodePcm (audio, 0, window.frames).toBase64Encoding());
    e->setAttribute ("midi", state::writeMidiText (notes, window.from, window.to));
    return e;
}

void BrovikPaxProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    try
    {
        auto xml = state::readStateXml (data, sizeInBytes);
        if (xml == nullptr || !xml->getTagName().equalsIgnoreCase (apvts.state.getType().toString()))
            return;

        const juce::XmlElement* capture = nullptr;
        for (auto* child : xml->getChildIterator())
            if (child->getTagName().equalsIgnoreCase ("CAPTURE"))
            {
                capture = child;
                break;
            }

        const auto preset = xml->getStringAttribute ("preset", "Init");
        const bool modified = xml->getBoolAttribute ("presetModified", false);

        apvts.replaceState (restoredParameters (*xml));
        presets.selectByName (preset, modified);

        if (capture != nullptr)
            restoreCapture (*capture);
    }
    catch (...)
    {
        // Whatever was restored before the failure stays; the clip is only ever replaced whole.
    }

    worker.requestRender();
}

void BrovikPaxProcessor::restoreCapture (const juce::XmlElement& e)
{
    CaptureInfo info;
    const double sr = finiteAttribute (e, "sr", 48000.0);
    info.sampleRate = sr >= 8000.0 && sr <= 768000.0 ? sr : 48000.0;
    const double bpm = finiteAttribute (e, "bpm", 120.0);
    info.bpm = bpm > 0.0 ? bpm : 120.0;
    const double ppq = finiteAttribute (e, "ppq", std::numeric_limits<double>::quiet_NaN());
    info.ppq = std::isfinite (ppq) ? ppq : 0.0;
    info.hasPpq = e.getBoolAttribute ("hasPpq") && std::isfinite (ppq);
    const int64_t num = intAttribute (e, "num", 4);
    const int64_t den = intAttribute (e, "den", 4);
    const bool sane = num >= 1 && num <= 64 && den >= 1 && den <= 64;
    info.timeSigNumerator = sane ? (int32_t) num : 4;
    info.timeSigDenominator = sane ? (int32_t) den : 4;
    const int64_t tis = intAttribute (e, "tis", -1);
    info.timeInSamples = HostPosition::isSaneTimeInSamples (tis) ? tis : -1;

    const int64_t maxFrames = (int64_t) (kMaxSavedSeconds * info.sampleRate);
    const int64_t frames = juce::jlimit<int64_t> (0, maxFrames, intAttribute (e, "frames", 0));
    if (frames <= 0)
        return;
    const auto pcm = state::decodeBase64 (e.getStringAttribute ("pcm"), frames * 4);
    auto audio = state::decodePcm (pcm, frames);
    const int64_t n = audio.getNumSamples();
    if (n <= 0)
        return;

    auto notes = state::readMidiText (e.getStringAttribute ("midi"), n, CaptureRecorder::kMidiCapacity);
    info.numSamples = (int32_t) n;
    info.midiCount = (int32_t) notes.size();
    const int64_t a = juce::jlimit<int64_t> (0, n, intAttribute (e, "selA", 0));
    const int64_t b = juce::jlimit<int64_t> (a, n, intAttribute (e, "selB", n));

    worker.setClip (std::move (audio), std::move (notes), info, a, b);
}
} // namespace brovik
