// Decodes recordings with a neural model of the hub's cache, without a sound
// server or a clock: what the model itself makes of the audio, the bench's
// measure of the model's own limit beside the live helper's.
//
// Usage: speech-offline REPOSITORY LANGUAGE [--stream] FILE.wav...
//   The whole recording is read in one pass (cut at the voice gate's
//   utterances when longer than 20 s). With --stream, the audio goes through
//   the live helper's stream instead (partial passes included), fed at once.
// Prints one line per file: load seconds (first file), pass seconds, text.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "e2e/virtual_microphone.h"
#include "platform/linux/dictation_stream.h"
#include "platform/linux/neural_models.h"
#include "platform/linux/neural_recognizer.h"
#include "platform/linux/onnxruntime_speech_model.h"

using namespace tarnwick::speech;
using namespace tarnwick::speech::platform;

namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string decode(Transcriber& model, const std::vector<float>& audio, bool stream, int* passes) {
  std::string text;
  DictationStream::Settings settings;
  settings.reportsPartialResults = stream;
  double closedUntil = -1;  // where the last closing result's words start
  DictationStream dictation(model, settings, [&](RecognitionResult result) {
    ++*passes;
    const auto& segments = result.bestTranscription.segments;
    if (!result.hasSpeechRecognitionMetadata || segments.empty()) return;
    // The final result repeats the last closing one when no utterance was open.
    if (segments.front().timestamp <= closedUntil) return;
    closedUntil = segments.front().timestamp;
    if (!text.empty()) text += ' ';
    text += result.bestTranscription.formattedString;
  });
  constexpr size_t kPiece = 1024;
  for (size_t at = 0; at < audio.size(); at += kPiece) {
    dictation.append(&audio[at], std::min(kPiece, audio.size() - at), false);
  }
  dictation.finish();
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: speech-offline REPOSITORY LANGUAGE [--stream] FILE.wav...\n");
    return 2;
  }
  prepareOnnxRuntime();
  const std::string repository = argv[1];
  const std::string language = argv[2];
  std::optional<InstalledModel> installed;
  for (const InstalledModel& model : installedModels(hubCacheFolder())) {
    if (model.model.repository == repository) installed = model;
  }
  if (!installed) {
    std::fprintf(stderr, "speech-offline: %s is not in the hub's cache\n", repository.c_str());
    return 1;
  }
  const auto loadStart = std::chrono::steady_clock::now();
  ModelLoadFailure failure;
  const unsigned threads = std::min(2u, usableCores());
  std::unique_ptr<OnnxRuntimeSpeechModel> model =
      OnnxRuntimeSpeechModel::load(*installed, language, threads, &failure);
  if (!model) {
    std::fprintf(stderr, "speech-offline: %s %s\n", failure.file.c_str(), failure.what.c_str());
    return 1;
  }
  std::printf("load %.3f s\n", secondsSince(loadStart));
  bool stream = false;
  for (int i = 3; i < argc; ++i) {
    if (std::strcmp(argv[i], "--stream") == 0) {
      stream = true;
      continue;
    }
    const e2e::Samples pcm = e2e::readWave16kMono(argv[i]);
    std::vector<float> audio(pcm.size());
    for (size_t s = 0; s < pcm.size(); ++s) audio[s] = pcm[s] / 32768.0f;
    const auto start = std::chrono::steady_clock::now();
    std::string text;
    int results = 0;
    if (!stream && audio.size() <= 20 * 16000) {
      text = model->transcribe(audio).text;
    } else {
      text = decode(*model, audio, stream, &results);
    }
    std::printf("%.1f s audio, %.3f s, %d results: %s\n", audio.size() / 16000.0,
                secondsSince(start), results, text.c_str());
  }
  return 0;
}
