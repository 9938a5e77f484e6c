/*
 * Defines the command line in one table and uses it both to parse arguments and to print the help.
 * Each row carries its names, value placeholder, section, help text and a function that stores the
 * value in Options, returning an error text or an empty string. parseCommandLine matches arguments
 * to rows and applies them in order, then decides from the collected options which mode was asked
 * for and how many file names that mode takes. It stops at the first error, leaving the options
 * partly filled, so the error has to be looked at before they are used.
 */
#include "Options.h"

#include <cmath>
#include <cstdlib>
#include <optional>

namespace paxrender
{
namespace
{
    // Accepts surrounding spaces but no other extra text: " 120 " gives 120, while "12x" gives
    // nothing.
    std::optional<double> number (const juce::String& text)
    {
        const auto s = text.trim().toStdString();
        if (s.empty())
            return std::nullopt;
        // `end` points into `s`, which is why the converted text is kept in a local variable.
        char* end = nullptr;
        const double v = std::strtod (s.c_str(), &end);
        if (*end != '\0' || !std::isfinite (v))
            return std::nullopt;
        return v;
    }

    // Stores a whole number from lo to hi, or says what was expected.
    std::function<juce::String (Options&, const juce::String&)> wholeNumber (const char* option, int lo, int hi,
                                                                             int Options::*field)
    {
        // The lambda copies the `option` pointer and not its characters, so callers must pass a
        // string that outlives the table, such as a literal.
        return [=] (Options& o, const juce::String& text) -> juce::String
        {
            const auto v = number (text);
            // Comparing with floor lets "4.0" through and stops "2.5". The range is tested while
            // the value is still a double, so the cast below cannot overflow.
            if (!v || *v != std::floor (*v) || *v < lo || *v > hi)
                return juce::String (option) + " needs a whole number from " + juce::String (lo) + " to "
                       + juce::String (hi) + ", got \"" + text + "\"";
            o.*field = (int) *v;
            return {};
        };
    }

    // For rows without a value placeholder. The parser refuses a value for those, so the second
    // argument is empty and ignored.
    std::function<juce::String (Options&, const juce::String&)> flag (bool Options::*field)
    {
        return [=] (Options& o, const juce::String&) -> juce::String
        {
            o.*field = true;
            return {};
        };
    }

    // Stores the value unchecked; giving the option again replaces the earlier one.
    std::function<juce::String (Options&, const juce::String&)> text (juce::String Options::*field)
    {
        return [=] (Options& o, const juce::String& value) -> juce::String
        {
            o.*field = value;
            return {};
        };
    }

