/*
 * Turns a typed ID=VALUE into a value the parameter really holds, or into a sentence saying why
 * not, and prints the table of what can be typed. parseSetting settles choices and switches
 * itself; for other parameters a bare number goes to fromNumber, which tests range and grid, and
 * any other text to fromText, which converts it, shows the result and compares the two as tokens.
 * Both build their refusals with outOfRange and notHeld, which quote values through the
 * parameter's own text function. Nothing is stored between calls.
 */
#include "ParameterText.h"

#include "plugin/Parameters.h"

#include <cmath>
#include <vector>

namespace paxrender
{
namespace
{
    // A number that uses the whole text, nothing before or after it.
    std::optional<double> strictNumber (const juce::String& text)
    {
        // Blanks around the number are dropped first, so "strict" concerns what is left: "-3"
        // passes, "-3 dB" does not and is later read as text.
        const auto t = text.trim();
        if (t.isEmpty())
            return std::nullopt;
        const auto utf8 = t.toStdString();
        char* end = nullptr;
        const double v = std::strtod (utf8.c_str(), &end);
        // The three tests refuse a text with no number in it, one with something after the number,
        // and "inf" or "nan", which strtod would accept.
        if (end == utf8.c_str() || *end != '\0' || !std::isfinite (v))
            return std::nullopt;
        return v;
    }

    // The words JUCE's switch parameters read, besides 0 and 1.
    std::optional<bool> switchWord (const juce::String& text)
    {
        const auto w = text.trim().toLowerCase();
        if (w == "on" || w == "yes" || w == "true")
            return true;
        if (w == "off" || w == "no" || w == "false")
            return false;
        return std::nullopt;
    }

    // A text split into words and numbers, to compare a typed text with a displayed one:
    // "DARK 30" is {DARK}{30}, "-3.0 dB" is {-3}{DB}, "C#3" is {C#}{3}.
    struct Token
    {
        bool isNumber = false;
        double number = 0.0;
        juce::String word;
    };

    // Upper case makes the comparison ignore letter case. Text beyond ASCII is taken byte by byte,
    // which is enough because both sides of a comparison pass through here.
    std::vector<Token> tokens (const juce::String& text)
    {
        const auto s = text.toUpperCase().toStdString();
        std::vector<Token> out;
        size_t i = 0;
        const auto digit = [&] (size_t k) { return k < s.size() && s[k] >= '0' && s[k] <= '9'; };
        while (i < s.size())
        {
            // A sign counts as part of a number only when a digit, or a point and a digit,
            // follows. So "C#-1" gives {C#}{-1}, while a lone "-" joins a word.
            const bool number =
                digit (i) || (s[i] == '.' && digit (i + 1))
                || ((s[i] == '+' || s[i] == '-') && (digit (i + 1) || (s[i + 1] == '.' && digit (i + 2))));
            if (number)
            {
                char* end = nullptr;
                Token t;
                t.isNumber = true;
                t.number = std::strtod (s.c_str() + i, &end);
                out.push_back (t);
                i = (size_t) (end - s.c_str());
                continue;
            }
            if (s[i] != ' ')
            {
                // A word grows until a number or a blank ends it. After a number a new word starts
                // even without a blank, so "3dB" and "3 dB" give the same tokens.
                if (out.empty() || out.back().isNumber)
                    out.push_back ({});
                out.back().word += juce::String::charToString ((juce::juce_wchar) (unsigned char) s[i]);
            }
            else if (!out.empty() && !out.back().isNumber)
                out.push_back ({}); // a blank ends a word
            ++i;
        }
        // A blank after a word leaves an empty token, which a following number or the end of the
        // text never fills; these would spoil the count in sameKinds.
        out.erase (
            std::remove_if (out.begin(), out.end(), [] (const Token& t) { return !t.isNumber && t.word.isEmpty(); }),
            out.end());
        return out;
    }

