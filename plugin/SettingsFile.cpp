/*
 * Decides whether a settings file may be read, sets a bad one aside and holds the message about
 * it. problemWith orders its checks so that each guards the next step: size before loading,
 * encoding and structure before parsing, the parsed values last. moveAsideIfDamaged turns its
 * answer into a rename and a message for the user. A message can wait in one process-wide string,
 * guarded by noticeLock, until showNoticeWhenReady takes it and queues a message box.
 */
#include "plugin/SettingsFile.h"

#include "plugin/SafeXml.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <mutex>
#include <string>

namespace brovik::settings
{
namespace
{
    // The largest settings file the Standalone writes: its state (at most 96 MiB) as base-64 text,
    // besides a few kilobytes of device and window settings.
    constexpr juce::int64 kMaxBytes = 144 * 1024 * 1024;

    // Whether a base-64 text of MemoryBlock's form ("<size>.<characters>") declares no more bytes
    // than its characters hold: JUCE allocates the declared size before it decodes.
    bool declaresWhatItHolds (const juce::String& text)
    {
        // Without a dot no size is declared, so only an empty text passes. Otherwise six bits per
        // character bound the size: "4.AAAAAA" has 6 characters, 6 * 6 / 8 + 1 = 5, so a declared
        // 4 passes and a 6 would not.
        const int dot = text.indexOfChar ('.');
        if (dot < 0)
            return text.isEmpty();
        const auto declared = text.substring (0, dot).trim();
        // Ten digits at most keep the value well inside 64 bits.
        if (declared.isEmpty() || !declared.containsOnly ("0123456789") || declared.length() > 10)
            return false;
        const auto characters = (juce::int64) (text.length() - dot - 1);
        return declared.getLargeIntValue() <= characters * 6 / 8 + 1;
    }

    std::mutex noticeLock;
    juce::String& notice()
    {
        // Built on first use; callers hold noticeLock for as long as they use the reference.
        static juce::String text;
        return text;
    }
} // namespace

juce::String problemWith (const juce::File& file)
{
    if (!file.exists())
        return {};
    if (!file.existsAsFile())
        return "it is not a file";
    const auto size = file.getSize();
    if (size == 0)
        return {}; // read as no settings at all
    if (size > kMaxBytes)
        return "it is " + juce::String (size / (1024 * 1024)) + " MB, more than settings can be";

    juce::MemoryBlock bytes;
    if (!file.loadFileAsData (bytes))
        return "it cannot be read";
    const auto* text = static_cast<const char*> (bytes.getData());
    const auto length = (int) bytes.getSize();
    if (!juce::CharPointer_UTF8::isValidString (text, length)
        || !xml::isSafeForJuce (text, text + length))
        return "it is damaged or nested too deep to be read safely";

    const auto xml = juce::parseXML (juce::String::fromUTF8 (text, length));
    if (xml == nullptr)
        return "it is damaged or nested too deep to be read safely";
    // A missing "val" reads as an empty text, which passes.
    for (auto* value : xml->getChildWithTagNameIterator ("VALUE"))
        if (value->getStringAttribute ("name") == "filterState"
            && !declaresWhatItHolds (value->getStringAttribute ("val")))
            return "its saved session declares more data than it holds";
    return {};
}

juce::String moveAsideIfDamaged (const juce::File& file)
{
    const auto problem = problemWith (file);
    if (problem.isEmpty())
        return {};
    // A numbered name is chosen when this one is taken, so an earlier damaged file is not
    // overwritten.
    const auto aside = file.getSiblingFile (file.getFileName() + ".damaged").getNonexistentSibling (false);
    if (!file.moveFileTo (aside))
        return "The settings file " + file.getFullPathName() + " cannot be used: " + problem
               + ". It could not be moved aside; delete it to start with default settings.";
    return "The settings file could not be used: " + problem + ". It was moved to " + aside.getFullPathName()
           + ". The program starts with its default audio settings and an empty session.";
}

juce::File standaloneFile (const juce::String& applicationName)
{
    // As JUCE's Standalone application sets it up (juce_StandaloneFilterApp.cpp).
    juce::PropertiesFile::Options options;
    options.applicationName = applicationName;
    options.filenameSuffix = ".settings";
    options.osxLibrarySubFolder = "Application Support";
#if JUCE_LINUX || JUCE_BSD
    options.folderName = "~/.config";
#endif
    return options.getDefaultFile();
}

void leaveNotice (const juce::String& text)
{
    const std::lock_guard<std::mutex> guard (noticeLock);
    notice() = text;
}

juce::String takeNotice()
{
    // Reading and clearing share one lock, so a notice is handed out once.
    const std::lock_guard<std::mutex> guard (noticeLock);
    auto text = notice();
    notice().clear();
    return text;
}

void showNoticeWhenReady()
{
    const auto text = takeNotice();
    if (text.isEmpty())
        return;
    // The box opens later, from the message loop, so the lambda keeps its own text.
    juce::MessageManager::callAsync (
        [text]
        { juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Brovik Pax Free", text); });
}
} // namespace brovik::settings
