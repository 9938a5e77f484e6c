#include "presets/PaxPresets.h"

#include "plugin/FileNames.h"
#include "plugin/Parameters.h"
#include "presets/PresetFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace brovik
{
const juce::StringArray& PaxPresets::parameterIds()
{
    // The layout order is the preset order: mode … output, then live.
    return pids::allIds();
}

PaxPresets::PaxPresets (juce::AudioProcessorValueTreeState& state, juce::File folderToUse)
    : apvts (state), userFolder (std::move (folderToUse))
{
    buildFactory();
    rescanUser();
    for (const auto& id : parameterIds())
        apvts.addParameterListener (id, this);
}

PaxPresets::~PaxPresets()
{
    for (const auto& id : parameterIds())
        apvts.removeParameterListener (id, this);
}

juce::File PaxPresets::presetFolder()
{
    return juce::File::getSpecialLocation (juce::File::userMusicDirectory)
        .getChildFile ("Brovik Pax")
        .getChildFile ("Presets");
}

int PaxPresets::userStart() const
{
    int i = 0;
    while (i < (int) entries.size() && entries[(size_t) i].factory)
        ++i;
    return i;
}

void PaxPresets::rescanUser()
{
    // The files are read before the lock is taken: state calls from the host never wait on
    // the disk. Nothing the folder holds may throw out of here (the processor's constructor
    // scans it): without the memory to go on, the files read so far are listed.
    std::vector<Entry> users;
    try
    {
        for (const auto& file : presetfile::list (userFolder))
            if (auto entry = presetfile::read (file))
                users.push_back (std::move (*entry));
    }
    catch (const std::bad_alloc&)
    {
    }

    const juce::ScopedLock sl (lock);
    entries.erase (entries.begin() + userStart(), entries.end());
    for (auto& entry : users)
        entries.push_back (std::move (entry));
}

void PaxPresets::load (int index)
{
    std::map<juce::String, float> values;
    {
        const juce::ScopedLock sl (lock);
        if (index < 0 || index >= (int) entries.size())
            return;
        values = entries[(size_t) index].values;
    }

    // Not under the lock: setting a parameter calls into the host, which may be inside a state
    // call of its own on another thread.
    loading = true;
    for (const auto& [id, value] : values)
    {
        auto* parameter = apvts.getParameter (id);
        if (parameter == nullptr || !std::isfinite (value))
            continue;
        const auto& range = parameter->getNormalisableRange();
        const float plain = juce::jlimit (range.start, range.end, value);
        parameter->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, parameter->convertTo0to1 (plain)));
    }
    loading = false;

    {
        const juce::ScopedLock sl (lock);
        current = index;
    }
    modified = false;
}

void PaxPresets::next()
{
    const int n = count();
    if (n > 0)
        load ((currentIndex() + 1) % n);
}

void PaxPresets::previous()
{
    const int n = count();
    if (n > 0)
        load ((currentIndex() + n - 1) % n);
}

int PaxPresets::count() const
{
    const juce::ScopedLock sl (lock);
    return (int) entries.size();
}

int PaxPresets::currentIndex() const
{
    const juce::ScopedLock sl (lock);
    return current;
}

juce::String PaxPresets::currentName() const
{
    const juce::ScopedLock sl (lock);
    if (current < 0 || current >= (int) entries.size())
        return "Init";
    return entries[(size_t) current].name;
}

PaxPresets::Entry PaxPresets::entry (int index) const
{
    const juce::ScopedLock sl (lock);
    if (index < 0 || index >= (int) entries.size())
        return {};
    return entries[(size_t) index];
}

int PaxPresets::indexOf (const juce::String& name) const
{
    const juce::ScopedLock sl (lock);
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].name == name)
            return (int) i;
    return -1;
}

std::vector<PaxPresets::ListItem> PaxPresets::list() const
{
    const juce::ScopedLock sl (lock);
    std::vector<ListItem> items;
    items.reserve (entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
        items.push_back ({ (int) i, entries[i].category, entries[i].name });
    return items;
}

std::vector<PaxPresets::MenuGroup> PaxPresets::menuGroups() const
{
    const juce::ScopedLock sl (lock);
    std::vector<MenuGroup> groups;
    for (size_t i = 0; i < entries.size(); ++i)
    {
        const auto& category = entries[i].category;
        if (groups.empty() || groups.back().category != category)
            groups.push_back ({ category, {} });
        groups.back().indices.push_back ((int) i);
    }
    return groups;
}

bool PaxPresets::selectByName (const juce::String& name, bool isModifiedNow)
{
    {
        // Looked up and set under one lock, so a rescan cannot move the entry in between.
        const juce::ScopedLock sl (lock);
        const auto found =
            std::find_if (entries.begin(), entries.end(), [&] (const Entry& e) { return e.name == name; });
        if (found == entries.end())
            return false;
        current = (int) std::distance (entries.begin(), found);
    }
    modified = isModifiedNow;
    return true;
}

juce::String PaxPresets::proposedSaveName() const
{
    const auto name = currentName();
    return name == "Init" ? juce::String ("My Pax") : name;
}

PaxPresets::SaveResult PaxPresets::save (const juce::String& typedName)
{
    const SaveResult failed{ false, "Couldn't save the preset" };

    // The name is the file's name, so it must fit the file system's limit with the extension.
    const auto name = filename::cutToBytes (juce::File::createLegalFileName (typedName.trim()),
                                            filename::kMaxBytes - (int) std::strlen (fileExtension));
    if (name.isEmpty())
        return failed;

    userFolder.createDirectory();

    juce::StringArray ids (parameterIds());
    ids.removeString (pids::live); // a user preset never switches LIVE
    const auto xml = presetfile::makeDocument (name, apvts, ids);
    if (!presetfile::write (*xml, userFolder.getChildFile (name + fileExtension)))
        return failed;

    rescanUser();
    {
        const juce::ScopedLock sl (lock);
        for (int i = (int) entries.size(); --i >= 0;)
            if (!entries[(size_t) i].factory && entries[(size_t) i].name == name)
            {
                current = i;
                break;
            }
    }
    modified = false;
    return { true, "Preset saved: " + typedName };
}

bool PaxPresets::canDeleteCurrent() const
{
    const juce::ScopedLock sl (lock);
    return current >= 0 && current < (int) entries.size() && !entries[(size_t) current].factory;
}

bool PaxPresets::deleteCurrent()
{
    juce::File file;
    {
        const juce::ScopedLock sl (lock);
        if (current < 0 || current >= (int) entries.size() || entries[(size_t) current].factory)
            return false;
        file = entries[(size_t) current].file;
    }

    // A file already gone (or not ours to delete) still leaves the list as the folder is.
    file.deleteFile();
    rescanUser();
    const juce::ScopedLock sl (lock);
    current = 0;
    return true;
}

void PaxPresets::parameterChanged (const juce::String&, float)
{
    if (!loading.load())
        modified = true;
}
} // namespace brovik
