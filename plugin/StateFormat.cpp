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

// The value-tree state resets every parameter whose child is missing (or has no value) to its
// default. A parameter the blob leaves out, or gives a value it could not hold (NaN, infinite,
// beyond float), keeps its current value instead: its child is completed with that value.
void BrovikPaxProcessor::keepValuesTheBlobLacks (juce::XmlElement& root)
{
    juce::StringArray present;
    for (auto* child : root.getChildIterator())
    {
        const auto id = child->getStringAttribute ("id");
        auto* current = apvts.getRawParameterValue (id);
        if (current == nullptr)
            continue;
        present.addIfNotAlreadyThere (id);
        if (!child->hasAttribute ("value") || !isUsableValue (child->getStringAttribute ("value")))
            child->setAttribute ("value", (double) current->load());
    }
    for (const auto& id : pids::allIds())
        if (!present.contains (id))
        {
            auto* child = root.createNewChildElement ("PARAM");
            child->setAttribute ("id", id);
            child->setAttribute ("value", (double) apvts.getRawParameterValue (id)->load());
        }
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
    {
        const juce::ScopedLock lock (clipLock);
        const int64_t length = clipAudio.getNumSamples();
        if (length < 1)
            return {};
        info = clipInfo;
        notes = clipMidi;
        // The same clamping as the render, so the window always holds what the display shows.
        const int64_t wantA = selA.load();
        const int64_t wantB = selB.load();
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
    }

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

        // Every CAPTURE child leaves the parameter tree (so a stray one is not saved again); the first counts.
        std::unique_ptr<juce::XmlElement> capture;
        juce::Array<juce::XmlElement*> captures;
        for (auto* child : xml->getChildIterator())
            if (child->getTagName().equalsIgnoreCase ("CAPTURE"))
                captures.add (child);
        for (auto* child : captures)
        {
            xml->removeChildElement (child, false);
            if (capture == nullptr)
                capture.reset (child);
            else
                delete child;
        }

        const auto preset = xml->getStringAttribute ("preset", "Init");
        const bool modified = xml->getBoolAttribute ("presetModified", false);

        keepValuesTheBlobLacks (*xml);
        xml->setTagName (apvts.state.getType());
        apvts.replaceState (juce::ValueTree::fromXml (*xml));
        presets.selectByName (preset, modified);

        if (capture != nullptr)
            restoreCapture (*capture);
    }
    catch (...)
    {
        // Whatever was restored before the failure stays; the clip is only ever replaced whole.
    }

    renderDirty = true;
    workerWake.notify_one();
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
    info.timeInSamples = std::max<int64_t> (intAttribute (e, "tis", -1), -1);

    const int64_t maxFrames = (int64_t) (kMaxSavedSeconds * info.sampleRate);
    const int64_t frames = juce::jlimit<int64_t> (0, maxFrames, intAttribute (e, "frames", 0));
    if (frames <= 0)
        return;
    const auto pcm = state::decodeBase64 (e.getStringAttribute ("pcm"), frames * 4);
    auto audio = state::decodePcm (pcm, frames);
    const int64_t n = audio.getNumSamples();
    if (n <= 0)
        return;

    auto notes = state::readMidiText (e.getStringAttribute ("midi"), n, kCaptureMidiCapacity);
    info.numSamples = (int32_t) n;
    info.midiCount = (int32_t) notes.size();
    const int64_t a = juce::jlimit<int64_t> (0, n, intAttribute (e, "selA", 0));
    const int64_t b = juce::jlimit<int64_t> (a, n, intAttribute (e, "selB", n));

    {
        const juce::ScopedLock lock (clipLock);
        std::swap (clipAudio, audio);
        clipMidi.swap (notes);
        clipInfo = info;
        ++clipSerial;
        selA = a;
        selB = b;
    }
}
} // namespace brovik
