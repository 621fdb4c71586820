#include <thread>

#include "platform/microphone_authorization.h"
#include "platform/pulseaudio_connection.h"

namespace tarnwick::speech::platform {

namespace {

// Linux has no microphone privacy control of its own; the sound server is the
// gatekeeper. A server that refuses this client (no cookie, a policy) is the
// refusal; a missing server is not a refusal but a capture that cannot start.
class PulseAudioMicrophoneAuthorization : public MicrophoneAuthorization {
 public:
  int authorizationStatus() override {
    return PulseAudioConnection::shared().state() == PulseAudioConnection::State::accessDenied
               ? kMicrophoneDenied
               : kMicrophoneAuthorized;
  }

  void requestAccess(std::function<void(bool granted)> answer) override {
    std::thread([this, answer = std::move(answer)] {
      answer(authorizationStatus() == kMicrophoneAuthorized);
    }).detach();
  }
};

}  // namespace

MicrophoneAuthorization& microphoneAuthorization() {
  static auto* authorization = new PulseAudioMicrophoneAuthorization();
  return *authorization;
}

}  // namespace tarnwick::speech::platform
