// pax-render: renders audio files through the real plug-in processor, block by block, exactly
// as a host would, with a play head that reports a playing transport. One file (IN OUT) or a
// batch (IN... --out-dir DIR) rendered side by side on every core.

#include "Batch.h"
#include "Cancel.h"
#include "MelodyCommand.h"
#include "Options.h"
#include "OutputFile.h"
#include "ParameterText.h"
#include "Runner.h"
#include "Settings.h"

#include "plugin/Processor.h"

#include <csignal>
#include <iostream>

namespace
{
int badCommandLine (const juce::String& message)
{
    std::cerr << "pax-render: " << message << "\n" << paxrender::shortUsage();
    return 2;
}
} // namespace

int main (int argc, char** argv)
{
    using namespace paxrender;
    captureUmask();
    installSignalHandlers();

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));
    const auto parsed = parseCommandLine (args);
    if (parsed.error.isNotEmpty())
        return badCommandLine (parsed.error);
    const auto& o = parsed.options;
    if (o.action == Options::Action::help)
    {
        std::cout << helpText (availableCores());
        return 0;
    }
    if (o.action == Options::Action::version)
    {
        std::cout << versionText();
        return 0;
    }

    juce::ScopedJuceInitialiser_GUI juceInit;
    if (o.action == Options::Action::melody)
    {
        MelodyOptions melody;
        melody.input = o.inputs[0];
        melody.midiOut = o.melodyMidi;
        melody.csvOut = o.melodyCsv;
        melody.detectKey = o.detectKey;
        melody.bpm = o.bpm;
        melody.quiet = o.quiet;
        return runMelody (melody);
    }
    // Parameters, presets and their texts come from a processor of the plug-in itself.
    auto reference = std::make_unique<brovik::BrovikPaxProcessor>();
    if (o.action == Options::Action::listParams)
    {
        std::cout << parameterTable (reference->apvts);
        return 0;
    }
    if (o.action == Options::Action::listPresets)
    {
        for (const auto& item : reference->presets.list())
            std::cout << item.index << "\t" << item.category << "\t" << item.name << "\n";
        return 0;
    }

    RenderSettings settings;
    juce::String error;
    juce::StringArray notes;
    int exitCode = 2;
    if (!resolveSettings (o, *reference, settings, error, exitCode, notes))
    {
        if (exitCode == 2)
            return badCommandLine (error);
        std::cerr << "pax-render: " << error << "\n";
        return exitCode;
    }
    reference.reset();

    std::vector<Work> works;
    const bool batch = o.outDir.isNotEmpty();
    if (batch)
    {
        if (!planBatch (o.inputs, o.outDir, works, error, notes))
            return badCommandLine (error);
    }
    else
    {
        if (juce::File::getCurrentWorkingDirectory().getChildFile (o.inputs[0]).isDirectory())
            return badCommandLine (o.inputs[0] + " is a folder; to render the files in it, give --out-dir DIR");
        works.push_back ({ o.inputs[0], o.output });
    }
    for (const auto& note : notes)
        std::cerr << "pax-render: " << note << "\n";

    RunOptions run;
    run.jobs = batch ? (o.jobs > 0 ? o.jobs : availableCores()) : 1;
    run.quiet = o.quiet;
    run.batch = batch;
    const auto summary = runRenders (works, settings, run);

    if (summary.signal != 0)
    {
        std::cerr << "pax-render: stopped ("
                  << (summary.signal == SIGINT    ? "SIGINT"
                      : summary.signal == SIGTERM ? "SIGTERM"
                                                  : "signal")
                  << "); no partial file is left\n";
        return 128 + summary.signal;
    }
    if (!batch && summary.refused > 0)
        return 2;
    return summary.failed + summary.refused > 0 ? 1 : 0;
}
