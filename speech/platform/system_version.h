#pragma once

namespace tarnwick::speech::platform {

// Which generation of recognizer options the running system offers, asked as
// "is the system at least version major.minor" on the macOS numbering that the
// options are known by (automatic punctuation came with 13.0). A platform that
// offers those options answers true for 13.0. Threads: any. Never fails.
class SystemVersion {
 public:
  virtual ~SystemVersion() = default;
  virtual bool isAtLeast(int major, int minor) = 0;
};

SystemVersion& systemVersion();

}  // namespace tarnwick::speech::platform
