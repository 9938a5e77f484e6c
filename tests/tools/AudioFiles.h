#pragma once
// Audio files for the renderer's tests: written with JUCE's writers (WAV, AIFF) or libFLAC,
// read back whole, and WAV files with a hand-made header (claims a file cannot keep).

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>

namespace paxtest
{
// A voice-like test signal: a 196 Hz sung vowel (mono) or it and a 247 Hz one (stereo).
juce::AudioBuffer<float> testAudio (int channels, int frames, double rate);

// The same audio on the 16-bit grid, at 0.9 of its level: every writer then stores the same
// integers (JUCE's writers scale by 32767, libFLAC's input is the integers themselves).
juce::AudioBuffer<float> on16BitGrid (juce::AudioBuffer<float> audio);

bool writeWav (const juce::File& f, const juce::AudioBuffer<float>& audio, double rate, int bits = 24);
bool writeAiff (const juce::File& f, const juce::AudioBuffer<float>& audio, double rate, int bits = 16);
bool writeFlac (const juce::File& f, const juce::AudioBuffer<float>& audio, double rate, int bits = 16);

// The whole file (WAV, AIFF), or an empty buffer when it cannot be read.
struct ReadBack
{
    juce::AudioBuffer<float> audio;
    double rate = 0.0;
    int bits = 0;
};
ReadBack readAudio (const juce::File& f);

// A 16-bit PCM WAV whose data chunk claims `claimedBytes` but whose file holds only the
// first `frames` frames of `audio`.
bool writeWavClaiming (const juce::File& f, const juce::AudioBuffer<float>& audio, int frames, double rate,
                       uint32_t claimedBytes);

juce::MemoryBlock bytesOf (const juce::File& f);
} // namespace paxtest
