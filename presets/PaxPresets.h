#pragma once
// TEMPORARY stand-in on the editor branch: the preset list's interface as the presets branch
// declares it, with just enough behind it for the editor to be built and tested. The presets
// branch's real file replaces this one at merge.

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <initializer_list>
#include <map>
#include <utility>
#include <vector>

namespace brovik
{
class PaxPresets : public juce::AudioProcessorValueTreeState::Listener
{
public:
    struct Entry
    {
        juce::String category;
        juce::String name;
        bool factory = false;
        juce::File file;
        std::map<juce::String, float> values;
    };
    struct MenuGroup
    {
        juce::String category;
        std::vector<int> indices;
    };
    struct SaveResult
    {
        bool saved = false;
        juce::String status;
    };

    explicit PaxPresets (juce::AudioProcessorValueTreeState& state, juce::File folder = presetFolder())
        : apvts (state), userFolder (folder)
    {
        add ("INIT", "Init", {});
        add ("PITCH", "Half Step Up", { { "pitch", 1.0f } });
        add ("PITCH", "Octave Up", { { "pitch", 12.0f }, { "formant", 1.0f } });
        add ("TUNE", "Hard Tune A Minor", { { "mode", 1.0f }, { "key", 9.0f }, { "scale", 2.0f } });
        add ("ROBOT", "Robot C3", { { "mode", 2.0f }, { "robotNote", 48.0f }, { "glide", 0.0f } });
        add ("MIDI", "MIDI Hard", { { "mode", 3.0f }, { "glide", 0.0f } });
        rescanUser();
        for (auto* p : apvts.processor.getParameters())
            if (auto* r = dynamic_cast<juce::RangedAudioParameter*> (p))
                apvts.addParameterListener (r->getParameterID(), this);
    }
    ~PaxPresets() override
    {
        for (auto* p : apvts.processor.getParameters())
            if (auto* r = dynamic_cast<juce::RangedAudioParameter*> (p))
                apvts.removeParameterListener (r->getParameterID(), this);
    }

    static juce::File presetFolder()
    {
        return juce::File::getSpecialLocation (juce::File::userMusicDirectory)
            .getChildFile ("Brovik Pax")
            .getChildFile ("Presets");
    }
    juce::File folder() const { return userFolder; }

    void add (const char* category, const char* name, std::initializer_list<std::pair<juce::String, float>> v)
    {
        Entry e { category, name, true, {}, { { "mode", 0 }, { "pitch", 0 }, { "formant", 0 }, { "scale", 0 } } };
        for (auto& p : v)
            e.values[p.first] = p.second;
        entries.push_back (e);
    }
    void rescanUser()
    {
        entries.erase (std::remove_if (entries.begin(), entries.end(), [] (const Entry& e) { return ! e.factory; }),
                       entries.end());
        auto files = userFolder.findChildFiles (juce::File::findFiles, false, "*.bppreset");
        files.sort();
        for (auto& f : files)
            if (auto xml = juce::parseXML (f))
                entries.push_back ({ "USER", xml->getStringAttribute ("name", f.getFileNameWithoutExtension()), false,
                                     f, {} });
    }
    void load (int index)
    {
        if (index < 0 || index >= count())
            return;
        loading = true;
        for (auto& [id, value] : entries[(size_t) index].values)
            if (auto* p = apvts.getParameter (id))
                p->setValueNotifyingHost (p->convertTo0to1 (value));
        loading = false;
        current = index;
        modified = false;
    }
    void next()
    {
        if (count() > 0)
            load ((current + 1) % count());
    }
    void previous()
    {
        if (count() > 0)
            load ((current + count() - 1) % count());
    }
    int count() const { return (int) entries.size(); }
    int currentIndex() const { return current; }
    juce::String currentName() const
    {
        return current >= 0 && current < count() ? entries[(size_t) current].name : juce::String ("Init");
    }
    bool isModified() const { return modified.load(); }
    Entry entry (int index) const { return index >= 0 && index < count() ? entries[(size_t) index] : Entry {}; }
    std::vector<MenuGroup> menuGroups() const
    {
        std::vector<MenuGroup> groups;
        for (int i = 0; i < count(); ++i)
        {
            if (groups.empty() || groups.back().category != entries[(size_t) i].category)
                groups.push_back ({ entries[(size_t) i].category, {} });
            groups.back().indices.push_back (i);
        }
        return groups;
    }
    juce::String proposedSaveName() const { return currentName() == "Init" ? "My Pax" : currentName(); }
    SaveResult save (const juce::String& typed)
    {
        const auto name = juce::File::createLegalFileName (typed.trim());
        if (name.isEmpty())
            return { false, "Couldn't save the preset" };
        userFolder.createDirectory();
        juce::XmlElement xml ("BROVIKPAXPRESET");
        xml.setAttribute ("name", name);
        if (! xml.writeTo (userFolder.getChildFile (name + ".bppreset")))
            return { false, "Couldn't save the preset" };
        rescanUser();
        for (int i = count(); --i >= 0;)
            if (! entries[(size_t) i].factory && entries[(size_t) i].name == name)
            {
                current = i;
                break;
            }
        modified = false;
        return { true, "Preset saved: " + typed };
    }
    bool canDeleteCurrent() const { return current >= 0 && current < count() && ! entries[(size_t) current].factory; }
    bool deleteCurrent()
    {
        if (! canDeleteCurrent())
            return false;
        entries[(size_t) current].file.deleteFile();
        rescanUser();
        current = 0;
        return true;
    }

    void parameterChanged (const juce::String&, float) override
    {
        if (! loading)
            modified = true;
    }

private:
    juce::AudioProcessorValueTreeState& apvts;
    const juce::File userFolder;
    std::vector<Entry> entries;
    int current = 0;
    std::atomic<bool> modified { false };
    bool loading = false;
};
} // namespace brovik
