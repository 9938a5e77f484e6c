#pragma once
// The pitch the voice engine hears in a recording, frame by frame: a fresh pax::Engine at
// neutral settings plays the dry audio in short blocks and its display values (pitchValid,
// detectedNote) are read after each. Whatever improves the engine's detector improves this.
//
// A reading describes the grain the engine synthesised last, which lies a little before the
// newest input; how far is measured on the engine itself (readingDelay), so that frame times
// stay right when the engine changes. Plain C++, any thread; nothing here is real-time safe.

#include <cstdint>
#include <functional>
#include <vector>

namespace brovik::melody
{
struct PitchTrack
{
    double sampleRate = 48000.0;
    int hop = 96;            // samples between frames
    int64_t firstAt = 0;     // clip sample of frame 0
    std::vector<float> note; // fractional MIDI note of each frame; 0 where unvoiced

    int64_t sampleOf (size_t frame) const { return firstAt + (int64_t) frame * hop; }
    double secondsOf (size_t frame) const { return (double) sampleOf (frame) / sampleRate; }
};

// How many samples a reading of the engine's display values lags the input it describes, at
// this rate: measured once per rate on tones that start and stop, then remembered.
int readingDelay (double sampleRate);

// The track of `numSamples` samples of one channel, or of two (right may be null). Frames
// start at the first whole hop the delay leaves inside the clip. `stale` is asked every few
// milliseconds of audio; when it answers true the analysis stops and the track comes back empty.
PitchTrack trackPitch (const float* left, const float* right, int64_t numSamples, double sampleRate,
                       const std::function<bool()>& stale = {});
} // namespace brovik::melody
