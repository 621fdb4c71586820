#pragma once

#include <functional>

namespace tarnwick::speech::platform {

// Microphone authorization statuses, compared by number (note: denied and
// restricted are numbered the other way round from speech recognition's).
enum MicrophoneAuthorizationStatus : int {
  kMicrophoneNotDetermined = 0,
  kMicrophoneRestricted = 1,
  kMicrophoneDenied = 2,
  kMicrophoneAuthorized = 3,
};

// Whether this process may record from the microphone.
//
// Threads: calls come from the main thread, or, when speech recognition was
// granted at its prompt, from the thread that delivered that answer (the
// microphone step runs where the speech step's answer arrives); never two at
// once. requestAccess answers later on a thread of the platform's choosing.
class MicrophoneAuthorization {
 public:
  virtual ~MicrophoneAuthorization() = default;
  virtual int authorizationStatus() = 0;
  virtual void requestAccess(std::function<void(bool granted)> answer) = 0;
};

MicrophoneAuthorization& microphoneAuthorization();

}  // namespace tarnwick::speech::platform
