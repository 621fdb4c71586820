#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/linux/neural_models.h"
#include "platform/speech_recognition.h"

namespace tarnwick::speech::platform {

// Speech recognition on the neural models found in the hub's cache, with
// another service (PocketSphinx) for the locales no such model speaks: a
// machine without any neural model still dictates en-US. Linux has no
// privacy control for speech recognition, so the process is always
// authorized. Requests are QueuedRecognitionRequests, which both kinds of
// recognizer read.
class NeuralSpeechRecognition : public SpeechRecognition {
 public:
  NeuralSpeechRecognition(std::filesystem::path hubCache, SpeechRecognition& fallback);

  // The locales of the installed models' languages, then the fallback's
  // that none of them has.
  std::optional<std::vector<Locale>> supportedLocales() override;
  // The best installed model for the locale's language (an English-only
  // model before a multilingual one for English), else the fallback's.
  std::unique_ptr<SpeechRecognizer> makeRecognizer(const Locale& locale) override;
  int authorizationStatus() override { return kSpeechAuthorized; }
  void requestAuthorization(std::function<void(int status)> answer) override;
  std::unique_ptr<RecognitionRequest> makeRequest() override;

 private:
  std::filesystem::path hubCache_;
  SpeechRecognition& fallback_;
};

// The model's language code of a locale identifier it offers ("en-GB" →
// "en", "nb-NO" → "no"), if any.
std::optional<std::string> modelLanguageOf(const std::string& localeIdentifier);

// The installed model that serves `language` best, if any.
std::optional<InstalledModel> modelFor(const std::vector<InstalledModel>& installed,
                                       const std::string& language);

}  // namespace tarnwick::speech::platform
