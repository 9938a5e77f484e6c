// FLAC input through Debian's libFLAC: frames are decoded one at a time as the renderer asks
// for audio, so memory stays at one FLAC frame whatever the file's length.
#include "InputFile.h"

#include <FLAC/stream_decoder.h>

#include <cstdio>
#include <unistd.h>

namespace paxrender
{
namespace
{
    // libFLAC pushes whole blocks through callbacks, while readFrames is asked for an arbitrary
    // number of frames, so one decoded block waits in `pending` between them. `pendingFrames` is
    // that block's length and `pendingRead` how much of it has been handed out. The callbacks are
    // static and reach the object through the `self` pointer given at initialisation.
    class FlacInput : public InputFile
    {
    public:
        ~FlacInput() override
        {
            if (decoder != nullptr)
            {
                FLAC__stream_decoder_finish (decoder); // closes the FILE
                FLAC__stream_decoder_delete (decoder);
            }
        }

        static std::unique_ptr<InputFile> open (int fd, const struct stat& st, juce::String& error)
        {
            auto input = std::unique_ptr<FlacInput> (new FlacInput());
            input->info = st;
            // Ownership moves in steps: until fdopen succeeds the descriptor is closed directly,
            // after that through the FILE, and once the decoder is initialised by the destructor.
            FILE* file = fd >= 0 ? ::fdopen (fd, "rb") : nullptr;
            if (file == nullptr)
            {
                if (fd >= 0)
                    ::close (fd);
                error = "cannot be opened";
                return nullptr;
            }
            input->decoder = FLAC__stream_decoder_new();
            if (input->decoder == nullptr
                || FLAC__stream_decoder_init_FILE (input->decoder, file, &FlacInput::onWrite, &FlacInput::onMetadata,
                                                   &FlacInput::onError, input.get())
                       != FLAC__STREAM_DECODER_INIT_STATUS_OK)
            {
                std::fclose (file);
                error = "cannot be read as FLAC";
                return nullptr;
            }
            // Runs onMetadata now, so the rate, channel count and length are known before the
            // first readFrames call. The second test refuses a header that gives a sample rate of
            // 0.
            if (!FLAC__stream_decoder_process_until_end_of_metadata (input->decoder) || input->rate <= 0.0)
            {
                error = "cannot be read: its FLAC header is damaged";
                return nullptr;
            }
            return input;
        }

    protected:
        int readFrames (juce::AudioBuffer<float>& dest, int frames) override
        {
            int done = 0;
            while (done < frames)
            {
                if (pendingRead >= pendingFrames)
                {
                    // Cleared before decoding, so that a nonzero `pendingFrames` afterwards shows
                    // that onWrite delivered a block.
                    pendingRead = 0;
                    pendingFrames = 0;
                    // `delivered` is not advanced in this method, so the frames copied during this
                    // call are added to it.
                    if (claimed >= 0 && delivered + done >= claimed)
                        break;
                    const auto state = FLAC__stream_decoder_get_state (decoder);
                    if (state == FLAC__STREAM_DECODER_END_OF_STREAM || state == FLAC__STREAM_DECODER_ABORTED
                        || !FLAC__stream_decoder_process_single (decoder))
                        break;
                    // A decoding step can succeed without producing audio, so try again; the state
                    // check above ends the loop at the end of the stream.
                    if (pendingFrames == 0)
                        continue;
                }
                const int n = std::min (frames - done, pendingFrames - pendingRead);
                // Cuts the last block at the declared total: with 10000 frames claimed and blocks
                // of 4096, the third block gives only 1808.
                const int limit = claimed >= 0 ? (int) std::min<juce::int64> (n, claimed - delivered - done) : n;
                for (int c = 0; c < numChannels; ++c)
                    dest.copyFrom (c, done, pending, c, pendingRead, limit);
                pendingRead += limit;
                done += limit;
                // A cut block means the declared total is reached, so the rest of it is not handed
                // out.
                if (limit < n)
                    break;
            }
            // A short count is also the normal end of a stream. It becomes a failure only when the
            // decoder reported an error and the header declared no length; otherwise the caller
            // just gets fewer frames.
            if (done < frames && decodeError.isNotEmpty() && !truncatedStream())
                failure = "cannot be decoded: " + decodeError;
            return done;
        }

    private:
        FlacInput() = default;

        // A stream that simply stops (the usual cut-off file) shows as lost sync or a bad
        // frame at its very end: that is a truncation, not a decoding failure.
        bool truncatedStream() const { return claimed >= 0; }

        static FLAC__StreamDecoderWriteStatus onWrite (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                       const FLAC__int32* const buffer[], void* self)
        {
            auto& in = *static_cast<FlacInput*> (self);
            const int n = (int) frame->header.blocksize;
            // The channel count was fixed by the stream header; a block that differs would not
            // match the channels of `pending`, so decoding is aborted.
            if ((int) frame->header.channels != in.numChannels || n <= 0)
                return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
            // Only needed when a block is larger than the header declared. Old contents need not
            // be kept, as the previous block has been used up by then.
            if (in.pending.getNumSamples() < n)
                in.pending.setSize (in.numChannels, n, false, false, true);
            // Full scale for signed samples: at 16 bits the factor is 1/32768, so -32768 becomes
            // -1.0.
            const float scale = 1.0f / (float) (1u << (frame->header.bits_per_sample - 1));
            for (int c = 0; c < in.numChannels; ++c)
            {
                auto* out = in.pending.getWritePointer (c);
                for (int i = 0; i < n; ++i)
                    out[i] = (float) buffer[c][i] * scale;
            }
            in.pendingFrames = n;
            in.pendingRead = 0;
            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
        }

        static void onMetadata (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* meta, void* self)
        {
            auto& in = *static_cast<FlacInput*> (self);
            if (meta->type != FLAC__METADATA_TYPE_STREAMINFO)
                return;
            const auto& s = meta->data.stream_info;
            in.numChannels = (int) s.channels;
            in.rate = (double) s.sample_rate;
            // A total of 0 means the length is unknown in FLAC; -1 records that and switches off
            // the checks against `claimed`.
            in.claimed = s.total_samples > 0 ? (juce::int64) s.total_samples : -1;
            // Size the frame buffer once, from the largest block the stream declares.
            in.pending.setSize (std::max (1, in.numChannels), (int) std::max<unsigned> (s.max_blocksize, 16));
        }

        static void onError (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* self)
        {
            auto& in = *static_cast<FlacInput*> (self);
            // Keeps the first error only, since one damaged spot can set off several reports.
            if (in.decodeError.isEmpty())
                in.decodeError = FLAC__StreamDecoderErrorStatusString[status];
        }

        FLAC__StreamDecoder* decoder = nullptr;
        juce::AudioBuffer<float> pending;
        int pendingFrames = 0, pendingRead = 0;
        juce::String decodeError;
    };
} // namespace

// Takes over `fd` whatever the result: on failure it is closed before the return, on success when
// the returned object is destroyed.
std::unique_ptr<InputFile> openFlac (int fd, const struct stat& info, juce::String& error)
{
    return FlacInput::open (fd, info, error);
}
} // namespace paxrender
