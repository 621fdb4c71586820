// The scripted platform: every service of the helper is the scripted double,
// driven by the scenario file that TARNWICK_SPEECH_SCENARIO names.
//
// Each service is created on first use and never destroyed: threads of the
// double may still use them while the process exits.
#include "platform/scripted/scripted_services.h"

namespace tarnwick::speech::platform {

SpeechRecognition& speechRecognition() {
  static auto* service = makeScriptedSpeechRecognition().release();
  return *service;
}

std::unique_ptr<AudioEngine> makeAudioEngine() { return makeScriptedAudioEngine(); }

MicrophoneAuthorization& microphoneAuthorization() {
  static auto* service = makeScriptedMicrophoneAuthorization().release();
  return *service;
}

CurrentLocale& currentLocale() {
  static auto* service = makeScriptedCurrentLocale().release();
  return *service;
}

SystemVersion& systemVersion() {
  static auto* service = makeScriptedSystemVersion().release();
  return *service;
}

}  // namespace tarnwick::speech::platform
