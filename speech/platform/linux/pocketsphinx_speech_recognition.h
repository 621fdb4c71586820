#pragma once

#include <string>

#include "platform/speech_recognition.h"

namespace tarnwick::speech::platform {

// Speech recognition on PocketSphinx with the models installed under
// `modelDirectory` (Debian's layout, see pocketsphinx_models.h). Linux has no
// privacy control for speech recognition, so the process is always authorized.
class PocketSphinxSpeechRecognition : public SpeechRecognition {
 public:
  explicit PocketSphinxSpeechRecognition(std::string modelDirectory);

  // One locale per installed model, in folder-name order.
  std::optional<std::vector<Locale>> supportedLocales() override;
  // Starts loading the model in the background; null for a locale of no model.
  std::unique_ptr<SpeechRecognizer> makeRecognizer(const Locale& locale) override;
  int authorizationStatus() override { return kSpeechAuthorized; }
  void requestAuthorization(std::function<void(int status)> answer) override;
  std::unique_ptr<RecognitionRequest> makeRequest() override;

 private:
  std::string modelDirectory_;
};

}  // namespace tarnwick::speech::platform
