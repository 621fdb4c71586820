/*
 * Derives a locale identifier from environment variables, with the lookup passed in so that it can
 * run without the real environment.
 */
#include "platform/linux/posix_current_locale.h"

#include <cstdlib>

namespace tarnwick::speech::platform {

namespace {
constexpr const char* kFallbackIdentifier = "en_US";
}

std::string localeIdentifierFromEnvironment(const std::function<const char*(const char*)>& lookUp) {
  std::string value;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* setting = lookUp(name);
    if (setting && *setting) {
      value = setting;
      break;
    }
  }
  // Cut before comparing: "C.UTF-8" becomes "C" and then falls back. Without a separator,
  // find_first_of gives npos and the whole value stays.
  value = value.substr(0, value.find_first_of(".@"));
  if (value.empty() || value == "C" || value == "POSIX") return kFallbackIdentifier;
  return value;
}

std::string PosixCurrentLocale::identifier() {
  return localeIdentifierFromEnvironment([](const char* name) { return std::getenv(name); });
}

}  // namespace tarnwick::speech::platform
