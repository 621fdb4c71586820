/*
 * Loads models out of a hub cache and checks what they transcribe and which file a failed load
 * blames. The parameterized tests run for two repositories, while the last test spoils single
 * files. Each test calls prepareOnnxRuntime() before its first load, because the variable it sets
 * counts only before the runtime starts.
 */
#include "platform/linux/onnxruntime_speech_model.h"

#include <gtest/gtest.h>

#include <random>

#include "e2e/hub_cache.h"
#include "e2e/recordings.h"
#include "e2e/virtual_microphone.h"
#include "e2e/word_error_rate.h"

namespace tarnwick::speech::platform {
namespace {

using e2e::PrivateHubCache;

// Scales 16-bit samples to the range from -1 to just under 1: 16384 becomes 0.5, -32768 becomes
// -1.
std::vector<float> floatsOf(const e2e::Samples& samples) {
  std::vector<float> out(samples.size());
  for (size_t i = 0; i < samples.size(); ++i) out[i] = samples[i] / 32768.0f;
  return out;
}

// Null means either that the repository is not installed or that its load failed. Only the second
// fills in `failure`, so a test expecting a failed load must check those fields too.
std::unique_ptr<OnnxRuntimeSpeechModel> loaded(const PrivateHubCache& cache,
                                               const std::string& repository,
                                               const std::string& language,
                                               ModelLoadFailure* failure = nullptr) {
  for (const InstalledModel& model : installedModels(cache.path())) {
    if (model.model.repository == repository) {
      return OnnxRuntimeSpeechModel::load(model, language, 2, failure);
    }
  }
  return nullptr;
}

class SpeechModels : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    prepareOnnxRuntime();
    ASSERT_TRUE(cache_.complete())
        << GetParam() << " is not in the hub's cache: run tools/fetch-speech-models.sh";
  }
  PrivateHubCache cache_{{GetParam()}};
};

INSTANTIATE_TEST_SUITE_P(, SpeechModels,
                         ::testing::Values(e2e::kTestModel, "onnx-community/whisper-base"),
                         [](const auto& info) {
                           // GoogleTest wants letters, digits and underscores here, which rules
                           // out a repository name with its slash and hyphen.
                           return std::string(info.param).find("whisper") != std::string::npos
                                      ? "Whisper"
                                      : "Moonshine";
                         });

TEST_P(SpeechModels, ReadARecordingAsWrittenText) {
  auto model = loaded(cache_, GetParam(), "en");
  ASSERT_TRUE(model);
  const e2e::Recording recording = e2e::librivoxRecording("0930");
  const Transcript transcript = model->transcribe(floatsOf(e2e::readWave16kMono(recording.path)));
  ASSERT_TRUE(transcript.ok) << transcript.failure;
  EXPECT_EQ(transcript.text, "He might even have been made amiable himself.");
}

TEST_P(SpeechModels, HearNothingInSilenceOrNoise) {
  auto model = loaded(cache_, GetParam(), "en");
  ASSERT_TRUE(model);
  // The fixed seed repeats the same hiss on each run. Two seconds allow a pass at most 2 * 8 + 8 =
  // 24 tokens.
  std::mt19937 random(11);
  std::normal_distribution<float> noise(0, 0.05f);
  std::vector<float> hiss(2 * 16000);
  for (float& sample : hiss) sample = noise(random);
  for (const std::vector<float>& audio : {std::vector<float>(2 * 16000, 0.0f), hiss}) {
    const Transcript transcript = model->transcribe(audio);
    EXPECT_TRUE(transcript.ok) << transcript.failure;
    EXPECT_EQ(transcript.text, "");
  }
}

TEST(SpeechModel, ABitFlippedFileIsDamagedByItsDigestAndAMissingOneNamed) {
  prepareOnnxRuntime();
  PrivateHubCache cache;
  const std::string file = "onnx/decoder_model_merged.onnx";
  std::string bytes = PrivateHubCache::bytesOf(e2e::kTestModel, file);
  ASSERT_FALSE(bytes.empty());
  // The size stays the same, and load() reports the digest mismatch even if the runtime rejects
  // the file first.
  bytes[bytes.size() / 2] ^= 1;
  const std::filesystem::path damaged = cache.addDamaged(e2e::kTestModel, file, &bytes);
  ModelLoadFailure failure;
  EXPECT_FALSE(loaded(cache, e2e::kTestModel, "en", &failure));
  EXPECT_EQ(failure.file, damaged);
  EXPECT_EQ(failure.what, "is damaged (its SHA-256 is not the one the hub gave)");

  PrivateHubCache partial;
  const std::filesystem::path missing =
      partial.addDamaged(e2e::kTestModel, "tokenizer.json", nullptr);
  // Presence is checked before any digest or session, and the whole struct is replaced, so nothing
  // of the first failure lingers.
  EXPECT_FALSE(loaded(partial, e2e::kTestModel, "en", &failure));
  EXPECT_EQ(failure.file, missing);
  EXPECT_EQ(failure.what, "is missing");
}

}  // namespace
}  // namespace tarnwick::speech::platform
