#include "Parameters.h"

#include <cmath>
#include <cstdlib>
#include <initializer_list>

namespace pids
{
namespace
{
    using Apvts = juce::AudioProcessorValueTreeState;

    // Halves away from zero.
    double roundAway (double x) { return std::round (x); }

    // Halves to the even neighbour.
    long long nearest (double x) { return (long long) std::nearbyint (x); }

    juce::String plainInt (long long v) { return juce::String (v); }

    float rawValue (const Apvts& apvts, const juce::String& id, float fallback)
    {
        if (auto* v = apvts.getRawParameterValue (id))
            return v->load (std::memory_order_relaxed);
        return fallback;
    }

    juce::NormalisableRange<float> range (float start, float end, float interval)
    {
        return { start, end, interval, 1.0f };
    }

    using FloatAttrs = juce::AudioParameterFloatAttributes;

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
        double number = 0.0;
    };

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
            if (at < s.size() && (s[at] == '+' || s[at] == '-'))
                return digit (at + 1) || (at + 1 < s.size() && s[at + 1] == '.' && digit (at + 2));
            return false;
        };
        while (i < s.size() && !startsNumber (i))
            ++i;
        t.word = juce::String (s.substr (0, i)).removeCharacters (" ");
        if (i < s.size())
        {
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
        if (t.unit.isEmpty())
            return true;
        for (const auto* u : units)
            if (t.unit == u)
                return true;
        return false;
    }

    float leadingNumber (const juce::String& text) { return text.getFloatValue(); }

    // Retune and glide: the word shown at 0, a time in ms (`msPerUnit` per unit of the value),
    // or the value itself.
    float timeFromText (const juce::String& text, const char* zeroWord, double msPerUnit)
    {
        const auto t = readTyped (text);
        if (t.word == zeroWord && !t.hasNumber)
            return 0.0f;
        if (numberWithUnit (t, { "MS" }))
            return (float) (t.unit.isEmpty() ? t.number : t.number / msPerUnit);
        return leadingNumber (text);
    }
} // namespace

const juce::StringArray& allIds()
{
    static const juce::StringArray ids { mode, pitch, fine, formant, link, key, scale, robotNote, retune,
                                         glide, mix, drive, tone, dbl, width, output, live };
    return ids;
}

juce::String pctText (float v, int) { return plainInt (nearest (v)) + "%"; }

juce::String semitoneText (float v, int)
{
    const double a = roundAway ((double) v * 10.0) / 10.0;
    const juce::String prefix = a > 0.0 ? "+" : "";
    const double b = roundAway (a);
    const juce::String number = std::abs (a - b) < 0.05 ? plainInt ((long long) b) : juce::String (a, 1);
    return prefix + number + " st";
}

juce::String centText (float v, int) { return (v > 0.0f ? "+" : "") + plainInt (nearest (v)) + " ct"; }

juce::String noteNameText (int n, int)
{
    static const char* const names[12] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    return juce::String (names[((n % 12) + 12) % 12]) + juce::String (n / 12 - 1);
}

juce::String retuneText (float v, int)
{
    if (v < 0.5f)
        return "HARD";
    return plainInt (nearest ((double) v * 2.0)) + " ms";
}

juce::String glideText (float v, int)
{
    if (v < 0.5f)
        return "OFF";
    return plainInt (nearest ((double) v * 3.0)) + " ms";
}

juce::String toneText (float v, int)
{
    if (std::abs (v) < 0.5f)
        return "FLAT";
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
    static const char* const names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    static const char* const flats[] = { "C", "DB", "D", "EB", "E", "F", "GB", "G", "AB", "A", "BB", "B" };
    const auto t = readTyped (text);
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
    if ((t.word == "DARK" || t.word == "THIN") && t.hasNumber && t.unit.isEmpty())
        return (float) (t.word == "DARK" ? -t.number : t.number);
    return numberWithUnit (t, {}) ? (float) t.number : leadingNumber (text);
}

float dbFromText (const juce::String& text)
{
    const auto t = readTyped (text);
    return numberWithUnit (t, { "DB" }) ? (float) t.number : leadingNumber (text);
}

juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
{
    using juce::ParameterID;
    const auto pctAttrs = withText (pctText, pctFromText);
    const auto semitoneAttrs = withText (semitoneText, semitoneFromText);

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<juce::AudioParameterChoice> (
        ParameterID { mode, 1 }, "Mode", juce::StringArray { "TRANSPOSE", "QUANTIZE", "ROBOT", "MIDI" }, 0));
    layout.add (std::make_unique<juce::AudioParameterFloat> (ParameterID { pitch, 1 }, "Pitch",
                                                             range (-12.0f, 12.0f, 1.0f), 0.0f, semitoneAttrs));
    layout.add (std::make_unique<juce::AudioParameterFloat> (
        ParameterID{ fine, 1 }, "Fine", range (-100.0f, 100.0f, 1.0f), 0.0f, withText (centText, centFromText)));
    layout.add (std::make_unique<juce::AudioParameterFloat> (ParameterID { formant, 1 }, "Formant",
                                                             range (-12.0f, 12.0f, 0.1f), 0.0f, semitoneAttrs));
    layout.add (std::make_unique<juce::AudioParameterBool> (ParameterID { link, 1 }, "Link Formant", false));
    layout.add (std::make_unique<juce::AudioParameterChoice> (
        ParameterID { key, 1 }, "Key",
        juce::StringArray { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" }, 0));
    juce::StringArray scales;
    for (int i = 0; i < 8; ++i)
        scales.add (pax::scaleName (i));
    layout.add (std::make_unique<juce::AudioParameterChoice> (ParameterID { scale, 1 }, "Scale", scales, 0));
    layout.add (std::make_unique<juce::AudioParameterInt> (
        ParameterID{ robotNote, 1 }, "Robot Note", 24, 84, 48,
        juce::AudioParameterIntAttributes()
            .withStringFromValueFunction ([] (int v, int len) { return noteNameText (v, len); })
            .withValueFromStringFunction ([] (const juce::String& text) { return noteNumberFromText (text); })));
    layout.add (std::make_unique<juce::AudioParameterFloat> (ParameterID{ retune, 1 }, "Retune Speed",
                                                             range (0.0f, 100.0f, 1.0f), 0.0f,
                                                             withText (retuneText, retuneFromText)));
    layout.add (std::make_unique<juce::AudioParameterFloat> (
        ParameterID{ glide, 1 }, "Glide", range (0.0f, 100.0f, 1.0f), 15.0f, withText (glideText, glideFromText)));
    layout.add (std::make_unique<juce::AudioParameterFloat> (ParameterID { mix, 1 }, "Mix",
                                                             range (0.0f, 100.0f, 1.0f), 100.0f, pctAttrs));
    layout.add (std::make_unique<juce::AudioParameterFloat> (ParameterID { drive, 1 }, "Drive",
                                                             range (0.0f, 100.0f, 1.0f), 0.0f, pctAttrs));
    layout.add (std::make_unique<juce::AudioParameterFloat> (
        ParameterID{ tone, 1 }, "Tone", range (-100.0f, 100.0f, 1.0f), 0.0f, withText (toneText, toneFromText)));
    layout.add (std::make_unique<juce::AudioParameterBool> (ParameterID { dbl, 1 }, "Double", false));
    layout.add (std::make_unique<juce::AudioParameterFloat> (ParameterID { width, 1 }, "Width",
                                                             range (0.0f, 100.0f, 1.0f), 80.0f, pctAttrs));
    layout.add (std::make_unique<juce::AudioParameterFloat> (
        ParameterID{ output, 1 }, "Output", range (-24.0f, 12.0f, 0.5f), 0.0f, withText (dbText, dbFromText)));
    layout.add (std::make_unique<juce::AudioParameterBool> (ParameterID { live, 1 }, "Live", true));
    return layout;
}

juce::String lv2Unit (const juce::String& id)
{
    const juce::String units = "http://lv2plug.in/ns/extensions/units#";
    if (id == pitch || id == formant)
        return units + "semitone12TET";
    if (id == fine)
        return units + "cent";
    if (id == robotNote)
        return units + "midiNote";
    if (id == output)
        return units + "db";
    if (id == retune || id == glide || id == mix || id == drive || id == tone || id == width)
        return units + "pc";
    return {};
}

pax::Params toParams (const juce::AudioProcessorValueTreeState& apvts)
{
    pax::Params p;
    p.mode = (int32_t) rawValue (apvts, mode, 0.0f);
    p.pitch = rawValue (apvts, pitch, 0.0f);
    p.fine = rawValue (apvts, fine, 0.0f);
    p.formant = rawValue (apvts, formant, 0.0f);
    p.link = rawValue (apvts, link, 0.0f) > 0.5f;
    p.key = (int32_t) rawValue (apvts, key, 0.0f);
    p.scale = (int32_t) rawValue (apvts, scale, 0.0f);
    p.robotNote = (int32_t) rawValue (apvts, robotNote, 48.0f);
    p.retune = rawValue (apvts, retune, 0.0f) / 100.0f;
    p.glide = rawValue (apvts, glide, 15.0f) / 100.0f;
    p.mix = rawValue (apvts, mix, 100.0f) / 100.0f;
    p.drive = rawValue (apvts, drive, 0.0f) / 100.0f;
    p.tone = rawValue (apvts, tone, 0.0f) / 100.0f;
    p.dbl = rawValue (apvts, dbl, 0.0f) > 0.5f;
    p.width = rawValue (apvts, width, 80.0f) / 100.0f;
    p.output = rawValue (apvts, output, 0.0f);
    return p;
}
} // namespace pids
