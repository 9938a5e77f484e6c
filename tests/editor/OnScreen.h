#pragma once
// For the tests that need a real window (keyboard focus, dialogs): the display, a window put
// on it with the keyboard focus, and waiting on the message loop with a bound.

#include <juce_gui_basics/juce_gui_basics.h>

#include <dlfcn.h>

namespace paxtest
{
// True when a display is there (xvfb-run gives one); the tests that need it skip otherwise.
inline bool haveDisplay()
{
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        return false;
    // A bare X server rejects a window property JUCE sets outside a JUCE application; the
    // window itself is fine, so X errors are not fatal in this program.
    if (auto* x11 = ::dlopen ("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD))
        if (auto* setHandler = (void* (*) (int (*) (void*, void*)))::dlsym (x11, "XSetErrorHandler"))
            setHandler ([] (void*, void*) { return 0; });
    return true;
}

// Runs the message loop until `done` holds or `ms` have passed; returns whether it holds.
template <typename Predicate>
bool runUntil (Predicate done, int ms = 10000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
    while (!done())
    {
        if ((int) (end - juce::Time::getMillisecondCounter()) <= 0)
            return done();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}

// Lets the messages already posted (clicks, async updates) be delivered.
inline void deliverMessages() { juce::MessageManager::getInstance()->runDispatchLoopUntil (50); }

// Shows `c` as a window of its own and waits until its window has the keyboard focus.
inline bool putOnScreen (juce::Component& c)
{
    c.setTopLeftPosition (0, 0);
    c.addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
    c.setVisible (true);
    return runUntil (
        [&c]
        {
            auto* peer = c.getPeer();
            if (peer == nullptr)
                return false;
            if (!peer->isFocused())
                c.toFront (true);
            return peer->isFocused();
        });
}
} // namespace paxtest
