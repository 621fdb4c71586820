#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio_engine.h"

namespace tarnwick::speech::platform {

// A locale the recognizer knows, by its identifier as the platform spells it
// ("en-US", "en_GB", ...).
struct Locale {
  std::string identifier;
};

// One recognized word or token, in seconds of audio time counted from the
// start of the request's audio, across all utterances of the request.
struct TranscriptionSegment {
  double timestamp = 0;
  double duration = 0;
};

struct Transcription {
  std::string formattedString;                 // UTF-8
  std::vector<TranscriptionSegment> segments;  // in time order
};

struct RecognitionResult {
  Transcription bestTranscription;
  // Present on the result that closes an utterance.
  bool hasSpeechRecognitionMetadata = false;
  // True on the task's last result.
  bool isFinal = false;
};

// A recognition failure: what callers compare is `domain` (exact text) and `code`.
struct RecognitionError {
  std::string domain;
  int64_t code = 0;
  std::string localizedDescription;
};

// Called by a task on a thread of the platform's choosing (never the main
// thread), any number of times, with a result, an error, both or neither.
using RecognitionResultHandler =
    std::function<void(std::optional<RecognitionResult>, std::optional<RecognitionError>)>;

// A streaming recognition request: options, then audio, then its end.
//
// Threads: options and endAudio() come from the main queue; appendAudioPCMBuffer
// comes from the audio thread and never blocks it. Audio appended before a task
// exists, or before the recognizer is ready, waits in the request: none is lost.
class RecognitionRequest {
 public:
  virtual ~RecognitionRequest() = default;

  virtual void setShouldReportPartialResults(bool value) = 0;
  virtual void setRequiresOnDeviceRecognition(bool value) = 0;
  // Offered only where the system version says so (see system_version.h).
  virtual void setAddsPunctuation(bool value) = 0;

  virtual void appendAudioPCMBuffer(std::shared_ptr<const AudioPCMBuffer> buffer) = 0;

  // No more audio comes. A final result is expected to follow, but a caller
  // must not rely on it. Audio appended afterwards is dropped.
  virtual void endAudio() = 0;
};

// A running recognition. Threads: main queue.
class RecognitionTask {
 public:
  virtual ~RecognitionTask() = default;
  // Stops recognition; the handler may still be called once for work in flight.
  virtual void cancel() = 0;
};

// A recognizer for one locale. Threads: main thread or main queue.
class SpeechRecognizer {
 public:
  virtual ~SpeechRecognizer() = default;

  // Whether recognition can run now.
  virtual bool isAvailable() = 0;
  virtual bool supportsOnDeviceRecognition() = 0;

  // Starts recognizing `request`'s audio and returns at once; `handler`
  // receives the answers later. `request` must come from makeRequest() of the
  // same platform and outlive the task.
  virtual std::unique_ptr<RecognitionTask> recognitionTask(RecognitionRequest& request,
                                                           RecognitionResultHandler handler) = 0;
};

// Speech-recognition authorization statuses, compared by number.
enum SpeechAuthorizationStatus : int {
  kSpeechNotDetermined = 0,
  kSpeechDenied = 1,
  kSpeechRestricted = 2,
  kSpeechAuthorized = 3,
};

// The speech-recognition service as a whole.
//
// Threads: every call comes from the main thread or the main queue, except the
// answer of requestAuthorization, which arrives on a thread of the platform's
// choosing. Nothing here throws.
class SpeechRecognition {
 public:
  virtual ~SpeechRecognition() = default;

  // The locales recognizers can be made for, in an order of the platform's
  // choosing; nullopt when the platform gives no set at all.
  virtual std::optional<std::vector<Locale>> supportedLocales() = 0;

  // A recognizer for `locale` (a member of supportedLocales()), or null.
  virtual std::unique_ptr<SpeechRecognizer> makeRecognizer(const Locale& locale) = 0;

  // The process's authorization status for speech recognition.
  virtual int authorizationStatus() = 0;
  // Asks the user; `answer` gets the new status later, on another thread.
  virtual void requestAuthorization(std::function<void(int status)> answer) = 0;

  // A new, empty request.
  virtual std::unique_ptr<RecognitionRequest> makeRequest() = 0;
};

// The service of the linked platform; lives until the process exits.
SpeechRecognition& speechRecognition();

}  // namespace tarnwick::speech::platform
