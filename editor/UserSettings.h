#pragma once
// What a user sets for the plug-in window itself, whatever the session: kept in a small file in
// the user's configuration folder ("Brovik Pax/Brovik Pax.settings", ~/.config on Linux), never
// in the host's session. Message thread only. A file that cannot be read gives the defaults; one
// that cannot be written leaves the setting changed for this window only.

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

namespace brovik
{
class UserSettings
{
public:
    // The file every editor uses; tests point it elsewhere with useFile.
    static juce::File file();
    static void useFile (const juce::File& f);

    explicit UserSettings (const juce::File& f = file());

    // Whether the clip display draws the pitch curve; off by default.
    bool showPitchCurve() const;
    // Stores the choice at once; false when it could not be saved.
    bool setShowPitchCurve (bool show);

private:
    std::unique_ptr<juce::PropertiesFile> properties;
};
} // namespace brovik
