#pragma once
// For the tests that need a real window (keyboard focus, dialogs): the display, a window put
// on it with the keyboard focus, and waiting on the message loop with a bound.

#include "MessageLoop.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <dlfcn.h>
#include <memory>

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

// Runs the message loop until `done` holds (bounded, see Eventually.h).
template <typename Predicate>
testing::AssertionResult runUntil (Predicate done)
{
    return messagesUntil (done);
}

// Lets the messages already posted (clicks, async updates) be delivered: the message queue keeps
// their order, so they have all run once a message posted after them has.
inline void deliverMessages()
{
    const auto delivered = std::make_shared<std::atomic<bool>> (false);
    juce::MessageManager::callAsync ([delivered] { *delivered = true; });
    EXPECT_TRUE (runUntil ([&] { return delivered->load(); }));
}

// Shows `c` as a window of its own and waits until its window has the keyboard focus.
inline testing::AssertionResult putOnScreen (juce::Component& c)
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
