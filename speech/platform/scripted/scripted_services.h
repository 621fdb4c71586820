#pragma once

#include <cmath>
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

// The scripted engine numbers its buffers in their first sample, which is
// silent but for the number, so that the request can trace which one it got.
inline float bufferNumberSample(int number) { return static_cast<float>(number) / 32768.0f; }
inline long bufferNumberOf(const AudioPCMBuffer* buffer) {
  if (buffer == nullptr || buffer->samples.empty()) return -1;
  return std::lround(buffer->samples[0] * 32768.0f);
}

}  // namespace tarnwick::speech::platform