    // Same sequence of words and numbers, whatever they say. sameNumbers indexes both lists by the
    // first one's size, so this or sameShape has to hold before it is called.
    bool sameKinds (const std::vector<Token>& a, const std::vector<Token>& b)
    {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i].isNumber != b[i].isNumber)
                return false;
        return true;
    }

    // Same kinds and the same words, numbers left out: "120 %" and "100 %" have one shape, "3 dB"
    // and "3 Hz" do not.
    bool sameShape (const std::vector<Token>& a, const std::vector<Token>& b)
    {
        if (!sameKinds (a, b))
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (!a[i].isNumber && a[i].word != b[i].word)
                return false;
        return true;
    }

    // The tolerance is relative above 1 and absolute below it, so it absorbs conversion noise but
    // not a difference in any digit a display would normally show.
    bool sameNumbers (const std::vector<Token>& a, const std::vector<Token>& b)
    {
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i].isNumber && std::abs (a[i].number - b[i].number) > 1e-9 * std::max (1.0, std::abs (b[i].number)))
                return false;
        return true;
    }

    // 0 when the text has no number; fromText then finds no slope and falls back on the converted
    // value.
    double firstNumber (const std::vector<Token>& t)
    {
        for (const auto& k : t)
            if (k.isNumber)
                return k.number;
        return 0.0;
    }

    // At most three decimals, without trailing zeros: 2.5 gives "2.500", then "2.5". The loop
    // stops once the point is gone, so 100 stays "100". A tiny negative value would come out as
    // "-0" and is turned into "0".
    juce::String number (double v)
    {
        auto s = juce::String (v, 3);
        while (s.containsChar ('.') && (s.endsWithChar ('0') || s.endsWithChar ('.')))
            s = s.dropLastCharacters (1);
        return s == "-0" ? juce::String ("0") : s;
    }

    // Takes a value in the parameter's own units, while getText wants the 0 to 1 form.
    juce::String shown (const juce::RangedAudioParameter& p, float value)
    {
        return p.getText (p.convertTo0to1 (value), 64);
    }

    juce::String rangeText (const juce::RangedAudioParameter& p)
    {
        const auto& r = p.getNormalisableRange();
        return number (r.start) + " to " + number (r.end);
    }

    // A control that holds what this one cannot: pitch takes whole semitones, fine the cents.
    struct FinerControl
    {
        const juce::String& id;
        const juce::String& finer;
        // How many units of the finer control make up one unit of this one.
        double unitsPerStep;
    };
    const FinerControl kFinerControls[] = { { pids::pitch, pids::fine, 100.0 } };

    // Names the two held values around `intended`, which is in the parameter's own units even when
    // `typed` was a displayed text.
    juce::String notHeld (const juce::RangedAudioParameter& p, const juce::String& typed, double intended)
    {
        const auto& r = p.getNormalisableRange();
        const double step = r.interval > 0.0f ? r.interval : 1.0;
        // Steps are counted from the start of the range, not from 0. With a start of -12 and a
        // step of 1, -2.5 is 9.5 steps up, so below is -3 and above is -2. The clamps keep both
        // suggestions inside the range.
        const double below =
            std::clamp (r.start + std::floor ((intended - r.start) / step) * step, (double) r.start, (double) r.end);
        const double above = std::clamp (below + step, (double) r.start, (double) r.end);
        auto message = p.getParameterID() + " cannot hold " + typed + ": it moves in steps of " + number (step)
                       + "; the nearest values are " + number (below) + " (" + shown (p, (float) below) + ") and "
                       + number (above) + " (" + shown (p, (float) above) + ")";
        for (const auto& f : kFinerControls)
            if (f.id == p.getParameterID())
            {
                // Rounds to the nearest whole value, so the rest can be negative: 2.3 suggests 2
                // and 30, 2.7 suggests 3 and -30.
                const double whole = std::round (intended);
                message << "; set the rest with " << f.finer << ": --set " << p.getParameterID() << "="
                        << number (whole) << " --set " << f.finer << "="
                        << number (std::round ((intended - whole) * f.unitsPerStep));
            }
        return message;
    }

    juce::String outOfRange (const juce::RangedAudioParameter& p, const juce::String& typed)
    {
        const auto& r = p.getNormalisableRange();
        return p.getParameterID() + " cannot be " + typed + ": it takes " + rangeText (p) + " (" + shown (p, r.start)
               + " to " + shown (p, r.end) + ")";
    }

    // An interval of 0 means a continuous range. Otherwise v must lie within a ten-thousandth of a
    // step of a grid point, since a float step such as 0.1 is not exact: from a start of 0, 0.3 is
    // about 3 steps and passes, 0.35 is 3.5 and fails.
    bool onGrid (const juce::NormalisableRange<float>& r, double v)
    {
        if (r.interval <= 0.0f)
            return true;
        const double k = (v - r.start) / r.interval;
        return std::abs (k - std::round (k)) < 1e-4;
    }

    std::optional<float> fromNumber (const juce::RangedAudioParameter& p, double v, const juce::String& typed,
                                     juce::String& error)
    {
        const auto& r = p.getNormalisableRange();
        // Range comes before grid, so a number that fails both is reported as out of range. The
        // slack lets through a typed limit that differs slightly from its float form.
        if (v < r.start - 1e-6 || v > r.end + 1e-6)
        {
            error = outOfRange (p, typed);
            return std::nullopt;
        }
        if (!onGrid (r, v))
        {
            error = notHeld (p, typed, v);
            return std::nullopt;
        }
        // Moves v by no more than the slack allowed above, so this is not a rounding the user
        // would notice.
        return r.snapToLegalValue ((float) v);
    }

    // A text as the parameter shows it, read by the parameter's own conversion and accepted
    // only when showing the value gives the same text back (letter case and blanks aside).
    std::optional<float> fromText (const juce::RangedAudioParameter& p, const juce::String& typed, juce::String& error)
    {
        // The conversion may clamp, round or misread what was typed, so its result is only a
        // candidate until its display has been compared with the text.
        const float value = p.convertFrom0to1 (p.getValueForText (typed));
        const auto display = shown (p, value);
        const auto a = tokens (typed), b = tokens (display);
        if (sameShape (a, b))
        {
            if (sameNumbers (a, b))
                return value;
            // The same kind of text with another number: beyond an end of the range, or
            // between two values the parameter holds.
            const auto& r = p.getNormalisableRange();
            // A clamped text lands on an end of the range, but so can one that was merely rounded
            // to it, so being at an end does not yet prove the text was out of range.
            const bool atEnd = value <= r.start || value >= r.end;
            if (atEnd)
            {
                // A value just inside the end, whose display shows which way the shown numbers run
                // there.
                const float inner =
                    value <= r.start ? r.start + std::max (r.interval, 1e-3f) : r.end - std::max (r.interval, 1e-3f);
                const auto c = tokens (shown (p, inner));
                if (sameShape (b, c))
                {
                    const double t = firstNumber (a), atEdge = firstNumber (b), in = firstNumber (c);
                    // True when the typed number lies beyond the end, whichever way the display
                    // runs. If the end shows 100 and the inner value 99, typing 120 gives 1 * 20
                    // and is out of range; 99.5 gives 1 * -0.5 and goes on to notHeld.
                    if ((atEdge - in) * (t - atEdge) > 0.0)
                    {
                        error = outOfRange (p, typed);
                        return std::nullopt;
                    }
                }
            }
            // Where the typed number falls in the parameter's own units: the displayed value's
            // neighbourhood, found by the displayed number's slope.
            const float step = r.interval > 0.0f ? r.interval : 1.0f;
            // Steps down when a step up would leave the range; the slope is the same ratio either
            // way.
            const float other = value + step <= r.end ? value + step : value - step;
            const auto d = tokens (shown (p, other));
            double intended = value;
            if (sameShape (b, d))
            {
                // Displayed units per parameter unit. With value 100 shown as 100 and 99 as 99 the
                // slope is 1, so typing 99.5 gives 100 - 0.5 / 1 = 99.5, and notHeld offers 99 and
                // 100.
                const double slope = (firstNumber (d) - firstNumber (b)) / (double) (other - value);
                if (slope != 0.0)
                    intended = value + (firstNumber (a) - firstNumber (b)) / slope;
            }
            error = notHeld (p, typed, intended);
            return std::nullopt;
        }
        // Another spelling the parameter reads (a flat for a sharp): the same numbers, and a
        // value that is not merely the text's leading number.
        if (sameKinds (a, b) && sameNumbers (a, b)
            && p.getValueForText (typed) != p.convertTo0to1 (typed.getFloatValue()))
            return value;
        // Also reached by a text such as "5 apples" where the parameter just reads the leading 5:
        // kinds and numbers match a display of "5 dB", but the value is that of the bare number,
        // so the wrong word is refused.
        const auto& r = p.getNormalisableRange();
        error = "\"" + typed + "\" is not a value of " + p.getParameterID() + ": give a number from " + rangeText (p)
                + " or a text as the plug-in shows it, from " + shown (p, r.start) + " to " + shown (p, r.end)
                + " (default " + shown (p, p.convertFrom0to1 (p.getDefaultValue())) + ")";
        return std::nullopt;
    }
} // namespace

