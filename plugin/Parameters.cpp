/*
 * Holds the parameter table and the text conversions, and builds the host layout from them. Each
 * row of table() pairs a display function with its parser, and createLayout() wraps the two for
 * the framework in the integer and number rows. The parsers go through readTyped(), which splits
 * typed text into word, number and unit; text that does not fit the expected shape falls back to
 * its leading number. A change to what a display function shows therefore needs the matching
 * change in its parser, or a displayed text no longer reads back as its value.
 */
#include "Parameters.h"

#include "plugin/EngineSettings.h"

#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <stdexcept>

namespace pids
{
namespace
{
    // Halves away from zero.
    double roundAway (double x) { return std::round (x); }

    // Halves to the even neighbour.
    long long nearest (double x) { return (long long) std::nearbyint (x); }

    juce::String plainInt (long long v) { return juce::String (v); }

    juce::NormalisableRange<float> range (float start, float end, float interval)
    {
        // The last argument is the skew: 1.0 keeps the range linear.
        return { start, end, interval, 1.0f };
    }

    using FloatAttrs = juce::AudioParameterFloatAttributes;

    // The lambdas hold the two function pointers by value, so nothing here has to outlive the
    // call. They call them without a null test, so a number row must supply both functions.
    FloatAttrs withText (juce::String (*fn) (float, int), float (*parse) (const juce::String&))
    {
        return FloatAttrs()
            .withStringFromValueFunction ([fn] (float v, int len) { return fn (v, len); })
            .withValueFromStringFunction ([parse] (const juce::String& text) { return parse (text); });
    }

    // A typed text in the shape the display texts have: a word ("DARK", "C#", "HARD"), a
    // number, a unit ("ST", "MS", "%"); each part may be missing. Upper case, blanks dropped.
    struct TypedText
    {
        juce::String word, unit;
        bool hasNumber = false;
        // Counts only while hasNumber is true: a typed 1e999 overflows to infinity here and leaves
        // hasNumber false.
        double number = 0.0;
    };

    // Everything before the first number is the word, everything after it the unit. "Dark 40"
    // gives DARK and 40, "-3.5 st" gives -3.5 and ST, "C#3" gives C# and 3. Text without a number
    // ends up wholly in the word.
    TypedText readTyped (const juce::String& text)
    {
        const auto s = text.trim().toUpperCase().toStdString();
        TypedText t;
        size_t i = 0;
        auto startsNumber = [&] (size_t at)
        {
            const auto digit = [&] (size_t k) { return k < s.size() && s[k] >= '0' && s[k] <= '9'; };
            if (digit (at))
                return true;
            if (at < s.size() && s[at] == '.')
                return digit (at + 1);
            // A sign starts a number only with a digit, or a point and a digit, behind it. So
            // "C-1" splits into C and -1, while a lone dash stays part of the word.
            if (at < s.size() && (s[at] == '+' || s[at] == '-'))
                return digit (at + 1) || (at + 1 < s.size() && s[at + 1] == '.' && digit (at + 2));
            return false;
        };
        while (i < s.size() && !startsNumber (i))
            ++i;
        t.word = juce::String (s.substr (0, i)).removeCharacters (" ");
        if (i < s.size())
        {
            // strtod leaves `end` at the first character it could not use, inside the buffer of
            // `s`; the unit is copied from there. An exponent is taken as part of the number, so
            // "1e3" is 1000.
            char* end = nullptr;
            t.number = std::strtod (s.c_str() + i, &end);
            t.hasNumber = std::isfinite (t.number);
            t.unit = juce::String (end).removeCharacters (" ");
        }
        return t;
    }

    // A number with one of the given units (or none), nothing before it.
    bool numberWithUnit (const TypedText& t, std::initializer_list<const char*> units)
    {
        if (!t.hasNumber || t.word.isNotEmpty())
            return false;
        // No unit at all is accepted whatever the list holds, so an empty list means plain numbers
        // only.
        if (t.unit.isEmpty())
            return true;
        for (const auto* u : units)
            if (t.unit == u)
                return true;
        return false;
    }

    // The fallback of the parsers that return a float; text that does not begin with a number
    // gives 0.
    float leadingNumber (const juce::String& text) { return text.getFloatValue(); }

