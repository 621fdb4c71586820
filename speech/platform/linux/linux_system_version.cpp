/*
 * Compares the version asked for with a fixed 13.0, major first: 12.6 passes on its major alone.
 */
#include "platform/linux/linux_system_version.h"

namespace tarnwick::speech::platform {

namespace {
constexpr int kOfferedMajor = 13;
constexpr int kOfferedMinor = 0;
}  // namespace

bool LinuxSystemVersion::isAtLeast(int major, int minor) {
  return major < kOfferedMajor || (major == kOfferedMajor && minor <= kOfferedMinor);
}

}  // namespace tarnwick::speech::platform
