/*
 * Derives the microphone permission from the connection's cached state, where only a refusal
 * counts as denied.
 */
#include "platform/linux/pulseaudio_microphone_authorization.h"

#include <thread>

namespace tarnwick::speech::platform {

int PulseAudioMicrophoneAuthorization::authorizationStatus() {
  return connection_.state() == PulseAudioConnection::State::accessDenied ? kMicrophoneDenied
                                                                          : kMicrophoneAuthorized;
}

void PulseAudioMicrophoneAuthorization::requestAccess(std::function<void(bool granted)> answer) {
  // The detached thread still uses this object and its connection, so both must outlive the
  // answer.
  std::thread([this, answer = std::move(answer)] {
    answer(authorizationStatus() == kMicrophoneAuthorized);
  }).detach();
}

}  // namespace tarnwick::speech::platform
