// Text recognition: finds the lines of text in one decoded image.
//
// Contract:
// - A `TextRecognitionRequest` carries the completion handler it was made
//   with and four settings, applied through its setters: the recognition
//   level, language correction, the recognition languages (BCP 47 tags, in
//   order of priority) and automatic language detection. Settings never set
//   keep the backend's defaults.
// - An `ImageRequestHandler` is bound to one decoded image. `perform` runs
//   the request over that image synchronously on the calling thread: the
//   completion handler is called exactly once and has returned before
//   `perform` returns, whatever the outcome. The handler gets the finished
//   request (its results are readable from it) and, when recognition of the
//   request failed, that error.
// - `perform` returns an error when the whole call fails (for instance, a
//   recognition language whose model is not installed); the error's
//   description is a human-readable text that names the cause.
// - Results are observations, each with a bounding box normalised to the
//   image size (0 to 1) with its origin in the lower-left corner, and its
//   candidates, best first, with single-precision confidences from 0 to 1.
// - Nothing here writes to standard output or standard error: the engine's
//   own messages are switched off.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/image_decoding.h"

namespace tarnwick::ocr {

// A rectangle normalised to the image size, origin in the lower-left corner,
// y growing upwards.
struct NormalizedRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

struct RecognizedText {
  std::string string;  // UTF-8
  float confidence = 0;
};

// What kind of result an observation is. Only recognized-text observations
// carry text; the other kind stands for any other result a recognizer may
// report.
enum class ObservationKind { recognizedText, other };

struct Observation {
  ObservationKind kind = ObservationKind::recognizedText;
  NormalizedRect boundingBox;
  std::vector<RecognizedText> candidates;  // best first

  // At most `maxCount` candidates, best first.
  std::vector<RecognizedText> topCandidates(std::size_t maxCount) const {
    auto end =
        candidates.begin() + static_cast<std::ptrdiff_t>(std::min(maxCount, candidates.size()));
    return {candidates.begin(), end};
  }
};

struct RecognitionError {
  std::string localizedDescription;
};

// Values of the recognition-level enumeration.
enum class RecognitionLevel : int { accurate = 0, fast = 1 };

class TextRecognitionRequest;

using CompletionHandler =
    std::function<void(const TextRecognitionRequest&, const std::optional<RecognitionError>&)>;

class TextRecognitionRequest {
 public:
  explicit TextRecognitionRequest(CompletionHandler completionHandler)
      : completionHandler_(std::move(completionHandler)) {}

  void setRecognitionLevel(RecognitionLevel level);
  void setUsesLanguageCorrection(bool enabled);
  void setRecognitionLanguages(std::vector<std::string> languages);
  void setAutomaticallyDetectsLanguage(bool enabled);

  // The observations of the last perform call, or none when it produced no
  // result list.
  const std::optional<std::vector<Observation>>& results() const { return results_; }

 private:
  friend class ImageRequestHandler;

  CompletionHandler completionHandler_;
  std::optional<RecognitionLevel> recognitionLevel_;
  std::optional<bool> usesLanguageCorrection_;
  std::optional<std::vector<std::string>> recognitionLanguages_;
  std::optional<bool> automaticallyDetectsLanguage_;
  std::optional<std::vector<Observation>> results_;
};

class ImageRequestHandler {
 public:
  explicit ImageRequestHandler(Image image) : image_(std::move(image)) {}

  // Performs `request` over the image; see the contract above. Returns the
  // failure of the whole call, or none on success.
  std::optional<RecognitionError> perform(TextRecognitionRequest& request);

 private:
  Image image_;
};

}  // namespace tarnwick::ocr
