/*
 * Checks that scale indices below and above the range give the first and last names instead of
 * failing.
 */
#include "pax/Engine.h"

#include <gtest/gtest.h>

TEST (EngineInterface, ScaleNamesClampTheIndex)
{
    EXPECT_STREQ (pax::scaleName (-3), "CHROMATIC");
    EXPECT_STREQ (pax::scaleName (99), "DORIAN");
}
