/*
 * Makes voice-like signals, stores them as WAV, AIFF or FLAC and reads files back, so that tests
 * can compare what a renderer took in and put out. The WAV and AIFF writers share one helper that
 * runs the given JUCE format, while the FLAC writer and the hand-made WAV header turn samples into
 * integers themselves through toInt. Writers answer false on failure, and a failed read gives an
 * empty result.
 */
#include "AudioFiles.h"

#include "Signals.h"

#include <FLAC/stream_encoder.h>

#include <cmath>

namespace paxtest
{
// channels must be 1 or 2, since hz holds two pitches.
juce::AudioBuffer<float> testAudio (int channels, int frames, double rate)
{
    juce::AudioBuffer<float> audio (channels, frames);
    const double hz[2] = { 196.0, 247.0 };
    for (int c = 0; c < channels; ++c)
    {
        // The voice is made 10 ms longer than asked (480 samples at 48 kHz), so a length rounded
        // down still covers index frames - 1.
        const double seconds = (double) frames / rate + 0.01;
        const auto voice = makeVoice ({ VoiceSegment::vibrato (hz[c], seconds, 5.0, 30.0) }, rate);
        for (int i = 0; i < frames; ++i)
            audio.setSample (c, i, voice.samples[(size_t) i]);
    }
    return audio;
}

// Works on its own copy of the buffer. A sample of 0.5 becomes 0.45 * 32768 = 14745.6, rounds to
// 14746 and is stored as 14746 / 32768.
juce::AudioBuffer<float> on16BitGrid (juce::AudioBuffer<float> audio)
{
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (c, i, (float) std::round (0.9 * audio.getSample (c, i) * 32768.0) / 32768.0f);
    return audio;
}

namespace
{
    bool writeWith (juce::AudioFormat& format, const juce::File& f, const juce::AudioBuffer<float>& audio, double rate,
                    int bits)
    {
        // FileOutputStream appends to an existing file, so an old one has to go first.
        f.deleteFile();
        auto stream = std::make_unique<juce::FileOutputStream> (f);
        if (!stream->openedOk())
            return false;
        std::unique_ptr<juce::AudioFormatWriter> w (
            format.createWriterFor (stream.get(), rate, (unsigned) audio.getNumChannels(), bits, {}, 0));
        if (w == nullptr)
            return false;
        // A writer that was created owns the stream; on null the stream is still ours, so it is
        // released only here.
        stream.release();
        return w->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }
} // namespace

bool writeWav (const juce::File& f, const juce::AudioBuffer<float>& audio, double rate, int bits)
{
    juce::WavAudioFormat wav;
    return writeWith (wav, f, audio, rate, bits);
}

bool writeAiff (const juce::File& f, const juce::AudioBuffer<float>& audio, double rate, int bits)
{
    juce::AiffAudioFormat aiff;
    return writeWith (aiff, f, audio, rate, bits);
}

namespace
{
    // Scales to signed integers of the given width and clamps, as +1.0 has no code: at 16 bits 0.5
    // gives 16384, 1.0 gives 32767 and -1.0 gives -32768.
    int32_t toInt (float x, int bits)
    {
        const double scale = (double) (1 << (bits - 1));
        return (int32_t) juce::jlimit (-scale, scale - 1.0, std::round ((double) x * scale));
    }
} // namespace

bool writeFlac (const juce::File& f, const juce::AudioBuffer<float>& audio, double rate, int bits)
{
    auto* encoder = FLAC__stream_encoder_new();
    if (encoder == nullptr)
        return false;
    const int channels = audio.getNumChannels(), frames = audio.getNumSamples();
    // libFLAC takes these settings only before the init call.
    FLAC__stream_encoder_set_channels (encoder, (unsigned) channels);
    FLAC__stream_encoder_set_bits_per_sample (encoder, (unsigned) bits);
    FLAC__stream_encoder_set_sample_rate (encoder, (unsigned) rate);
    FLAC__stream_encoder_set_total_samples_estimate (encoder, (FLAC__uint64) frames);
    bool ok = FLAC__stream_encoder_init_file (encoder, f.getFullPathName().toRawUTF8(), nullptr, nullptr)
              == FLAC__STREAM_ENCODER_INIT_STATUS_OK;
    std::vector<FLAC__int32> interleaved ((size_t) (channels * frames));
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            interleaved[(size_t) (i * channels + c)] = toInt (audio.getSample (c, i), bits);
    ok = ok && FLAC__stream_encoder_process_interleaved (encoder, interleaved.data(), (unsigned) frames);
    // finish comes before && so that it runs even after an earlier failure; it also flushes the
    // last block.
    ok = FLAC__stream_encoder_finish (encoder) && ok;
    FLAC__stream_encoder_delete (encoder);
    return ok;
}

ReadBack readAudio (const juce::File& f)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    ReadBack r;
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (f));
    if (reader == nullptr)
        return r;
    r.rate = reader->sampleRate;
    r.bits = (int) reader->bitsPerSample;
    r.audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&r.audio, 0, (int) reader->lengthInSamples, 0, true, true);
    return r;
}

bool writeWavClaiming (const juce::File& f, const juce::AudioBuffer<float>& audio, int frames, double rate,
                       uint32_t claimedBytes)
{
    const int channels = audio.getNumChannels();
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    // The RIFF size counts 4 bytes of WAVE, 24 of the fmt chunk and 8 of the data header, then the
    // claimed data, not the data written below.
    out.writeInt ((int) (36 + claimedBytes));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort ((short) channels);
    out.writeInt ((int) rate);
    out.writeInt ((int) rate * channels * 2);
    out.writeShort ((short) (channels * 2));
    out.writeShort (16);
    out.write ("data", 4);
    out.writeInt ((int) claimedBytes);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            out.writeShort ((short) toInt (audio.getSample (c, i), 16));
    f.deleteFile();
    return f.replaceWithData (out.getData(), out.getDataSize());
}

// A file that cannot be loaded gives an empty block.
juce::MemoryBlock bytesOf (const juce::File& f)
{
    juce::MemoryBlock block;
    f.loadFileAsData (block);
    return block;
}
} // namespace paxtest
