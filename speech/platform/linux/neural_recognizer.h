#pragma once

#include <memory>
#include <string>

#include "platform/linux/neural_models.h"
#include "platform/speech_recognition.h"

namespace tarnwick::speech::platform {

// Error domain and codes of the neural recognizer's own failures. A model
// that cannot be used comes as a code the helper's table knows (the service
// is unusable), after one line on standard error that names the file and
// the command that fetches the model again.
inline constexpr const char* kNeuralSpeechErrorDomain = "NeuralSpeechErrorDomain";
enum NeuralSpeechErrorCode : int64_t {
  kNeuralSpeechDecodingFailed = 2,
  kNeuralSpeechForeignRequest = 3,
};
inline constexpr const char* kServiceErrorDomain = "kAFAssistantErrorDomain";
inline constexpr int64_t kServiceNotAllowedCode = 1700;

class NeuralModelLoader;

// A recognizer for one locale on an installed neural model. Its first task
// starts loading the model on a thread of its own and returns at once:
// audio that arrives before the model is ready waits in the request.
class NeuralRecognizer : public SpeechRecognizer {
 public:
  // `language` is the model's code for the locale's language ("en", "zh").
  NeuralRecognizer(InstalledModel model, std::string language, std::string localeIdentifier);

  // Always: a model that turns out unusable ends the task with an error,
  // after a line on standard error that says which file and how to fetch it.
  bool isAvailable() override { return true; }
  bool supportsOnDeviceRecognition() override { return true; }

  // The task's handler runs on the task's thread. Each utterance gives
  // partial results (when asked for) while it is spoken, then one closing
  // result; after the end of audio the last result is final. A request in
  // which nothing was recognized ends with the no-speech error.
  std::unique_ptr<RecognitionTask> recognitionTask(RecognitionRequest& request,
                                                   RecognitionResultHandler handler) override;

 private:
  InstalledModel model_;
  std::string language_;
  std::string localeIdentifier_;
  std::shared_ptr<NeuralModelLoader> loader_;
};

// The processor cores this process may run on (its affinity), at least one.
unsigned usableCores();

}  // namespace tarnwick::speech::platform
