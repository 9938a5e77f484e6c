// The capture step: records the dry input, the block's notes and the host position into the
// slot the audio thread holds, and hands finished captures to the worker. Audio thread only;
// no allocation, no locks: slot ownership moves by compare-and-swap on slotState.

#include "plugin/Processor.h"

namespace brovik
{
void BrovikPaxProcessor::captureStep (const HostPosition& hostPos, const juce::AudioBuffer<float>& input,
                                      int eventCount)
{
    HostPosition pos = hostPos;
    // The Standalone has no transport to start: an armed capture runs as if a host were playing
    // without a musical position, until the key or the full buffer ends it.
    if (wrapperType == wrapperType_Standalone)
    {
        pos.playing = true;
        pos.hasPpq = false;
        pos.ppq = 0.0;
    }

    const int n = input.getNumSamples();
    const double rate = currentSampleRate;
    int32_t state = captureState.load();

    // The key may cancel a capture in the instant it starts (armed → idle racing our start):
    // the slot we hold then goes back unused.
    if (state != 2)
    {
        int32_t writing = slotWriting;
        slotState[(size_t) writeSlot].compare_exchange_strong (writing, slotFree);
    }

    if (pos.playing && state == 1)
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

        int32_t armed = 1;
        if (!captureState.compare_exchange_strong (armed, 2))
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
        capturedSeconds = 0.0;
        state = 2;
    }
    else if (state != 2)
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
                const auto& e = midiEvents[(size_t) i];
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
    capturedSeconds = (double) capturedSamples / rate;

    if (finish)
        finishCapture();
}

void BrovikPaxProcessor::finishCapture()
{
    const int32_t s = writeSlot;
    auto& info = captureInfo[(size_t) s];
    info.numSamples = capturedSamples;
    info.midiCount = capturedMidiCount;

    int32_t capturing = 2;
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
        captureState.compare_exchange_strong (capturing, 0);
        workerWake.notify_one();
    }
    else
    {
        slotState[(size_t) s] = slotFree;
        captureState.compare_exchange_strong (capturing, 1);
    }
}
} // namespace brovik
