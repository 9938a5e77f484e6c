// Compiled into the Standalone program only. Runs before main, so before JUCE's Standalone
// application reads its settings file: a damaged one is moved aside and the user is told, instead
// of the program crashing at every start.

#include "plugin/SettingsFile.h"

#include <iostream>

namespace
{
const bool checked = []
{
    const auto message = brovik::settings::moveAsideIfDamaged (
        brovik::settings::standaloneFile (juce::CharPointer_UTF8 (JucePlugin_Name)));
    if (message.isNotEmpty())
    {
        std::cerr << JucePlugin_Name << ": " << message << std::endl;
        brovik::settings::leaveNotice (message);
    }
    return true;
}();
} // namespace
