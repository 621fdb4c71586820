#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/linux/pocketsphinx_decoder.h"
#include "platform/linux/pocketsphinx_models.h"
#include "platform/speech_recognition.h"

namespace tarnwick::speech::platform {

// Error domain and codes of failures that no table of known errors covers.
inline constexpr const char* kPocketSphinxErrorDomain = "PocketSphinxErrorDomain";
enum PocketSphinxErrorCode : int64_t {
  kPocketSphinxModelNotLoaded = 1,
  kPocketSphinxDecodingFailed = 2,
  kPocketSphinxForeignRequest = 3,
};
// The recognizer heard nothing it could turn into words.
inline constexpr const char* kNoSpeechErrorDomain = "kAFAssistantErrorDomain";
inline constexpr int64_t kNoSpeechErrorCode = 1110;

class PocketSphinxModelLoader;

// A recognizer for one installed model. Making it starts loading the model on
// a thread of its own, so that capture can start at once: audio that arrives
// before the decoder is ready waits in the request.
class PocketSphinxRecognizer : public SpeechRecognizer {
 public:
  explicit PocketSphinxRecognizer(PocketSphinxModel model);

  // The model's files are all there (loading itself is not waited for).
  bool isAvailable() override;
  bool supportsOnDeviceRecognition() override { return true; }

  // The task's handler runs on the task's decoder thread. Each utterance that
  // voice activity detection finds gives partial results (when asked for)
  // while it is spoken, then one closing result with metadata; after the end
  // of audio the last result is final. A request without any recognized word
  // ends with the no-speech error instead.
  std::unique_ptr<RecognitionTask> recognitionTask(RecognitionRequest& request,
                                                   RecognitionResultHandler handler) override;

 private:
  PocketSphinxModel model_;
  std::shared_ptr<PocketSphinxModelLoader> loader_;  // null when the model is not loadable
};

// The words of an utterance as one transcription, written as a person writes
// them (see written_text.h) with one segment per token; with `asSentence`, a
// closing full stop. Partial and closing results of an utterance are written
// alike, so they agree on case: the closing one adds only its full stop and
// the words its second pass settled.
Transcription transcriptionOf(const std::vector<RecognizedWord>& words, bool asSentence);

}  // namespace tarnwick::speech::platform
