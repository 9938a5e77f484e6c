#pragma once
// Writes the processed region of a render as a time-stamped 24-bit stereo Broadcast Wave
// file (message thread). exportClip() is this with the processor's snapshot, the current
// preset name, the render folder and the current time.

#include "plugin/ClipView.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <memory>

namespace brovik::render
{
// "Brovik Pax/Renders" in the user's music folder, beside the presets folder.
juce::File defaultFolder();

// "Brovik Pax <preset> <yyyy-mm-dd HH-MM-SS>", legal as a file name, without the extension; a
// long preset name is cut so that the whole file name fits the file system's 255 bytes.
juce::String fileStem (const juce::String& presetName, juce::Time now);

// The bext values: description, originator, date, time and the host time reference of the
// region's first sample (0 when the host gave no position).
juce::StringPairArray metadata (const ClipView& view, juce::Time now);

// Seams for tests: how the file is opened and which format writes it.
struct Io
{
    std::function<std::unique_ptr<juce::OutputStream> (const juce::File&)> open;
    juce::AudioFormat* format = nullptr;
};

// The written file, or an empty File when nothing usable was written; a failed or partial
// file is deleted. Never appends to or replaces an existing file.
juce::File write (const ClipView& view, const juce::String& presetName, const juce::File& folder, juce::Time now,
                  const Io& io = {});
} // namespace brovik::render
