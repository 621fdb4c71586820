#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/dictation_stream.h"
#include "platform/linux/neural_models.h"

namespace tarnwick::speech::platform {

// Why a model could not be loaded: the file at fault (empty when it is no one
// file's fault) and what is wrong with it.
struct ModelLoadFailure {
  std::filesystem::path file;
  std::string what;
  bool outOfMemory = false;
};

// One neural recognizer on ONNX Runtime: the encoder and the decoder of a
// Moonshine or Whisper export, and its tokenizer. Decoding is greedy, with
// the decoder's attention cache; the model is told its language (Whisper's
// language token) and never guesses it. A pass that reads as no speech
// (Whisper's no-speech token likely, or tokens the model itself hardly
// believed) gives an empty text.
//
// Threads: transcribe() one call at a time; the runtime's own threads
// (`threads` per pass) work inside it.
class OnnxRuntimeSpeechModel : public Transcriber {
 public:
  // Loads `installed` for `language` (a code of multilingualLanguages(), or
  // "en"). Every model file is checked first: present, readable, and where
  // the hub's cache names its blob by its SHA-256, of that digest. Null, with
  // `failure` filled in, when it cannot be used.
  static std::unique_ptr<OnnxRuntimeSpeechModel> load(const InstalledModel& installed,
                                                      const std::string& language, unsigned threads,
                                                      ModelLoadFailure* failure);
  ~OnnxRuntimeSpeechModel() override;

  Transcript transcribe(const std::vector<float>& audio) override;

  struct Parts;

 private:
  explicit OnnxRuntimeSpeechModel(std::unique_ptr<Parts> parts);
  std::unique_ptr<Parts> parts_;
};

// Readies the runtime for the process, before any load and while no other
// thread runs: its usage data collection off (the release would keep a device
// identifier and an event database under the user's home and write a file in
// /tmp for each process), whatever the environment says. The runtime's own
// logging is off from its first use.
void prepareOnnxRuntime();

}  // namespace tarnwick::speech::platform
