// The user preset reader with arbitrary file contents (any encoding, any XML), then loading the
// entry it gives: whatever a file holds, the parameters end up finite and within their ranges.

#include "ParameterHost.h"
#include "presets/PresetFile.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

// Found by name by the sanitizer runtime; halting on the first report ties the error to the input
// being run.
extern "C" const char* __ubsan_default_options() { return "halt_on_error=1:print_stacktrace=1"; }

namespace
{
struct Rig
{
    // Declared first, so JUCE is up before the other members are built and goes down after they
    // are destroyed.
    juce::ScopedJuceInitialiser_GUI juce;
    // The process ID in the name keeps fuzzers running side by side out of each other's folder.
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("pax-fuzz-presets-" + juce::String ((int) getpid()));
    paxtest::ParameterHost host;
    std::unique_ptr<brovik::PaxPresets> presets;

    Rig()
    {
        folder.createDirectory();
        presets = std::make_unique<brovik::PaxPresets> (host.apvts, folder);
    }

    ~Rig()
    {
        // The presets go before the folder they were given is deleted, and before the host whose
        // parameters they were built on.
        presets.reset();
        folder.deleteRecursively();
    }
};

Rig* rig = nullptr;

[[noreturn]] void fail (const char* what)
{
    std::fprintf (stderr, "preset fuzz: %s\n", what);
    std::abort();
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    rig = new Rig();
    std::atexit (
        []
        {
            delete rig;
            rig = nullptr;
        });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Each input overwrites the same file name, so the folder holds at most one user preset from
    // this harness and the last list entry tells whether it was accepted.
    const auto file = rig->folder.getChildFile ("Fuzzed.bppreset");
    if (!file.replaceWithData (data, size))
        fail ("could not write the input file");

    const auto entry = brovik::presetfile::read (file);
    if (entry)
    {
        if (entry->factory || entry->category != "USER" || entry->file != file)
            fail ("a read entry is not a user entry of its file");
        for (const auto& [id, value] : entry->values)
            if (!brovik::PaxPresets::parameterIds().contains (id) || !std::isfinite (value))
                fail ("a read entry holds an unknown ID or a value that is not finite");
    }

    // The same file through the list: rescanned, then loaded.
    rig->presets->rescanUser();
    const int count = rig->presets->count();
    // Relies on user entries being listed after the factory ones. If the reader accepted the file,
    // the last entry must be a user one; if it refused, the last must be a factory one. Equal
    // flags therefore mean that list and reader disagree.
    if (rig->presets->entry (count - 1).factory == entry.has_value())
        fail ("the rescan disagrees with the reader");
    if (entry)
    {
        rig->presets->load (count - 1);
        for (const auto& id : pids::allIds())
        {
            auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (rig->host.apvts.getParameter (id));
            const float v = rig->host.apvts.getRawParameterValue (id)->load();
            const auto& range = parameter->getNormalisableRange();
            if (!std::isfinite (v) || v < range.start || v > range.end)
                fail ("a loaded preset set a parameter outside its range");
        }
        // Loads the first entry so that the next input does not start from this file's values. A
        // refused file loaded nothing, so it needs no such step.
        rig->presets->load (0);
    }
    return 0;
}
