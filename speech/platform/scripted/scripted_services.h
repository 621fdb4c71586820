#pragma once

#include <memory>

#include "platform/audio_engine.h"
#include "platform/current_locale.h"
#include "platform/microphone_authorization.h"
#include "platform/speech_recognition.h"
#include "platform/system_version.h"

// The scripted services, one per platform interface. Each answers as the
// scenario says and traces every call it receives; scripted_platform.cpp hands
// them to the helper.
namespace tarnwick::speech::platform {

std::unique_ptr<SpeechRecognition> makeScriptedSpeechRecognition();
std::unique_ptr<AudioEngine> makeScriptedAudioEngine();
std::unique_ptr<MicrophoneAuthorization> makeScriptedMicrophoneAuthorization();
std::unique_ptr<CurrentLocale> makeScriptedCurrentLocale();
std::unique_ptr<SystemVersion> makeScriptedSystemVersion();

}  // namespace tarnwick::speech::platform
