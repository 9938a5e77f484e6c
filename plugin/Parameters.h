#pragma once
// The seventeen host parameters: their IDs, the layout the value-tree state is built from,
// the display texts, and the conversion of the current values into the engine's settings.
// Includes nothing of the processor, the editor or the presets.

#include <juce_audio_processors/juce_audio_processors.h>

#include "pax/Engine.h"

namespace pids
{
inline const juce::String mode { "mode" };
inline const juce::String pitch { "pitch" };
inline const juce::String fine { "fine" };
inline const juce::String formant { "formant" };
inline const juce::String link { "link" };
inline const juce::String key { "key" };
inline const juce::String scale { "scale" };
inline const juce::String robotNote { "robotNote" };
inline const juce::String retune { "retune" };
inline const juce::String glide { "glide" };
inline const juce::String mix { "mix" };
inline const juce::String drive { "drive" };
inline const juce::String tone { "tone" };
inline const juce::String dbl { "double" };
inline const juce::String width { "width" };
inline const juce::String output { "output" };
inline const juce::String live { "live" };

// Every ID in layout order.
const juce::StringArray& allIds();

juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

// The LV2 unit of the parameter with this ID (a URI of the LV2 units extension), empty for none.
juce::String lv2Unit (const juce::String& id);

// Fills every engine setting from the parameter of the same ID, in engine units.
pax::Params toParams (const juce::AudioProcessorValueTreeState& apvts);

// Display texts (value, maximum length); every one ignores the maximum length.
juce::String pctText (float v, int maxLen = 0);
juce::String semitoneText (float v, int maxLen = 0);
juce::String centText (float v, int maxLen = 0);
juce::String noteNameText (int n, int maxLen = 0);
juce::String retuneText (float v, int maxLen = 0);
juce::String glideText (float v, int maxLen = 0);
juce::String toneText (float v, int maxLen = 0);
juce::String dbText (float v, int maxLen = 0);

// Typed text back to a value: each reads what its display text shows (the unit, HARD, OFF,
// FLAT, DARK and THIN, note names), in any letter case; a plain number is the value in the
// parameter's own units, and any other text counts by its leading number.
float pctFromText (const juce::String& text);
float semitoneFromText (const juce::String& text);
float centFromText (const juce::String& text);
int noteNumberFromText (const juce::String& text);
float retuneFromText (const juce::String& text);
float glideFromText (const juce::String& text);
float toneFromText (const juce::String& text);
float dbFromText (const juce::String& text);
} // namespace pids
