// The scripted microphone authorization, current locale and system version.
#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/scripted/scripted_scenario.h"
#include "platform/scripted/scripted_services.h"
#include "platform/scripted/scripted_trace.h"

namespace tarnwick::speech::platform {
namespace {

class ScriptedMicrophoneAuthorization final : public MicrophoneAuthorization {
 public:
  int authorizationStatus() override {
    trace("microphone.authorizationStatus");
    // Stays the scripted status even after requestAccess() has been answered; the prompt's outcome
    // reaches the caller only through its callback.
    return scenario().microphoneStatus;
  }

  void requestAccess(std::function<void(bool granted)> answer) override {
    trace("microphone.requestAccess");
    bool granted = scenario().microphonePromptGranted;
    auto delay = std::chrono::milliseconds(scenario().microphonePromptDelayMs);
    // The callback runs on a detached thread even when the delay is 0, so callers must expect it
    // off their own thread. The callback and the outcome are moved or copied in, so nothing here
    // has to outlive the call.
    std::thread([answer = std::move(answer), granted, delay] {
      std::this_thread::sleep_for(delay);
      answer(granted);
    }).detach();
  }
};

class ScriptedCurrentLocale final : public CurrentLocale {
 public:
  std::string identifier() override {
    trace("locale.current");
    return scenario().currentLocale;
  }
};

// Compares "major.minor" (a missing minor counts as 0) with the question.
class ScriptedSystemVersion final : public SystemVersion {
 public:
  bool isAtLeast(int major, int minor) override {
    trace("system.isAtLeast " + std::to_string(major) + "." + std::to_string(minor));
    // sscanf leaves what it cannot read untouched, so "14" counts as 14.0 and text without a
    // leading number as 0.0.
    int actualMajor = 0;
    int actualMinor = 0;
    std::sscanf(scenario().osVersion.c_str(), "%d.%d", &actualMajor, &actualMinor);
    // Different majors decide alone: against 13.0, "12.6" is false despite its larger minor and
    // "14.2" is true. The minors count only when the majors are equal, so "13.0" is true.
    return actualMajor != major ? actualMajor > major : actualMinor >= minor;
  }
};

}  // namespace

std::unique_ptr<MicrophoneAuthorization> makeScriptedMicrophoneAuthorization() {
  return std::make_unique<ScriptedMicrophoneAuthorization>();
}

std::unique_ptr<CurrentLocale> makeScriptedCurrentLocale() {
  return std::make_unique<ScriptedCurrentLocale>();
}

std::unique_ptr<SystemVersion> makeScriptedSystemVersion() {
  return std::make_unique<ScriptedSystemVersion>();
}

}  // namespace tarnwick::speech::platform
