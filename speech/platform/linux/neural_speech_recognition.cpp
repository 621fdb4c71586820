/*
 * Routes each locale to an installed neural model or, where none speaks its language, to the
 * fallback recognition. languagesOf and modelLanguageOf link models, languages and locale
 * identifiers; supportedLocales and makeRecognizer both build on them, so what is offered matches
 * what is served. Both look at the hub cache anew on each call.
 */
#include "platform/linux/neural_speech_recognition.h"

#include <algorithm>
#include <set>
#include <thread>

#include "platform/linux/neural_recognizer.h"
#include "platform/linux/onnxruntime_speech_model.h"
#include "platform/linux/queued_request.h"

namespace tarnwick::speech::platform {

namespace {

std::vector<std::string> languagesOf(const InstalledModel& installed) {
  return installed.model.multilingual ? multilingualLanguages() : std::vector<std::string>{"en"};
}

}  // namespace

// Only a whole identifier from localesOf matches: "en-GB" gives "en", while an unlisted one gives
// nullopt and leaves the locale to the fallback.
std::optional<std::string> modelLanguageOf(const std::string& localeIdentifier) {
  for (const std::string& language : multilingualLanguages()) {
    const std::vector<std::string> locales = localesOf(language);
    if (std::find(locales.begin(), locales.end(), localeIdentifier) != locales.end())
      return language;
  }
  return std::nullopt;
}

// The first match wins, so the order of `installed` is the order of preference.
std::optional<InstalledModel> modelFor(const std::vector<InstalledModel>& installed,
                                       const std::string& language) {
  for (const InstalledModel& model : installed) {
    const std::vector<std::string> languages = languagesOf(model);
    if (std::find(languages.begin(), languages.end(), language) != languages.end()) return model;
  }
  return std::nullopt;
}

NeuralSpeechRecognition::NeuralSpeechRecognition(std::filesystem::path hubCache,
                                                 SpeechRecognition& fallback)
    : hubCache_(std::move(hubCache)), fallback_(fallback) {
  prepareOnnxRuntime();
}

std::optional<std::vector<Locale>> NeuralSpeechRecognition::supportedLocales() {
  std::vector<Locale> locales;
  std::set<std::string> offered;
  std::set<std::string> spoken;
  for (const InstalledModel& model : installedModels(hubCache_)) {
    for (const std::string& language : languagesOf(model)) {
      // A language that an earlier model speaks adds nothing new, so its locales are skipped.
      if (!spoken.insert(language).second) continue;
      for (const std::string& identifier : localesOf(language)) {
        if (offered.insert(identifier).second) locales.push_back(Locale{identifier});
      }
    }
  }
  for (const Locale& locale : fallback_.supportedLocales().value_or(std::vector<Locale>{})) {
    const std::optional<std::string> language = modelLanguageOf(locale.identifier);
    // The fallback keeps a locale when no neural model speaks its language, or when the language
    // is unknown here. With an English model installed, its en-US is left out.
    if (!language || !spoken.count(*language)) locales.push_back(locale);
  }
  return locales;
}

std::unique_ptr<SpeechRecognizer> NeuralSpeechRecognition::makeRecognizer(const Locale& locale) {
  if (const std::optional<std::string> language = modelLanguageOf(locale.identifier)) {
    if (std::optional<InstalledModel> model = modelFor(installedModels(hubCache_), *language)) {
      // This only stores the model's description; loading waits for the recognizer's first task.
      return std::make_unique<NeuralRecognizer>(std::move(*model), *language, locale.identifier);
    }
  }
  return fallback_.makeRecognizer(locale);
}

void NeuralSpeechRecognition::requestAuthorization(std::function<void(int status)> answer) {
  // The answer comes on a detached thread, possibly after this returns, so whatever the callback
  // captures must still be alive then.
  std::thread([answer = std::move(answer)] { answer(kSpeechAuthorized); }).detach();
}

std::unique_ptr<RecognitionRequest> NeuralSpeechRecognition::makeRequest() {
  // NeuralRecognizer casts requests to this type and ends a task given any other with an error.
  return std::make_unique<QueuedRecognitionRequest>();
}

}  // namespace tarnwick::speech::platform
