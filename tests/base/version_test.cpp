/*
 * Pins the version text, so changing the version means updating this test.
 */
#include <gtest/gtest.h>

#include "resources/version.h"

TEST(Version, NumberText) {
    EXPECT_STREQ(mvr::VersionNumberText(), "6.50.2");
}
