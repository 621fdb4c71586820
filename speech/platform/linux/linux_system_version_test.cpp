/*
 * Asks for versions on both sides of 13.0, then puts one question to systemVersion() as well,
 * since callers reach the version through it.
 */
#include "platform/linux/linux_system_version.h"

#include <gtest/gtest.h>

namespace tarnwick::speech::platform {
namespace {

TEST(LinuxSystemVersion, OffersTheOptionsOfThe13Generation) {
  LinuxSystemVersion version;
  EXPECT_TRUE(version.isAtLeast(12, 0));
  EXPECT_TRUE(version.isAtLeast(12, 6));
  EXPECT_TRUE(version.isAtLeast(13, 0));
  EXPECT_FALSE(version.isAtLeast(13, 1));
  EXPECT_FALSE(version.isAtLeast(14, 0));
  EXPECT_TRUE(systemVersion().isAtLeast(13, 0));
}

}  // namespace
}  // namespace tarnwick::speech::platform
