#pragma once
// Decides, tick by tick of the editor's timer, whether LISTEN must move to the computer's
// own output because the host is not calling the plug-in (message thread only).

#include <juce_core/juce_core.h>

namespace brovik
{
class Preview;

class ListenWatchdog
{
public:
    // The editor shows this for 7000 ms when the fallback finds no output device.
    static constexpr const char* kNoDeviceWarning =
        "!No audio from the host while stopped: turn on Input Monitoring (I) on this track, or press play";
    static constexpr juce::uint32 kWarningMs = 7000;
    static constexpr juce::uint32 kGraceMs = 151;

    enum class Action
    {
        none,
        stopDirect,  // LISTEN ended while the direct path was open
        startDirect, // the host has not called back since LISTEN started
    };

    // The pure decision for one tick; `now` is the millisecond counter (wrapping).
    Action decide (bool playing, bool directActive, int blockCounter, juce::uint32 now);

    enum class Result
    {
        idle,
        stopped,
        started,
        failed, // no output device: LISTEN is off, show kNoDeviceWarning
    };

    // One tick against the preview, with the processor's count of processed blocks: decides and
    // carries the decision out.
    Result tick (Preview& preview, int blockCounter, juce::uint32 now);

    bool watching = false;
    bool checked = false;
    int baseline = 0;
    juce::uint32 startMs = 0;
};
} // namespace brovik
