#pragma once

#include "platform/linux/pulseaudio_connection.h"
#include "platform/microphone_authorization.h"

namespace tarnwick::speech::platform {

// Linux has no microphone privacy control of its own; the sound server is the
// gatekeeper. A server that refuses this client (no cookie, a policy) is the
// refusal ("denied"); a missing server is no refusal but a capture that cannot
// start, which the engine reports.
class PulseAudioMicrophoneAuthorization : public MicrophoneAuthorization {
 public:
  explicit PulseAudioMicrophoneAuthorization(PulseAudioConnection& connection)
      : connection_(connection) {}

  // Connects to the server (the first time) to find out.
  int authorizationStatus() override;
  // Nothing to ask: answers the status on a thread of its own.
  void requestAccess(std::function<void(bool granted)> answer) override;

 private:
  PulseAudioConnection& connection_;
};

}  // namespace tarnwick::speech::platform