    // The last one given wins: --help --version ends up as the version action.
    std::function<juce::String (Options&, const juce::String&)> action (Options::Action a)
    {
        return [=] (Options& o, const juce::String&) -> juce::String
        {
            o.action = a;
            return {};
        };
    }
    // Words of `text` in lines of at most `width` characters.
    juce::StringArray wrap (const juce::String& text, int width)
    {
        // Width counts the joining space. At 54, a line of 50 takes a word of 3 and becomes
        // exactly 54, while a word of 4 starts the next line. A word longer than the width stays
        // whole on its own line.
        juce::StringArray lines;
        juce::String line;
        for (const auto& word : juce::StringArray::fromTokens (text, " \n", ""))
        {
            if (line.isNotEmpty() && line.length() + 1 + word.length() > width)
            {
                lines.add (line);
                line = {};
            }
            line << (line.isEmpty() ? "" : " ") << word;
        }
        // The last line is still being collected when the words run out.
        if (line.isNotEmpty())
            lines.add (line);
        return lines;
    }
} // namespace

// A null second field means no short form, and a null third field means the option takes no value.
// The order of rows is the order in the help, and a row added here is picked up by both the parser
// and the help.
const std::vector<OptionRow>& optionTable()
{
    // Built on the first call and kept, so pointers to rows stay valid while parsing.
    static const std::vector<OptionRow> table{
        { "--set", nullptr, "ID=VALUE", "Settings",
          "set one parameter; repeat for more, applied in order after --preset. "
          "VALUE is a number in the parameter's own units or a text as the plug-in "
          "shows it: pitch=-5, fine=+20ct, glide=45ms, tone=\"DARK 30\", output=-3dB, "
          "robotNote=C3, retune=HARD, mode=QUANTIZE, double=on. A value the parameter "
          "cannot hold is an error, not rounded. Ranges: --list-params",
          [] (Options& o, const juce::String& v)
          {
              // Collected as typed and in order, repeats included; the ID and value are not
              // examined at this stage.
              o.settings.add (v);
              return juce::String();
          } },
        { "--preset", nullptr, "NAME|N", "Settings",
          "start from a preset: its name in any letter case, or the index "
          "--list-presets prints (default: Init, every parameter at its default)",
          text (&Options::preset) },
        { "--midi", nullptr, "FILE.mid", "Settings",
          "play the notes of a standard MIDI file at their times; they are sung in "
          "MIDI mode (--set mode=MIDI), other modes ignore them (with a note)",
          text (&Options::midiFile) },
        { "--bpm", nullptr, "X", "Settings",
          "tempo of a --midi file that has none of its own (such a file is otherwise "
          "read at 120), also reported by the play head, and of the --melody file; 20 to 400 "
          "(default 120). The sound itself does not depend on the tempo",
          [] (Options& o, const juce::String& v) -> juce::String
          {
              const auto x = number (v);
              if (!x || *x < 20.0 || *x > 400.0)
                  return "--bpm needs a tempo from 20 to 400, got \"" + v + "\"";
              o.bpm = *x;
              // Tells a typed --bpm 120 from the default of the same value.
              o.bpmGiven = true;
              return {};
          } },
        { "--channels", nullptr, "1|2", "Output",
          "channels of the output (default: 2 for a stereo input or with DOUBLE on, "
          "which makes a stereo signal of a mono voice; otherwise 1). 1 from a stereo "
          "input is the mean of the two rendered channels",
          wholeNumber ("--channels", 1, 2, &Options::channels) },
        { "--keep-latency", nullptr, nullptr, "Output",
          "keep the plug-in's delay as a host would hear it (default: removed, so "
          "output sample i lines up with input sample i; the length is the input's)",
          flag (&Options::keepLatency) },
        { "--block", nullptr, "N", "Output", "host block size in samples, 1 to 65536 (default 512)",
          wholeNumber ("--block", 1, 65536, &Options::block) },
        { "--strict", nullptr, nullptr, "Output",
          "a truncated input (shorter than its header says) is an error: exit 1 and "
          "no output (default: render what is there, exit 0, say so on stderr)",
          flag (&Options::strict) },
        { "--out-dir", nullptr, "DIR", "Batch",
          "render every IN into DIR (created if missing), each as NAME.wav after its "
          "input; an IN that is a folder gives all its WAV, AIFF and FLAC files, in "
          "its sub-folders too, into the same sub-folders of DIR",
          [] (Options& o, const juce::String& v) -> juce::String
          {
              // parseCommandLine recognises batch mode by a non-empty outDir, so an empty value
              // would otherwise pass for no --out-dir at all.
              if (v.isEmpty())
                  return "--out-dir needs a folder";
              o.outDir = v;
              return {};
          } },
        { "--jobs", "-j", "N", "Batch", "renders at once, 1 to 256 (default: one per core, here %CORES%)",
          wholeNumber ("--jobs", 1, 256, &Options::jobs) },
        { "--melody", nullptr, "OUT.mid", "Melody",
          "write the notes sung in IN as a standard MIDI file (type 0, 480 ticks per quarter note) at "
          "--bpm in 4/4 from the file's start; IN is not rendered, and takes no OUT",
          text (&Options::melodyMidi) },
        { "--melody-csv", nullptr, "OUT.csv", "Melody",
          "write the notes sung in IN as text, one line per note: start and end in seconds, MIDI note, "
          "cents from it, velocity",
          text (&Options::melodyCsv) },
        { "--detect-key", nullptr, nullptr, "Melody",
          "print the key, the scale and the confidence of the notes sung in IN, tab-separated "
          "(exit 3 when there are too few notes to tell)",
          flag (&Options::detectKey) },
        { "--quiet", "-q", nullptr, "Messages", "no progress and no summary; errors and warnings still go to stderr",
          flag (&Options::quiet) },
        { "--list-params", nullptr, nullptr, "Information",
          "every parameter: ID, name, values and default in the units --set takes, "
          "and the texts the plug-in shows",
          action (Options::Action::listParams) },
        { "--list-presets", nullptr, nullptr, "Information", "every preset: index, category, name",
          action (Options::Action::listPresets) },
        { "--help", "-h", nullptr, "Information", "this help", action (Options::Action::help) },
        { "--version", nullptr, nullptr, "Information", "the version", action (Options::Action::version) },
    };
    return table;
}

// Options and file names may be mixed in any order, since names are gathered in `positional` and
// counted after the loop.
ParsedCommandLine parseCommandLine (const juce::StringArray& args)
{
    ParsedCommandLine r;
    auto& o = r.options;
    juce::StringArray positional;
    bool optionsEnded = false;
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];
        // A single dash counts as a file name, and so does anything after "--", which lets a name
        // begin with a dash.
        if (optionsEnded || !a.startsWithChar ('-') || a == "-")
        {
            positional.add (a);
            continue;
        }
        if (a == "--")
        {
            optionsEnded = true;
            continue;
        }
        // --name=value is the same as --name value.
        const auto name = a.startsWith ("--") && a.containsChar ('=') ? a.upToFirstOccurrenceOf ("=", false, false) : a;
        const OptionRow* found = nullptr;
        // The whole name must match, so abbreviations are refused and --melody is not confused
        // with --melody-csv.
        for (const auto& s : optionTable())
            if (name == s.name || (s.alias != nullptr && name == s.alias))
                found = &s;
        juce::String attached; // -j4
        // Tried when no exact match was found, and just for short forms that take a value: -j4 is
        // accepted, -qh is unknown.
        if (found == nullptr && !a.startsWith ("--") && a.length() > 2)
            for (const auto& s : optionTable())
                if (s.alias != nullptr && s.valueName != nullptr && a.startsWith (s.alias))
                {
                    found = &s;
                    // Skips two characters, so a short form that takes a value has to be a dash
                    // and one letter.
                    attached = a.substring (2);
                }
        if (found == nullptr)
        {
            r.error = "unknown option " + name;
            return r;
        }
        juce::String value;
        // The value comes from the first source that applies: text attached to the short form,
        // text after "=", then the next argument. The split is at the first "=", so --set=pitch=5
        // gives pitch=5. The next argument is taken even if it starts with a dash, as in --set -x.
        if (found->valueName != nullptr)
        {
            if (attached.isNotEmpty())
                value = attached;
            else if (name != a)
                value = a.fromFirstOccurrenceOf ("=", false, false);
            else if (i + 1 < args.size())
                value = args[++i];
            else
            {
                r.error = juce::String (found->name) + " needs " + found->valueName;
                return r;
            }
        }
        else if (name != a)
        {
            r.error = juce::String (found->name) + " takes no value";
            return r;
        }
        // Applied at once, so of two uses of a single-valued option the later one stands.
        if (const auto error = found->apply (o, value); error.isNotEmpty())
        {
            r.error = error;
            return r;
        }
        // Recorded under the long name even when the short form was typed: -q becomes --quiet,
        // which the melody check below compares with.
        o.given.addIfNotAlreadyThere (found->name);
    }

    // Tested after the loop, so option order does not matter. An information option such as --help
    // has already changed the action and takes precedence over the melody options.
    if (o.action == Options::Action::render && (o.melodyMidi.isNotEmpty() || o.melodyCsv.isNotEmpty() || o.detectKey))
    {
        // The melody commands read IN and write no audio: only the tempo and quiet go with them.
        o.action = Options::Action::melody;
        // Refuses any other option instead of ignoring it: --melody out.mid --block 64 is an
        // error.
        for (const auto& name : o.given)
            if (!juce::StringArray{ "--melody", "--melody-csv", "--detect-key", "--bpm", "--quiet" }.contains (name))
            {
                r.error = name + " does not go with the melody options";
                return r;
            }
        if (positional.size() != 1)
            r.error = "the melody options take one input file and no output audio";
        o.inputs = positional;
        return r;
    }
    // The information actions need no files, so file names given with them are ignored.
    if (o.action != Options::Action::render)
        return r;
    // Comes before the two-name check because a batch takes one or more inputs and has no OUT;
    // here two names are two inputs.
    if (o.outDir.isNotEmpty())
    {
        if (positional.isEmpty())
            r.error = "--out-dir needs at least one input (a file or a folder)";
        o.inputs = positional;
        return r;
    }
    // The two messages differ because three or more names suggest a batch, which needs --out-dir.
    if (positional.size() != 2)
    {
        r.error = positional.size() < 2
                      ? "expected an input and an output file"
                      : "expected one input and one output file (for many inputs, give --out-dir DIR)";
        return r;
    }
    o.inputs.add (positional[0]);
    o.output = positional[1];
    return r;
}

