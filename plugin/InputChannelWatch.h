#pragma once
// Tells when one of the two input channels is absent: digital silence while the other carries
// sound, as a host feeds a mono track into a stereo-only plug-in (Ardour gives the LV2 its
// second input as zeros). Such a channel is taken to be a copy of the other, so that the level
// match and the dry path see the voice on both sides: the same level and the same image at every
// setting. A channel counts as absent from the first block in which it is silent while the
// other is not, and as present again only once it has carried sound for 50 ms without a silent
// block, so a stereo voice with a short one-sided gap cannot make it flap. Audio thread; no
// allocation.

namespace brovik
{
class InputChannelWatch
{
public:
    static constexpr double kReturnSeconds = 0.05;

    void prepare (double sampleRate);
    // Forgets what it decided: the next block decides afresh (a new pass of playback).
    void reset();
    // Looks at one block; returns the channel to take as absent (0 left, 1 right) or -1.
    int absentChannel (const float* left, const float* right, int numSamples);

private:
    int absent = -1;
    int returnSamples = 2400;
    int soundingFor = 0; // samples of sound on the absent channel since its last silent block
};
} // namespace brovik