std::optional<Setting> parseSetting (const juce::String& text, const juce::AudioProcessorValueTreeState& apvts,
                                     juce::String& error)
{
    // `error` is written only on failure, and each refusal below returns nothing.
    if (!text.contains ("="))
    {
        error = "--set needs ID=VALUE, got \"" + text + "\"";
        return std::nullopt;
    }
    // Split at the first "=", so a value may contain further ones.
    const auto id = text.upToFirstOccurrenceOf ("=", false, false).trim();
    const auto typed = text.fromFirstOccurrenceOf ("=", false, false).trim();
    auto* param = apvts.getParameter (id);
    if (param == nullptr)
    {
        error = "unknown parameter \"" + id + "\" (see --list-params)";
        return std::nullopt;
    }
    if (typed.isEmpty())
    {
        error = "--set " + id + "= needs a value";
        return std::nullopt;
    }

    // Choices and switches are ranged parameters too, so they are singled out before the general
    // number and text handling.
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (param))
    {
        for (int i = 0; i < choice->choices.size(); ++i)
            if (choice->choices[i].equalsIgnoreCase (typed))
                return Setting{ id, (float) i };
        // Tried after the names, so a choice whose name is itself a number wins over the index.
        // The index counts from 0 and must be whole: "1.0" selects the second choice, "1.5" none.
        if (const auto v = strictNumber (typed); v && *v == std::floor (*v) && *v >= 0 && *v < choice->choices.size())
            return Setting{ id, (float) *v };
        error = "\"" + typed + "\" is not one of " + id + "'s choices: " + choice->choices.joinIntoString (", ")
                + " (or their index, 0 to " + juce::String (choice->choices.size() - 1) + ")";
        return std::nullopt;
    }
    if (dynamic_cast<juce::AudioParameterBool*> (param) != nullptr)
    {
        if (const auto word = switchWord (typed))
            return Setting{ id, *word ? 1.0f : 0.0f };
        if (const auto v = strictNumber (typed); v && (*v == 0.0 || *v == 1.0))
            return Setting{ id, (float) *v };
        error = "\"" + typed + "\" is not a value of the switch " + id + ": give on or off (1 or 0)";
        return std::nullopt;
    }

    // A bare number is always in the parameter's own units, even if the display uses others; a
    // displayed value has to carry its text to be read as one.
    std::optional<float> value;
    if (const auto v = strictNumber (typed))
        value = fromNumber (*param, *v, typed, error);
    else
        value = fromText (*param, typed, error);
    if (!value)
        return std::nullopt;
    return Setting{ id, *value };
}

