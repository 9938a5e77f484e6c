// The capture step records the dry input, the block's notes and the host position into the
// slot the audio thread holds; the worker takes finished captures. Slot ownership moves by
// compare-and-swap on slotState, so neither side ever waits for the other.

#include "plugin/CaptureRecorder.h"

#include <cmath>

namespace brovik
{
CaptureRecorder::CaptureRecorder()
{
    for (auto& state : slotState)
        state = slotFree;
    for (auto& list : captureMidi)
        list.resize (kMidiCapacity);
}

void CaptureRecorder::pressKey() noexcept
{
    int32_t s = captureState.load();
    if (s == (int32_t) State::idle)
    {
        stopRequested = false;
        if (captureState.compare_exchange_strong (s, (int32_t) State::armed))
            return;
    }
    if (s == (int32_t) State::armed && captureState.compare_exchange_strong (s, (int32_t) State::idle))
        return;
    // Capturing (or the audio thread started the capture meanwhile): the next block ends it.
    if (s == (int32_t) State::capturing)
        stopRequested = true;
}

void CaptureRecorder::prepare (double rate)
{
    currentSampleRate = rate;
    // A capture never continues across a re-prepare: its partial slot is dropped. A slot that is
    // ready or being copied belongs to the worker and keeps its size.
    int32_t capturing = (int32_t) State::capturing;
    captureState.compare_exchange_strong (capturing, (int32_t) State::armed);
    // Beyond the engine's highest rate a host's figure is not a real one; capturing 30 seconds of
    // it would overflow the count (and the memory). Such a capture simply holds less time.
    const int capacity = (int) std::ceil (kMaxSeconds * std::min (rate, kMaxRate));
    for (auto& state : slotState)
    {
        int32_t writing = slotWriting;
        state.compare_exchange_strong (writing, slotFree);
    }
    for (size_t s = 0; s < 2; ++s)
    {
        int32_t expected = slotFree;
        if (!slotState[s].compare_exchange_strong (expected, slotWriting))
            continue;
        if (captureBuffers[s].getNumSamples() != capacity)
        {
            // Without the memory the slot keeps its old size (captures end when it is full, or
            // wait while it has none); the host's prepare must not fail for it.
            try
            {
                captureBuffers[s].setSize (2, capacity);
                captureBuffers[s].clear();
            }
            catch (const std::bad_alloc&)
            {
            }
        }
        slotState[s] = slotFree;
    }
}

void CaptureRecorder::step (const HostPosition& pos, const juce::AudioBuffer<float>& input,
                            const pax::MidiEvent* events, int eventCount) noexcept
{
    const int n = input.getNumSamples();
    const double rate = currentSampleRate;
    int32_t state = captureState.load();

    // The key may cancel a capture in the instant it starts (armed → idle racing our start):
    // the slot we hold then goes back unused.
    if (state != (int32_t) State::capturing)
    {
        int32_t writing = slotWriting;
        slotState[(size_t) writeSlot].compare_exchange_strong (writing, slotFree);
    }

    if (pos.playing && state == (int32_t) State::armed)
    {
        int32_t s = -1;
        for (int32_t k = 0; k < 2 && s < 0; ++k)
        {
            const int32_t candidate = writeSlot ^ k;
            int32_t expected = slotFree;
            if (captureBuffers[(size_t) candidate].getNumSamples() > 0
                && slotState[(size_t) candidate].compare_exchange_strong (expected, slotWriting))
                s = candidate;
        }
        if (s < 0)
            return;

        int32_t armed = (int32_t) State::armed;
        if (!captureState.compare_exchange_strong (armed, (int32_t) State::capturing))
        {
            slotState[(size_t) s] = slotFree;
            return;
        }

        writeSlot = s;
        captureInfo[(size_t) s] = {
            rate, pos.bpm, pos.ppq, pos.hasPpq, pos.timeSigNumerator, pos.timeSigDenominator, pos.timeInSamples, 0, 0
        };
        capturedSamples = 0;
        capturedMidiCount = 0;
        capturePeak = 0.0f;
        expectedPpq = pos.ppq;
        capturedSecondsValue = 0.0;
        state = (int32_t) State::capturing;
    }
    else if (state != (int32_t) State::capturing)
    {
        return;
    }

    const bool stop = stopRequested.exchange (false);
    bool finish = false;
    bool write = false;
    if (pos.hasPpq && pos.playing)
    {
        // A position that does not follow on from the last block is a loop, a locate or a jump.
        if (std::abs (pos.ppq - expectedPpq) > 0.05 || stop)
            finish = true;
        else
            write = true;
    }
    else if (pos.playing && !stop)
    {
        write = true;
    }
    else
    {
        finish = true;
    }

    if (write)
    {
        auto& slot = captureBuffers[(size_t) writeSlot];
        auto& notes = captureMidi[(size_t) writeSlot];
        const int room = slot.getNumSamples() - capturedSamples;
        const int m = std::min (room, n);
        if (m > 0)
        {
            const int inChannels = input.getNumChannels();
            for (int c = 0; c < 2; ++c)
            {
                if (inChannels == 0 || c >= slot.getNumChannels())
                    slot.clear (c, capturedSamples, m);
                else
                    slot.copyFrom (c, capturedSamples, input, std::min (c, inChannels - 1), 0, m);
            }
            for (int c = 0; c < std::min (2, inChannels); ++c)
                capturePeak = std::max (capturePeak, input.getMagnitude (c, 0, m));

            for (int i = 0; i < eventCount && capturedMidiCount < (int32_t) notes.size(); ++i)
            {
                const auto& e = events[i];
                const int32_t offset = std::max (e.offset, 0);
                if (offset >= m)
                    continue;
                notes[(size_t) capturedMidiCount++] = { offset + capturedSamples, e.note, e.on };
            }
            capturedSamples += m;
        }
        finish = room < n;
    }

    expectedPpq = pos.ppq + ((double) n / rate) * pos.bpm / 60.0;
    capturedSecondsValue = (double) capturedSamples / rate;

    if (finish)
        finishCapture();
}

void CaptureRecorder::finishCapture() noexcept
{
    const int32_t s = writeSlot;
    auto& info = captureInfo[(size_t) s];
    info.numSamples = capturedSamples;
    info.midiCount = capturedMidiCount;

    int32_t capturing = (int32_t) State::capturing;
    if (capturePeak > 0.001f && capturedSamples > (int32_t) (info.sampleRate * 0.25))
    {
        slotState[(size_t) s] = slotReady;
        // A newer capture replaces one the worker has not taken yet; that slot is free again.
        const int32_t older = readySlot.exchange (s);
        if (older >= 0 && older != s)
        {
            int32_t ready = slotReady;
            slotState[(size_t) older].compare_exchange_strong (ready, slotFree);
        }
        writeSlot = s ^ 1;
        captureState.compare_exchange_strong (capturing, (int32_t) State::idle);
    }
    else
    {
        slotState[(size_t) s] = slotFree;
        captureState.compare_exchange_strong (capturing, (int32_t) State::armed);
    }
}

std::optional<CaptureRecorder::Take> CaptureRecorder::takeFinished()
{
    const int32_t s = readySlot.exchange (-1);
    if (s < 0 || s > 1)
        return std::nullopt;
    int32_t ready = slotReady;
    if (!slotState[(size_t) s].compare_exchange_strong (ready, slotCopying))
        return std::nullopt;

    Take take;
    try
    {
        const auto& slot = captureBuffers[(size_t) s];
        const auto& slotNotes = captureMidi[(size_t) s];
        take.info = captureInfo[(size_t) s];
        const int n = juce::jlimit (0, slot.getNumSamples(), take.info.numSamples);
        const int count = juce::jlimit (0, (int) slotNotes.size(), take.info.midiCount);

        take.audio.setSize (2, n);
        for (int c = 0; c < 2; ++c)
        {
            if (slot.hasBeenCleared() || slot.getNumChannels() == 0)
                take.audio.clear (c, 0, n);
            else
                take.audio.copyFrom (c, 0, slot, std::min (c, slot.getNumChannels() - 1), 0, n);
        }
        take.notes.assign (slotNotes.begin(), slotNotes.begin() + count);
        take.info.numSamples = n;
        take.info.midiCount = count;
    }
    catch (...)
    {
        slotState[(size_t) s] = slotFree;
        throw;
    }
    slotState[(size_t) s] = slotFree;
    return take;
}
} // namespace brovik
