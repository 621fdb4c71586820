// The scripted recognizer: answers every perform call from the scenario and
// records each call it receives in the trace.
#include <new>
#include <string>

#include "platform/scripted/scripted_scenario.h"
#include "platform/text_recognition.h"

namespace tarnwick::ocr {

using scripted::scenario;
using scripted::trace;

namespace {

std::string joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) {
    if (!text.empty()) text += ',';
    text += item;
  }
  return text;
}

const char* boolText(bool value) { return value ? "true" : "false"; }

}  // namespace

void TextRecognitionRequest::setRecognitionLevel(RecognitionLevel level) {
  trace("request.recognitionLevel " + std::to_string(static_cast<int>(level)));
  recognitionLevel_ = level;
}

void TextRecognitionRequest::setUsesLanguageCorrection(bool enabled) {
  trace(std::string("request.usesLanguageCorrection ") + boolText(enabled));
  usesLanguageCorrection_ = enabled;
}

void TextRecognitionRequest::setRecognitionLanguages(std::vector<std::string> languages) {
  trace("request.recognitionLanguages " + joined(languages));
  recognitionLanguages_ = std::move(languages);
}

void TextRecognitionRequest::setAutomaticallyDetectsLanguage(bool enabled) {
  trace(std::string("request.automaticallyDetectsLanguage ") + boolText(enabled));
  automaticallyDetectsLanguage_ = enabled;
}

// The completion handler always runs, with the scripted request error if
// there is one; the scripted perform error is returned after it, so a
// scenario can have both.
std::optional<RecognitionError> ImageRequestHandler::perform(TextRecognitionRequest& request) {
  trace("handler.perform " + std::to_string(image_.width()) + "x" +
        std::to_string(image_.height()));
  const scripted::Scenario& script = scenario();
  if (script.performRunsOutOfMemory) throw std::bad_alloc();
  request.results_ = script.results;
  std::optional<RecognitionError> requestError;
  if (script.requestError) requestError = RecognitionError{*script.requestError};
  trace(std::string("request.completionHandler ") + (requestError ? "error" : "results"));
  request.completionHandler_(request, requestError);
  if (script.performError) return RecognitionError{*script.performError};
  return std::nullopt;
}

}  // namespace tarnwick::ocr
