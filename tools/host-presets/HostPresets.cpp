/*
 * Turns the plug-in's factory presets into files that LV2 and VST3 hosts can list.
 * factoryPresets() comes first: it runs a real processor and returns a name, parameter values and
 * a state blob per preset. The LV2 functions turn that list into Turtle text, while the VST3 ones
 * wrap one preset's state in a preset file and choose its path. Nothing is written to disk here;
 * callers get strings, memory blocks and paths.
 */
#include "HostPresets.h"

#include "plugin/Processor.h"

namespace brovik::hostpresets
{
namespace
{
    // Makes a URI-friendly name: "Octave Up" becomes "octave-up", and a run of other characters
    // collapses to one dash. Names differing only in case or punctuation give the same slug.
    juce::String slug (const juce::String& text)
    {
        juce::String out;
        for (auto c : text.toLowerCase())
            out << (juce::CharacterFunctions::isLetterOrDigit (c) ? juce::String::charToString (c) : "-");
        while (out.contains ("--"))
            out = out.replace ("--", "-");
        return out.trimCharactersAtStart ("-").trimCharactersAtEnd ("-");
    }

    // Backslashes are escaped before quotes; the other way round, the backslash added for each
    // quote would itself be doubled.
    juce::String turtleString (const juce::String& text)
    {
        return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"") + "\"";
    }

    juce::String bankUri (const Preset& preset, const juce::String& pluginUri)
    {
        return pluginUri + "/banks/" + slug (preset.category);
    }

    void writeLittleEndian (juce::MemoryOutputStream& out, int64_t v) { out.writeInt64 (v); }
} // namespace

// One processor loads the presets in turn and its state is read back after each load, so a blob
// has the form the plug-in itself saves. Results keep the order of the preset list.
std::vector<Preset> factoryPresets()
{
    std::vector<Preset> result;
    BrovikPaxProcessor processor;
    for (const auto& item : processor.presets.list())
    {
        const auto entry = processor.presets.entry (item.index);
        if (!entry.factory)
            continue;
        processor.presets.load (item.index);
        juce::MemoryBlock blob;
        processor.getStateInformation (blob);

        // The menu leaves LIVE alone, so the preset's state does not hold it either.
        auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
        jassert (xml != nullptr);
        if (xml == nullptr)
            continue;
        for (auto* param = xml->getFirstChildElement(); param != nullptr;)
        {
            // Taken before the removal, which deletes param and its link to the next element.
            auto* next = param->getNextElement();
            if (param->hasTagName ("PARAM") && param->getStringAttribute ("id") == pids::live)
                xml->removeChildElement (param, true);
            param = next;
        }
        juce::MemoryBlock state;
        juce::AudioProcessor::copyXmlToBinary (*xml, state);
        result.push_back ({ entry.category, entry.name, entry.values, state });
    }
    return result;
}

juce::String hostName (const Preset& preset) { return preset.category + " - " + preset.name; }

// The category is not part of this URI, so preset names must have distinct slugs across all banks.
juce::String lv2PresetUri (const Preset& preset, const juce::String& pluginUri)
{
    return pluginUri + "/presets/" + slug (preset.name);
}

