#pragma once
// Finds and instantiates the built VST3 and LV2 bundles as a host does, through one format
// manager for the whole program (message thread).

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdlib>
#include <memory>

namespace paxhost
{
struct Loaded
{
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::String error;
};

inline juce::AudioPluginFormatManager& formats()
{
    static std::unique_ptr<juce::AudioPluginFormatManager> manager;
    if (manager == nullptr)
    {
        // JUCE's LV2 host always searches ~/.lv2 first, and lilv keeps the first bundle of a
        // URI it finds: an installed copy would shadow the build's. The home folder is an
        // empty one while the formats are made, so only the build folder is searched.
        const juce::String home = juce::SystemStats::getEnvironmentVariable ("HOME", {});
        const auto empty = juce::File::createTempFile ("pax_host_home");
        empty.createDirectory();
        setenv ("HOME", empty.getFullPathName().toRawUTF8(), 1);
        manager = std::make_unique<juce::AudioPluginFormatManager>();
        manager->addDefaultFormats();
        if (home.isNotEmpty())
            setenv ("HOME", home.toRawUTF8(), 1);
        empty.deleteRecursively();
    }
    return *manager;
}

inline juce::AudioPluginFormat* formatNamed (const juce::String& name)
{
    for (int i = 0; i < formats().getNumFormats(); ++i)
        if (formats().getFormat (i)->getName() == name)
            return formats().getFormat (i);
    return nullptr;
}

// The plug-in's description in this format; found once, then reused.
inline const juce::PluginDescription* describe (const juce::String& formatName)
{
    static juce::OwnedArray<juce::PluginDescription> found[2];
    auto& types = found[formatName == "VST3" ? 0 : 1];
    if (!types.isEmpty())
        return types[0];

    auto* format = formatNamed (formatName);
    if (format == nullptr)
        return nullptr;
    if (formatName == "VST3")
    {
        format->findAllTypesForFile (types, juce::File (PAX_VST3_BUNDLE).getFullPathName());
    }
    else
    {
        // JUCE's LV2 host ignores LV2_PATH: ask its own format object to search the build folder.
        for (const auto& id :
             format->searchPathsForPlugins (juce::FileSearchPath (juce::File (PAX_LV2_DIR).getFullPathName()), true))
            if (id == PAX_LV2_URI)
                format->findAllTypesForFile (types, id);
    }
    return types.isEmpty() ? nullptr : types[0];
}

inline Loaded load (const juce::String& formatName, double rate, int block)
{
    Loaded result;
    if (formatNamed (formatName) == nullptr)
    {
        result.error = "format missing";
        return result;
    }
    const auto* description = describe (formatName);
    if (description == nullptr)
    {
        result.error = "no plug-in found";
        return result;
    }
    result.instance = formats().createPluginInstance (*description, rate, block, result.error);
    return result;
}

inline juce::AudioProcessorParameter* paramNamed (juce::AudioPluginInstance& p, const juce::String& name)
{
    for (auto* param : p.getParameters())
        if (param->getName (64) == name)
            return param;
    return nullptr;
}
} // namespace paxhost
