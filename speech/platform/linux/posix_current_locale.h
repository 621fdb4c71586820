#pragma once

#include <functional>
#include <string>

#include "platform/current_locale.h"

namespace tarnwick::speech::platform {

// The locale identifier the POSIX environment gives for messages: the first
// non-empty of LC_ALL, LC_MESSAGES and LANG, without its codeset (".UTF-8")
// and modifier ("@euro"). "C", "POSIX" and no setting at all count as "en_US".
// `lookUp` reads one environment variable (null when unset).
std::string localeIdentifierFromEnvironment(const std::function<const char*(const char*)>& lookUp);

class PosixCurrentLocale : public CurrentLocale {
 public:
  std::string identifier() override;
};

}  // namespace tarnwick::speech::platform
