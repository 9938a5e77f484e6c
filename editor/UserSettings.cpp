/*
 * Keeps the window's settings in an XML properties file whose path sits in one shared static
 * variable. A call to useFile therefore affects only objects built from the default path
 * afterwards; an existing one keeps the file it opened.
 */
#include "editor/UserSettings.h"

namespace brovik
{
namespace
{
    const char* const kShowPitchCurve = "showPitchCurve";

    juce::File& chosenFile()
    {
        static juce::File f = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                                  .getChildFile ("Brovik Pax")
                                  .getChildFile ("Brovik Pax.settings");
        return f;
    }
} // namespace

juce::File UserSettings::file() { return chosenFile(); }

void UserSettings::useFile (const juce::File& f) { chosenFile() = f; }

UserSettings::UserSettings (const juce::File& f)
{
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.millisecondsBeforeSaving = -1; // saved when changed, never later from a timer
    properties = std::make_unique<juce::PropertiesFile> (f, options);
}

bool UserSettings::showPitchCurve() const { return properties->getBoolValue (kShowPitchCurve, false); }

bool UserSettings::setShowPitchCurve (bool show)
{
    properties->setValue (kShowPitchCurve, show);
    // The folder may not exist before the first save, and the file cannot be written without it.
    properties->getFile().getParentDirectory().createDirectory();
    return properties->saveIfNeeded();
}
} // namespace brovik
