/*
 * Turns the models found under one directory into locales and recognizers, and makes the requests
 * that those recognizers read. It keeps only the directory and asks for the models anew at each
 * call.
 */
#include "platform/linux/pocketsphinx_speech_recognition.h"

#include <thread>

#include "platform/linux/pocketsphinx_decoder.h"
#include "platform/linux/pocketsphinx_models.h"
#include "platform/linux/pocketsphinx_recognizer.h"
#include "platform/linux/queued_request.h"

namespace tarnwick::speech::platform {

PocketSphinxSpeechRecognition::PocketSphinxSpeechRecognition(std::string modelDirectory)
    : modelDirectory_(std::move(modelDirectory)) {
  silencePocketSphinxLogging();
}

std::optional<std::vector<Locale>> PocketSphinxSpeechRecognition::supportedLocales() {
  std::vector<Locale> locales;
  for (const PocketSphinxModel& model : findPocketSphinxModels(modelDirectory_)) {
    locales.push_back(Locale{model.localeIdentifier});
  }
  return locales;
}

std::unique_ptr<SpeechRecognizer> PocketSphinxSpeechRecognition::makeRecognizer(
    const Locale& locale) {
  for (PocketSphinxModel& model : findPocketSphinxModels(modelDirectory_)) {
    // The identifiers have to match exactly, so "en" does not find "en-US". The list belongs to
    // this loop alone, so the model can be moved out of it.
    if (model.localeIdentifier == locale.identifier) {
      return std::make_unique<PocketSphinxRecognizer>(std::move(model));
    }
  }
  return nullptr;
}

void PocketSphinxSpeechRecognition::requestAuthorization(std::function<void(int status)> answer) {
  // The answer comes on a detached thread, which owns the callback and uses nothing of this
  // object.
  std::thread([answer = std::move(answer)] { answer(kSpeechAuthorized); }).detach();
}

std::unique_ptr<RecognitionRequest> PocketSphinxSpeechRecognition::makeRequest() {
  return std::make_unique<QueuedRecognitionRequest>();
}

}  // namespace tarnwick::speech::platform