// Collects all rows before printing, because the column widths depend on the longest entry of
// each.
juce::String parameterTable (const juce::AudioProcessorValueTreeState& apvts)
{
    struct Row
    {
        juce::String id, name, values, texts, defaults;
    };
    // The headings are an ordinary first row, so they count towards the widths.
    std::vector<Row> rows{ { "ID", "NAME", "VALUES (--set ID=NUMBER)", "AS SHOWN (--set ID=TEXT)", "DEFAULT" } };
    for (const auto& id : pids::allIds())
    {
        // Used without a null check: each id in pids::allIds() must belong to a parameter of this
        // state.
        auto* p = apvts.getParameter (id);
        const auto& r = p->getNormalisableRange();
        Row row;
        row.id = id;
        row.name = p->getName (64);
        const float def = p->convertFrom0to1 (p->getDefaultValue());
        row.defaults = number (def) + " (" + shown (*p, def) + ")";
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (p))
        {
            row.values = "0 to " + juce::String (choice->choices.size() - 1) + " (index)";
            row.texts = choice->choices.joinIntoString (" | ");
        }
        else if (dynamic_cast<juce::AudioParameterBool*> (p) != nullptr)
        {
            row.values = "0 or 1";
            row.texts = shown (*p, 0.0f) + " | " + shown (*p, 1.0f);
        }
        else
        {
            row.values = rangeText (*p) + ", step " + number (r.interval > 0.0f ? r.interval : 1.0f);
            row.texts = shown (*p, r.start) + " to " + shown (*p, r.end);
        }
        rows.push_back (row);
    }
    // The texts last: the choice lists are long.
    int w[4] = {};
    for (const auto& row : rows)
    {
        // Only four widths are kept; the texts end the line and need no padding. The + 2 below
        // leaves two blanks between columns.
        w[0] = std::max (w[0], row.id.length());
        w[1] = std::max (w[1], row.name.length());
        w[2] = std::max (w[2], row.values.length());
        w[3] = std::max (w[3], row.defaults.length());
    }
    juce::String out;
    for (const auto& row : rows)
        out << row.id.paddedRight (' ', w[0] + 2) << row.name.paddedRight (' ', w[1] + 2)
            << row.values.paddedRight (' ', w[2] + 2) << row.defaults.paddedRight (' ', w[3] + 2) << row.texts << "\n";
    return out;
}
} // namespace paxrender
