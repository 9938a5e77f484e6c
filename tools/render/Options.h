#pragma once
// The command line of pax-render, as one table of options: each row names the option, its
// value, its help (with default and limits) and how it is stored. --help is printed from the
// same table, so a new option is one new row (and a field in Options). Values that need the
// plug-in (parameter settings, presets) are kept as text here and checked later.

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

namespace paxrender
{
struct Options
{
    enum class Action
    {
        render,
        melody, // the notes of IN, no render (MelodyCommand.h)
        listParams,
        listPresets,
        help,
        version
    };
    Action action = Action::render;

    juce::StringArray inputs; // IN (or IN... with --out-dir)
    juce::String output;      // OUT of a single render
    juce::String outDir;      // set: a batch
    int jobs = 0;             // renders at once; 0 = one per core

    juce::StringArray settings; // --set texts, in order
    juce::String preset;
    juce::String midiFile;
    double bpm = 120.0;
    bool bpmGiven = false;

    juce::String melodyMidi, melodyCsv; // --melody, --melody-csv
    bool detectKey = false;

    int channels = 0; // 0: as the input and the settings make it
    int block = 512;
    bool keepLatency = false;
    bool strict = false;
    bool quiet = false;

    juce::StringArray given; // the options on the command line, by their long names
};

struct OptionRow
{
    const char* name;      // "--set"
    const char* alias;     // "-j", or nullptr
    const char* valueName; // "ID=VALUE", or nullptr for a switch
    const char* section;   // the --help heading it is listed under
    const char* help;      // one paragraph; --help wraps it
    // Stores the value; returns an error sentence, or an empty string.
    std::function<juce::String (Options&, const juce::String& value)> apply;
};

const std::vector<OptionRow>& optionTable();

struct ParsedCommandLine
{
    Options options;
    juce::String error; // a bad command line: exit status 2
};

// Parses the arguments (without the program name).
ParsedCommandLine parseCommandLine (const juce::StringArray& args);

juce::String helpText (int coresForJobs);
juce::String shortUsage(); // for a bad command line: the usage lines and a pointer to --help
juce::String versionText();
} // namespace paxrender
