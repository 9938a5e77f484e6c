#pragma once
// The seventeen host parameters: their IDs, the table of their facts the layout is built from,
// the display texts, and the conversion of the current values into the engine's settings.
// Includes nothing of the processor, the editor or the presets.

#include <juce_audio_processors/juce_audio_processors.h>

#include "pax/Engine.h"

#include <vector>

namespace pids
{
inline const juce::String mode{ "mode" };
inline const juce::String pitch{ "pitch" };
inline const juce::String fine{ "fine" };
inline const juce::String formant{ "formant" };
inline const juce::String link{ "link" };
inline const juce::String key{ "key" };
inline const juce::String scale{ "scale" };
inline const juce::String robotNote{ "robotNote" };
inline const juce::String retune{ "retune" };
inline const juce::String glide{ "glide" };
inline const juce::String mix{ "mix" };
inline const juce::String drive{ "drive" };
inline const juce::String tone{ "tone" };
inline const juce::String dbl{ "double" };
inline const juce::String width{ "width" };
inline const juce::String output{ "output" };
inline const juce::String live{ "live" };

// One row per host parameter, in layout order: everything the layout, the engine settings, the
// factory Init preset, the LV2 units and the parameter list of the command-line renderer take
// from it.
struct ParameterRow
{
    enum class Kind
    {
        choice, // `choices` by index, 0 … choices.size() − 1
        toggle, // 0 or 1
        integer,
        number
    };

    juce::String id;
    const char* name;
    Kind kind;
    float minimum, maximum, step, defaultValue;
    juce::StringArray choices;
    // Display text and typed text back to a value (integer and number rows; null: the framework's).
    juce::String (*text) (float value, int maxLength);
    float (*fromText) (const juce::String& text);
    // The LV2 unit (a URI of the LV2 units extension), empty for none.
    juce::String lv2Unit;
    // Engine value = parameter value / unitsPerEngineUnit (100 for the percentages).
    float unitsPerEngineUnit;
    // Stores the engine value into its setting; null for a parameter the engine does not take.
    void (*apply) (pax::Params& settings, float engineValue);
};

// Every row, in layout order.
const std::vector<ParameterRow>& table();
// The row of this ID; throws std::out_of_range for an unknown one.
const ParameterRow& rowFor (const juce::String& id);

// Every ID in layout order.
const juce::StringArray& allIds();

// The twelve pitch classes as the KEY parameter names them: "C", "C#", … "B".
const juce::StringArray& keyNames();

juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

// The LV2 unit of the parameter with this ID (a URI of the LV2 units extension), empty for none.
juce::String lv2Unit (const juce::String& id);

// Every engine setting from the parameter of the same ID, in engine units. Looks every
// parameter up by ID: for tools and tests; the plug-in reads through EngineSettings.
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
