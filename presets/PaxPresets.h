#pragma once
// The preset list: the factory presets built into the code, then the user presets read from
// the ".bppreset" files of the preset folder. Applies a preset to the parameters, remembers the
// current one and whether the parameters changed since it was loaded or saved.
//
// Threads: loading, stepping, rescanning, saving and deleting run on the message thread. The
// read accessors and selectByName may be called from any thread (the host saves and restores
// state where it likes): the list and the current index are guarded by a lock that is never
// held while parameters are set. parameterChanged may fire on any thread and only touches
// atomics.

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
        // Plain parameter values by ID; loading sets exactly these.
        std::map<juce::String, float> values;
    };

    // Consecutive entries of one category, as the preset menu groups them.
    struct MenuGroup
    {
        juce::String category;
        std::vector<int> indices;
    };

    struct ListItem
    {
        int index = -1;
        juce::String category;
        juce::String name;
    };

    struct SaveResult
    {
        bool saved = false;
        juce::String status; // the one-line text for the editor's status line
    };

    static constexpr const char* fileExtension = ".bppreset";
    static constexpr const char* fileRootTag = "BROVIKPAXPRESET";

    // The 17 IDs a preset may set (layout order); files are written with all but "live".
    static const juce::StringArray& parameterIds();

    // The user folder defaults to the real one; tests pass a folder of their own.
    explicit PaxPresets (juce::AudioProcessorValueTreeState& state, juce::File userFolder = presetFolder());
    ~PaxPresets() override;

    // "Brovik Pax/Presets" in the user's music folder; not created here.
    static juce::File presetFolder();
    // The folder this instance reads and writes.
    juce::File folder() const { return userFolder; }

    // Adds a factory entry: the Init values overridden by the given pairs. Factory entries stay
    // ahead of the user entries.
    void add (const char* category, const char* name, std::initializer_list<std::pair<juce::String, float>> values);
    void buildFactory();
    // Replaces the user entries with the folder's files; the current index is left as it is.
    void rescanUser();

    // Applies entry `index` and makes it current, unmodified; an invalid index does nothing.
    void load (int index);
    // Load the following / preceding entry, wrapping around.
    void next();
    void previous();

    int count() const;
    int currentIndex() const;
    // Name of the current entry; "Init" when the index is not valid.
    juce::String currentName() const;
    bool isModified() const { return modified.load(); }
    // A copy of entry `index`; a default Entry when the index is not valid.
    Entry entry (int index) const;
    // Index of the first entry named exactly `name`, or -1.
    int indexOf (const juce::String& name) const;
    std::vector<ListItem> list() const;
    std::vector<MenuGroup> menuGroups() const;

    // The state restore: makes the first entry named exactly `name` current with the given
    // modified flag, without applying it. Returns false (and changes nothing) when none is.
    bool selectByName (const juce::String& name, bool modified);

    // The text the save dialog starts with: the current name, or "My Pax" for Init.
    juce::String proposedSaveName() const;
    // Writes the current parameters as a user preset named after the typed text, rescans and
    // selects it.
    SaveResult save (const juce::String& typedName);
    // Whether the current entry is a user preset (the delete action is offered).
    bool canDeleteCurrent() const;
    // Deletes the current user preset's file, rescans and makes Init current without loading
    // it. Returns false when the current entry is not a user preset.
    bool deleteCurrent();

    void parameterChanged (const juce::String& parameterID, float newValue) override;

private:
    int userStart() const; // caller holds lock

    juce::AudioProcessorValueTreeState& apvts;
    const juce::File userFolder;

    mutable juce::CriticalSection lock;
    std::vector<Entry> entries;
    int current = 0;

    std::atomic<bool> modified{ false };
    // Set while load applies values; listeners may read it on any thread.
    std::atomic<bool> loading{ false };

    JUCE_DECLARE_NON_COPYABLE (PaxPresets)
};
} // namespace brovik