juce::String lv2PresetsTurtle (const std::vector<Preset>& presets, const juce::String& pluginUri)
{
    juce::String t;
    t << "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
         "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
         "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
         "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
         "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n";

    // The key under which JUCE's LV2 wrapper keeps the plug-in's state.
    t << "<" << pluginUri << ":StateString>\n\ta rdf:Property ;\n\trdfs:label \"plug-in state\" ;\n"
      << "\trdfs:comment \"The plug-in's saved state, as base-64 text.\" .\n\n";

    // Presets share banks, so each category is declared once, at its first preset.
    juce::StringArray banks;
    for (const auto& p : presets)
        if (!banks.contains (p.category))
        {
            banks.add (p.category);
            t << "<" << bankUri (p, pluginUri) << ">\n\ta pset:Bank ;\n\trdfs:label " << turtleString (p.category)
              << " .\n\n";
        }

    for (const auto& p : presets)
    {
        t << "<" << lv2PresetUri (p, pluginUri) << ">\n"
          << "\ta pset:Preset ;\n"
          << "\tlv2:appliesTo <" << pluginUri << "> ;\n"
          << "\trdfs:label " << turtleString (hostName (p)) << " ;\n"
          << "\tpset:bank <" << bankUri (p, pluginUri) << "> ;\n"
          << "\tlv2:port";
        bool first = true;
        for (const auto& [id, value] : p.values)
        {
            // Six decimals are written, then zeros and the dot trimmed: 0.500000 gives 0.5 and
            // 10.000000 gives 10, because the dot stops the trimming before the whole part's
            // zeros.
            t << (first ? " [\n" : " , [\n") << "\t\tlv2:symbol " << turtleString (id) << " ;\n"
              << "\t\tpset:value " << juce::String (value, 6).trimCharactersAtEnd ("0").trimCharactersAtEnd (".")
              << "\n\t]";
            first = false;
        }
        // The state as JUCE's LV2 wrapper stores it: the blob in its base-64 text.
        t << " ;\n\tstate:state [\n\t\t<" << pluginUri << ":StateString> " << turtleString (p.state.toBase64Encoding())
          << "\n\t] .\n\n";
    }
    return t;
}

// Meant to be appended to a manifest that already declares the lv2: and rdfs: prefixes, since only
// pset: is added. The full descriptions must sit beside it as presets.ttl.
juce::String lv2ManifestEntries (const std::vector<Preset>& presets, const juce::String& pluginUri)
{
    juce::String t;
    t << "\n@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n\n";
    for (const auto& p : presets)
        t << "<" << lv2PresetUri (p, pluginUri) << ">\n\ta pset:Preset ;\n\tlv2:appliesTo <" << pluginUri
          << "> ;\n\trdfs:seeAlso <presets.ttl> .\n\n";
    return t;
}

// toHexString drops leading zeros, so each word is padded to 8 digits to make the 32 characters
// the preset header needs.
juce::String vst3ClassId()
{
    // JUCE's VST3 component class: two fixed words, then the manufacturer and plug-in codes.
    return juce::String::toHexString ((int) 0xABCDEF01).paddedLeft ('0', 8)
           + juce::String::toHexString ((int) 0x9182FAEB).paddedLeft ('0', 8)
           + juce::String::toHexString ((int) JucePlugin_ManufacturerCode).paddedLeft ('0', 8)
           + juce::String::toHexString ((int) JucePlugin_PluginCode).paddedLeft ('0', 8);
}

// classId must hold at least 32 characters, as exactly 32 bytes are copied from it.
juce::MemoryBlock vst3PresetFile (const juce::MemoryBlock& state, const juce::String& classId)
{
    // The VST3 preset file: header ("VST3", version 1, the class ID as 32 characters, the offset
    // of the chunk list), the component state, then the chunk list (one "Comp" entry).
    juce::MemoryOutputStream out;
    out.write ("VST3", 4);
    out.writeInt (1);
    out.write (classId.toUpperCase().toRawUTF8(), 32);
    // 48 bytes, which is also where the state begins. With a 100-byte state the chunk list starts
    // at 148, and its entry records offset 48 and size 100.
    const int64_t headerSize = 4 + 4 + 32 + 8;
    writeLittleEndian (out, headerSize + (int64_t) state.getSize());
    out.write (state.getData(), state.getSize());
    out.write ("List", 4);
    out.writeInt (1);
    out.write ("Comp", 4);
    writeLittleEndian (out, headerSize);
    writeLittleEndian (out, (int64_t) state.getSize());
    return out.getMemoryBlock();
}

juce::File vst3PresetPath (const juce::File& folder, const Preset& preset)
{
    // Cleaning the name first keeps a slash in it from being taken as a subfolder.
    return folder.getChildFile (juce::File::createLegalFileName (hostName (preset)) + ".vstpreset");
}

// Only builds the path; the folder may not exist yet.
juce::File vst3UserPresetFolder()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory)
        .getChildFile (".vst3/presets")
        .getChildFile (JucePlugin_Manufacturer)
        .getChildFile (JucePlugin_Name);
}
} // namespace brovik::hostpresets
