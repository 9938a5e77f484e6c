#pragma once
// Waiting for what arrives through the message thread: its loop runs until done() holds,
// bounded as every wait is (Eventually.h).

#include "Eventually.h"

#include <juce_events/juce_events.h>

namespace paxtest
{
inline testing::AssertionResult messagesUntil (const std::function<bool()>& done)
{
    return eventually (done, [] { juce::MessageManager::getInstance()->runDispatchLoopUntil (5); });
}
} // namespace paxtest
