// pax-host-presets: writes the factory presets where hosts look for them.
//
//   pax-host-presets --lv2 BUNDLE     presets.ttl into the LV2 bundle, its presets added to the
//                                     bundle's manifest.ttl (the build runs this after JUCE's
//                                     LV2 helper has written the manifest)
//   pax-host-presets --vst3 FOLDER    "FOLDER/CATEGORY - NAME.vstpreset" for every preset; without
//                                     FOLDER the user's VST3 preset folder of the plug-in
//
// Exit status: 0 written, 1 a file could not be written, 2 a bad command line.
#include "HostPresets.h"

#include <iostream>

namespace
{
using namespace brovik::hostpresets;

int usage()
{
    std::cerr << "usage: pax-host-presets --lv2 BUNDLE | --vst3 [FOLDER]\n";
    return 2;
}

bool writeText (const juce::File& file, const juce::String& text)
{
    return file.replaceWithText (text, false, false, "\n");
}

int writeLv2 (const juce::File& bundle)
{
    const auto manifest = bundle.getChildFile ("manifest.ttl");
    if (!manifest.existsAsFile())
    {
        std::cerr << "pax-host-presets: no manifest.ttl in " << bundle.getFullPathName() << "\n";
        return 1;
    }
    const juce::String uri (JucePlugin_LV2URI);
    const auto presets = factoryPresets();
    // The manifest is JUCE's, written anew by each build; entries already added are not repeated.
    auto text = manifest.loadFileAsString();
    const auto marker = juce::String ("# Factory presets (pax-host-presets)");
    if (text.contains (marker))
        text = text.upToFirstOccurrenceOf (marker, false, false);
    if (!writeText (bundle.getChildFile ("presets.ttl"), lv2PresetsTurtle (presets, uri))
        || !writeText (manifest, text.trimEnd() + "\n\n" + marker + "\n" + lv2ManifestEntries (presets, uri)))
    {
        std::cerr << "pax-host-presets: could not write into " << bundle.getFullPathName() << "\n";
        return 1;
    }
    std::cout << presets.size() << " LV2 presets in " << bundle.getFullPathName() << "\n";
    return 0;
}

int writeVst3 (const juce::File& folder)
{
    const auto presets = factoryPresets();
    const auto classId = vst3ClassId();
    for (const auto& p : presets)
    {
        const auto file = vst3PresetPath (folder, p);
        const auto bytes = vst3PresetFile (p.state, classId);
        if (!file.getParentDirectory().createDirectory() || !file.replaceWithData (bytes.getData(), bytes.getSize()))
        {
            std::cerr << "pax-host-presets: could not write " << file.getFullPathName() << "\n";
            return 1;
        }
    }
    std::cout << presets.size() << " VST3 presets in " << folder.getFullPathName() << "\n";
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    if (argc == 3 && juce::String (argv[1]) == "--lv2")
        return writeLv2 (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));
    if ((argc == 2 || argc == 3) && juce::String (argv[1]) == "--vst3")
        return writeVst3 (argc == 3 ? juce::File::getCurrentWorkingDirectory().getChildFile (argv[2])
                                    : vst3UserPresetFolder());
    return usage();
}
