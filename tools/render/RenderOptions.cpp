#include "RenderOptions.h"

#include "plugin/Parameters.h"

#include <cmath>

namespace paxrender
{
namespace
{
    // A number that uses the whole text, nothing before or after it.
    std::optional<double> strictNumber (const juce::String& text)
    {
        const auto t = text.trim();
        if (t.isEmpty())
            return std::nullopt;
        const auto utf8 = t.toStdString();
        char* end = nullptr;
        const double v = std::strtod (utf8.c_str(), &end);
        if (end == utf8.c_str() || *end != '\0' || ! std::isfinite (v))
            return std::nullopt;
        return v;
    }
} // namespace

juce::String usage()
{
    return "usage: pax-render IN OUT [--set ID=VALUE]... [--preset NAME] [--midi FILE.mid] [--block N]\n"
           "                  [--bpm X] [--keep-latency] [--quiet]\n"
           "       pax-render --list-params | --list-presets\n";
}

std::optional<Setting> parseSetting (const juce::String& text, const juce::AudioProcessorValueTreeState& apvts,
                                     juce::String& error)
{
    if (! text.contains ("="))
    {
        error = "--set needs ID=VALUE, got \"" + text + "\"";
        return std::nullopt;
    }
    const auto id = text.upToFirstOccurrenceOf ("=", false, false).trim();
    const auto valueText = text.fromFirstOccurrenceOf ("=", false, false).trim();
    auto* param = apvts.getParameter (id);
    if (param == nullptr)
    {
        error = "unknown parameter \"" + id + "\" (see --list-params)";
        return std::nullopt;
    }

    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (param))
    {
        const int index = choice->choices.indexOf (valueText, true);
        if (index >= 0)
            return Setting { id, (float) index };
        error = "\"" + valueText + "\" is not one of " + id + "'s choices: " + choice->choices.joinIntoString (", ");
        return std::nullopt;
    }

    std::optional<double> v = strictNumber (valueText);
    if (! v.has_value() && dynamic_cast<juce::AudioParameterBool*> (param) != nullptr)
    {
        const auto word = valueText.toLowerCase();
        if (word == "on" || word == "true" || word == "yes")
            v = 1.0;
        else if (word == "off" || word == "false" || word == "no")
            v = 0.0;
    }
    if (! v.has_value())
    {
        error = "\"" + valueText + "\" is not a number for " + id;
        return std::nullopt;
    }

    const auto& range = param->getNormalisableRange();
    if (*v < range.start - 1e-6 || *v > range.end + 1e-6)
    {
        error = id + " must lie within " + juce::String (range.start) + " ... " + juce::String (range.end);
        return std::nullopt;
    }
    return Setting { id, (float) *v };
}

ParseResult parse (const juce::StringArray& args, const juce::AudioProcessorValueTreeState& apvts)
{
    Options o;
    juce::StringArray positional;
    auto fail = [] (const juce::String& message)
    {
        ParseResult r;
        r.error = message;
        r.exitCode = 2;
        return r;
    };

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];
        auto next = [&] () -> std::optional<juce::String>
        {
            if (i + 1 >= args.size())
                return std::nullopt;
            return args[++i];
        };

        if (a == "--set")
        {
            const auto text = next();
            if (! text)
                return fail ("--set needs ID=VALUE");
            juce::String error;
            const auto setting = parseSetting (*text, apvts, error);
            if (! setting)
                return fail (error);
            o.settings.add (*setting);
        }
        else if (a == "--preset")
        {
            const auto name = next();
            if (! name)
                return fail ("--preset needs a name");
            o.preset = *name;
        }
        else if (a == "--midi")
        {
            const auto path = next();
            if (! path)
                return fail ("--midi needs a file");
            o.midiFile = juce::File::getCurrentWorkingDirectory().getChildFile (*path);
        }
        else if (a == "--block")
        {
            const auto text = next();
            const auto v = text ? strictNumber (*text) : std::nullopt;
            if (! v || *v < 1 || *v > 65536 || std::floor (*v) != *v)
                return fail ("--block needs a whole number from 1 to 65536");
            o.block = (int) *v;
        }
        else if (a == "--bpm")
        {
            const auto text = next();
            const auto v = text ? strictNumber (*text) : std::nullopt;
            if (! v || *v < 20.0 || *v > 400.0)
                return fail ("--bpm needs a tempo from 20 to 400");
            o.bpm = *v;
        }
        else if (a == "--keep-latency")
            o.keepLatency = true;
        else if (a == "--list-params")
            o.listParams = true;
        else if (a == "--list-presets")
            o.listPresets = true;
        else if (a == "--quiet")
            o.quiet = true;
        else if (a.startsWith ("--"))
            return fail ("unknown option " + a);
        else
            positional.add (a);
    }

    if (o.listParams || o.listPresets)
        return { o, {}, 0 };
    if (positional.size() != 2)
        return fail ("expected an input and an output file");

    o.input = juce::File::getCurrentWorkingDirectory().getChildFile (positional[0]);
    o.output = juce::File::getCurrentWorkingDirectory().getChildFile (positional[1]);
    return { o, {}, 0 };
}
} // namespace paxrender
