// The scripted system: its version comes from the scenario's "osVersion".
#include <cstdlib>
#include <string>

#include "platform/scripted/scripted_scenario.h"
#include "platform/system_version.h"

namespace tarnwick::ocr {

bool systemSupportsLanguageDetection() {
  const std::string& version = scripted::scenario().osVersion;
  const bool supported = std::atoi(version.c_str()) >= 13;
  scripted::trace(std::string("system.supportsLanguageDetection ") +
                  (supported ? "true" : "false"));
  return supported;
}

}  // namespace tarnwick::ocr
