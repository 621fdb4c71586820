#pragma once

#include <string>

namespace tarnwick::speech::platform {

// The user's current locale. Threads: main thread. Never fails: a user with no
// locale settings gets the platform's fallback identifier.
class CurrentLocale {
 public:
  virtual ~CurrentLocale() = default;
  // The identifier as the platform spells it, for example "en_US" or "zh-Hant_TW".
  virtual std::string identifier() = 0;
};

CurrentLocale& currentLocale();

}  // namespace tarnwick::speech::platform
