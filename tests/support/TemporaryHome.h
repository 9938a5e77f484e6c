#pragma once
// A home folder of the test program's own. The plug-in keeps its user presets, its settings and
// its melody options under the user's home; a test that saves or deletes them must never reach the
// real ones, and test programs run in parallel must not share one. The recorded-voice corpus stays
// where it was fetched: the cache folder is kept pointing at the real one.

#include "TempFolder.h"

#include <juce_core/juce_core.h>

#include <cstdlib>

namespace paxtest
{
class TemporaryHome
{
public:
    TemporaryHome()
    {
        remember ("HOME");
        remember ("XDG_CONFIG_HOME");
        remember ("XDG_DATA_HOME");
        remember ("XDG_CACHE_HOME");
        if (saved[3].isSet == false && saved[0].isSet)
            ::setenv ("XDG_CACHE_HOME", (saved[0].value + "/.cache").toRawUTF8(), 1);
        home = uniqueTempFolder ("pax_home");
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        ::unsetenv ("XDG_CONFIG_HOME");
        ::unsetenv ("XDG_DATA_HOME");
    }

    ~TemporaryHome()
    {
        for (int i = 0; i < count; ++i)
        {
            if (saved[i].isSet)
                ::setenv (saved[i].name, saved[i].value.toRawUTF8(), 1);
            else
                ::unsetenv (saved[i].name);
        }
        home.deleteRecursively();
    }

    TemporaryHome (const TemporaryHome&) = delete;
    TemporaryHome& operator= (const TemporaryHome&) = delete;

    const juce::File& folder() const { return home; }

private:
    struct Saved
    {
        const char* name = nullptr;
        bool isSet = false;
        juce::String value;
    };

    void remember (const char* name)
    {
        auto& s = saved[count++];
        s.name = name;
        if (const char* v = std::getenv (name))
        {
            s.isSet = true;
            s.value = v;
        }
    }

    Saved saved[4];
    int count = 0;
    juce::File home;
};
} // namespace paxtest
