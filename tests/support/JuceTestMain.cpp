// Runs GoogleTest inside an initialised JUCE (message manager, no display needed), with a home
// folder of the program's own.
#include "TemporaryHome.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    const paxtest::TemporaryHome home;
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
