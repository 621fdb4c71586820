#pragma once

#include "platform/system_version.h"

namespace tarnwick::speech::platform {

// Linux offers the recognizer options of the 13.0 generation (automatic
// punctuation) and none that came later: it is "at least" every version up to
// 13.0 and no later one.
class LinuxSystemVersion : public SystemVersion {
 public:
  bool isAtLeast(int major, int minor) override;
};

}  // namespace tarnwick::speech::platform