    // Retune and glide: the word shown at 0, a time in ms (`msPerUnit` per unit of the value),
    // or the value itself.
    float timeFromText (const juce::String& text, const char* zeroWord, double msPerUnit)
    {
        // With 2 ms per unit, "50 ms" becomes 25, but a bare "50" stays 50, as it is already in
        // the parameter's own units. A unit other than ms falls through to the leading number
        // unscaled.
        const auto t = readTyped (text);
        if (t.word == zeroWord && !t.hasNumber)
            return 0.0f;
        if (numberWithUnit (t, { "MS" }))
            return (float) (t.unit.isEmpty() ? t.number : t.number / msPerUnit);
        return leadingNumber (text);
    }
} // namespace

// Ties go to the even neighbour, so 2.5 shows as "2%" and 3.5 as "4%".
juce::String pctText (float v, int) { return plainInt (nearest (v)) + "%"; }

juce::String semitoneText (float v, int)
{
    // Rounded to tenths first, and the sign is taken from the rounded value: 0.04 becomes 0 and
    // shows "0 st" without a plus, 2.96 becomes 3 and shows "+3 st".
    const double a = roundAway ((double) v * 10.0) / 10.0;
    const juce::String prefix = a > 0.0 ? "+" : "";
    const double b = roundAway (a);
    // `a` is a multiple of a tenth, so it is either whole or at least 0.1 away from whole; 0.05
    // separates the two cases despite floating-point error. -2.5 keeps its decimal, 3.0 drops it.
    const juce::String number = std::abs (a - b) < 0.05 ? plainInt ((long long) b) : juce::String (a, 1);
    return prefix + number + " st";
}

juce::String centText (float v, int) { return (v > 0.0f ? "+" : "") + plainInt (nearest (v)) + " ct"; }

// The second modulo keeps the index within 0 to 11 even for a negative note. 48 gives "C3": pitch
// class 0, octave 48 / 12 - 1.
juce::String noteNameText (int n, int) { return keyNames()[((n % 12) + 12) % 12] + juce::String (n / 12 - 1); }

juce::String retuneText (float v, int)
{
    // Below half a step the time would round to almost nothing, so the word stands in for it. From
    // there a unit is 2 ms: 1 shows "2 ms", 100 shows "200 ms". retuneFromText divides by the same
    // 2.
    if (v < 0.5f)
        return "HARD";
    return plainInt (nearest ((double) v * 2.0)) + " ms";
}

juce::String glideText (float v, int)
{
    // One unit is 3 ms here, so the default of 15 shows as "45 ms"; glideFromText must keep the
    // same factor.
    if (v < 0.5f)
        return "OFF";
    return plainInt (nearest ((double) v * 3.0)) + " ms";
}

juce::String toneText (float v, int)
{
    if (std::abs (v) < 0.5f)
        return "FLAT";
    // The word carries the sign and the number is the magnitude: -40 shows as "DARK 40".
    return juce::String (v < 0.0f ? "DARK " : "THIN ") + plainInt (nearest (std::abs ((double) v)));
}

juce::String dbText (float v, int) { return (v > 0.0f ? "+" : "") + juce::String ((double) v, 1) + " dB"; }

float pctFromText (const juce::String& text)
{
    const auto t = readTyped (text);
    return numberWithUnit (t, { "%" }) ? (float) t.number : leadingNumber (text);
}

float semitoneFromText (const juce::String& text)
{
    const auto t = readTyped (text);
    return numberWithUnit (t, { "ST" }) ? (float) t.number : leadingNumber (text);
}

float centFromText (const juce::String& text)
{
    const auto t = readTyped (text);
    return numberWithUnit (t, { "CT" }) ? (float) t.number : leadingNumber (text);
}

int noteNumberFromText (const juce::String& text)
{
    const auto& names = keyNames();
    // In capitals because readTyped() has already raised the typed text: "Bb2" arrives as BB and
    // 2, giving (2 + 1) * 12 + 10 = 46.
    static const char* const flats[] = { "C", "DB", "D", "EB", "E", "F", "GB", "G", "AB", "A", "BB", "B" };
    const auto t = readTyped (text);
    // Only a whole octave number with nothing after it makes a note name. A bare "48" has an empty
    // word, matches no name and is read as the note number itself below.
    if (t.hasNumber && t.unit.isEmpty() && t.number == std::floor (t.number))
        for (int pc = 0; pc < 12; ++pc)
            if (t.word == names[pc] || t.word == flats[pc])
                return ((int) t.number + 1) * 12 + pc;
    return text.getIntValue();
}

float retuneFromText (const juce::String& text) { return timeFromText (text, "HARD", 2.0); }

float glideFromText (const juce::String& text) { return timeFromText (text, "OFF", 3.0); }

float toneFromText (const juce::String& text)
{
    const auto t = readTyped (text);
    if (t.word == "FLAT" && !t.hasNumber)
        return 0.0f;
    // Puts back the sign that toneText moved into the word: "DARK 40" is -40, "THIN 40" is 40.
    // Either word without a number falls through and gives 0.
    if ((t.word == "DARK" || t.word == "THIN") && t.hasNumber && t.unit.isEmpty())
        return (float) (t.word == "DARK" ? -t.number : t.number);
    return numberWithUnit (t, {}) ? (float) t.number : leadingNumber (text);
}

float dbFromText (const juce::String& text)
{
    const auto t = readTyped (text);
    return numberWithUnit (t, { "DB" }) ? (float) t.number : leadingNumber (text);
}

// The rows are built on the first call and live until the program ends, so references to them stay
// valid. The mode and scale rows cast the choice index straight to the engine's value, so the
// order of their choices must follow the engine's numbering.
const std::vector<ParameterRow>& table()
{
    using K = ParameterRow::Kind;
    const juce::String semitones = "http://lv2plug.in/ns/extensions/units#semitone12TET";
    const juce::String percent = "http://lv2plug.in/ns/extensions/units#pc";
    // Eight names for the indices 0 to 7, the same span as the maximum of the scale row.
    juce::StringArray scales;
    for (int i = 0; i < 8; ++i)
        scales.add (pax::scaleName (i));
    // These two adapt the whole-number note functions to the float signatures of a row. They must
    // capture nothing, since a row holds plain function pointers.
    const auto noteName = [] (float v, int len) { return noteNameText ((int) v, len); };
    const auto noteNumber = [] (const juce::String& text) { return (float) noteNumberFromText (text); };

    // clang-format off
    static const std::vector<ParameterRow> rows {
        { mode,      "Mode",         K::choice,  0.0f,   3.0f,   1.0f, 0.0f,   { "TRANSPOSE", "QUANTIZE", "ROBOT", "MIDI" },
          nullptr, nullptr, {}, 1.0f, [] (pax::Params& p, float v) { p.mode = (pax::Mode) (int32_t) v; } },
        { pitch,     "Pitch",        K::number, -12.0f,  12.0f,  1.0f, 0.0f,   {}, semitoneText, semitoneFromText, semitones, 1.0f,
          [] (pax::Params& p, float v) { p.pitch = v; } },
        { fine,      "Fine",         K::number, -100.0f, 100.0f, 1.0f, 0.0f,   {}, centText, centFromText,
          "http://lv2plug.in/ns/extensions/units#cent", 1.0f, [] (pax::Params& p, float v) { p.fine = v; } },
        { formant,   "Formant",      K::number, -12.0f,  12.0f,  0.1f, 0.0f,   {}, semitoneText, semitoneFromText, semitones, 1.0f,
          [] (pax::Params& p, float v) { p.formant = v; } },
        { link,      "Link Formant", K::toggle,  0.0f,   1.0f,   1.0f, 0.0f,   {}, nullptr, nullptr, {}, 1.0f,
          [] (pax::Params& p, float v) { p.link = v > 0.5f; } },
        { key,       "Key",          K::choice,  0.0f,   11.0f,  1.0f, 0.0f,   keyNames(), nullptr, nullptr, {}, 1.0f,
          [] (pax::Params& p, float v) { p.key = (int32_t) v; } },
        { scale,     "Scale",        K::choice,  0.0f,   7.0f,   1.0f, 0.0f,   scales, nullptr, nullptr, {}, 1.0f,
          [] (pax::Params& p, float v) { p.scale = (int32_t) v; } },
        { robotNote, "Robot Note",   K::integer, 24.0f,  84.0f,  1.0f, 48.0f,  {}, noteName, noteNumber,
          "http://lv2plug.in/ns/extensions/units#midiNote", 1.0f, [] (pax::Params& p, float v) { p.robotNote = (int32_t) v; } },
        { retune,    "Retune Speed", K::number,  0.0f,   100.0f, 1.0f, 0.0f,   {}, retuneText, retuneFromText, percent, 100.0f,
          [] (pax::Params& p, float v) { p.retune = v; } },
        { glide,     "Glide",        K::number,  0.0f,   100.0f, 1.0f, 15.0f,  {}, glideText, glideFromText, percent, 100.0f,
          [] (pax::Params& p, float v) { p.glide = v; } },
        { mix,       "Mix",          K::number,  0.0f,   100.0f, 1.0f, 100.0f, {}, pctText, pctFromText, percent, 100.0f,
          [] (pax::Params& p, float v) { p.mix = v; } },
        { drive,     "Drive",        K::number,  0.0f,   100.0f, 1.0f, 0.0f,   {}, pctText, pctFromText, percent, 100.0f,
          [] (pax::Params& p, float v) { p.drive = v; } },
        { tone,      "Tone",         K::number, -100.0f, 100.0f, 1.0f, 0.0f,   {}, toneText, toneFromText, percent, 100.0f,
          [] (pax::Params& p, float v) { p.tone = v; } },
        { dbl,       "Double",       K::toggle,  0.0f,   1.0f,   1.0f, 0.0f,   {}, nullptr, nullptr, {}, 1.0f,
          [] (pax::Params& p, float v) { p.dbl = v > 0.5f; } },
        { width,     "Width",        K::number,  0.0f,   100.0f, 1.0f, 80.0f,  {}, pctText, pctFromText, percent, 100.0f,
          [] (pax::Params& p, float v) { p.width = v; } },
        { output,    "Output",       K::number, -24.0f,  12.0f,  0.5f, 0.0f,   {}, dbText, dbFromText,
          "http://lv2plug.in/ns/extensions/units#db", 1.0f, [] (pax::Params& p, float v) { p.output = v; } },
        // The processor reads it itself: off, the live path runs with no mix and no double.
        { live,      "Live",         K::toggle,  0.0f,   1.0f,   1.0f, 1.0f,   {}, nullptr, nullptr, {}, 1.0f, nullptr },
    };
    // clang-format on
    return rows;
}

// Searches the rows in order. An unknown ID throws, whereas lv2Unit answers it with an empty
// string.
const ParameterRow& rowFor (const juce::String& id)
{
    for (const auto& row : table())
        if (row.id == id)
            return row;
    throw std::out_of_range ("no parameter " + id.toStdString());
}

const juce::StringArray& allIds()
{
    static const juce::StringArray ids = []
    {
        juce::StringArray all;
        for (const auto& row : table())
            all.add (row.id);
        return all;
    }();
    return ids;
}

const juce::StringArray& keyNames()
{
    static const juce::StringArray names{ "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    return names;
}

juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
{
    using juce::ParameterID;
    using K = ParameterRow::Kind;
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (const auto& row : table())
    {
        // The ID is what saved states and host automation refer to, so renaming one cuts them off
        // from the parameter. The 1 is the framework's version hint.
        const ParameterID id{ row.id, 1 };
        switch (row.kind)
        {
            // Choice and toggle rows use only their default here; the range of a choice follows
            // from its list, so minimum, maximum and step in the row have no effect on the layout.
            case K::choice:
                layout.add (
                    std::make_unique<juce::AudioParameterChoice> (id, row.name, row.choices, (int) row.defaultValue));
                break;
            case K::toggle:
                layout.add (std::make_unique<juce::AudioParameterBool> (id, row.name, row.defaultValue > 0.5f));
                break;
            case K::integer:
            {
                // Copied out so that the lambdas hold the pointers themselves, not the row. Both
                // are called without a null test, so an integer row needs both.
                const auto text = row.text;
                const auto fromText = row.fromText;
                layout.add (std::make_unique<juce::AudioParameterInt> (
                    id, row.name, (int) row.minimum, (int) row.maximum, (int) row.defaultValue,
                    juce::AudioParameterIntAttributes()
                        .withStringFromValueFunction ([text] (int v, int len) { return text ((float) v, len); })
                        .withValueFromStringFunction (
                            // Far beyond the range either way is the range's end, as any other value out of it.
                            [fromText] (const juce::String& t)
                            { return (int) juce::jlimit (-1.0e9f, 1.0e9f, fromText (t)); })));
                break;
            }
            case K::number:
                layout.add (std::make_unique<juce::AudioParameterFloat> (
                    id, row.name, range (row.minimum, row.maximum, row.step), row.defaultValue,
                    withText (row.text, row.fromText)));
                break;
        }
    }
    return layout;
}

juce::String lv2Unit (const juce::String& id)
{
    for (const auto& row : table())
        if (row.id == id)
            return row.lv2Unit;
    return {};
}

pax::Params toParams (const juce::AudioProcessorValueTreeState& apvts) { return EngineSettings (apvts).read(); }
} // namespace pids