// The three IN forms are repeated in helpText, so a change to one belongs in the other as well.
juce::String shortUsage()
{
    return "usage: pax-render IN OUT [options]\n"
           "       pax-render IN... --out-dir DIR [-j N] [options]\n"
           "       pax-render IN --melody OUT.mid | --melody-csv OUT.csv | --detect-key\n"
           "Try 'pax-render --help' for every option.\n";
}

// PAX_VERSION must expand to a string literal, because it is joined to its neighbours at compile
// time.
juce::String versionText() { return "pax-render " PAX_VERSION " (Brovik Pax Free)\n"; }

// The core count is passed in and replaces %CORES% in the help of --jobs.
juce::String helpText (int coresForJobs)
{
    juce::String out;
    out << "pax-render " PAX_VERSION " - renders audio files through the Brovik Pax Free plug-in,\n"
        << "block by block, exactly as a host plays it.\n\n"
        << "usage: pax-render IN OUT [options]\n"
        << "       pax-render IN... --out-dir DIR [-j N] [options]\n"
        << "       pax-render IN --melody OUT.mid | --melody-csv OUT.csv | --detect-key\n"
        << "       pax-render --list-params | --list-presets | --help | --version\n\n"
        << "IN is a WAV, AIFF or FLAC file, mono or stereo, 8 to 768 kHz. OUT is a 24-bit\n"
        << "WAV at the input's rate. It is written to a temporary file beside OUT and\n"
        << "moved over OUT when complete; an OUT that is a folder, a device, a FIFO or the\n"
        << "input itself (by any path or link) is refused. A link is written through to\n"
        << "the file it points at. Ctrl-C leaves no partial file.\n";

    // Sections appear in the order of their first row. Each one gathers its rows from the whole
    // table, so rows of a section need not be adjacent.
    juce::StringArray sections;
    for (const auto& s : optionTable())
        sections.addIfNotAlreadyThere (s.section);
    for (const auto& section : sections)
    {
        out << "\n" << section << ":\n";
        for (const auto& s : optionTable())
        {
            if (section != s.section)
                continue;
            juce::String head = "  ";
            // Four spaces stand in for a short form such as "-j, ", so the long names line up.
            head << (s.alias != nullptr ? juce::String (s.alias) + ", " : juce::String ("    ")) << s.name;
            if (s.valueName != nullptr)
                head << " " << s.valueName;
            // Help text starts at this column and is wrapped to the remaining 54 of 80.
            const int column = 26;
            const auto lines =
                wrap (juce::String (s.help).replace ("%CORES%", juce::String (coresForJobs)), 80 - column);
            for (int i = 0; i < lines.size(); ++i)
            {
                auto left = i == 0 ? head : juce::String();
                // A head of 25 characters or more gets its own line, leaving shorter ones at least
                // two spaces before the text. "--melody-csv OUT.csv" with its indent is 26 long
                // and moves up; "--preset NAME|N" is 21 and shares the line.
                if (i == 0 && left.length() >= column - 1)
                {
                    out << left << "\n";
                    left = {};
                }
                // Later lines have an empty left part, which the padding turns into the indent.
                out << left.paddedRight (' ', column) << lines[i] << "\n";
            }
        }
    }
    // These numbers describe what the commands return, runMelody's 1 and 3 among them, so a
    // changed status has to be changed here too.
    out << "\nExit status: 0 rendered; 1 a file could not be read, rendered or written (in a\n"
        << "batch: any file; with --strict: a truncated input); 2 a bad command line, or an\n"
        << "output that must not be replaced (nothing written); 3 --detect-key found too few\n"
        << "notes; 130 / 143 stopped by SIGINT / SIGTERM (no partial file left).\n"
        << "\nExamples:\n"
        << "  pax-render vocal.wav vocal-up.wav --set pitch=5\n"
        << "  pax-render take.flac tuned.wav --set mode=QUANTIZE --set key=A \\\n"
        << "      --set scale=MINOR --set retune=HARD\n"
        << "  pax-render stems/ --out-dir rendered/ -j 8 --preset \"octave up\"\n";
    return out;
}
} // namespace paxrender
