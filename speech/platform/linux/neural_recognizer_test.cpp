/*
 * Runs the neural recognizer with a real model on recorded speech and near silence. The fixture's
 * NeuralSpeechRecognition makes the recognizer and the request; append feeds the request in small
 * buffers, and Answers gathers what the task's thread delivers until a final result or an error
 * ends the wait. The tests cover two utterances in one request, silence, and a cancelled task
 * followed by another on the same recognizer.
 */
#include "platform/linux/neural_recognizer.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "e2e/hub_cache.h"
#include "e2e/recordings.h"
#include "e2e/virtual_microphone.h"
#include "e2e/word_error_rate.h"
#include "platform/linux/neural_speech_recognition.h"
#include "platform/linux/pocketsphinx_speech_recognition.h"

namespace tarnwick::speech::platform {
namespace {

using namespace std::chrono_literals;

// Scales 16-bit samples to floats from -1 up to just under 1: -32768 becomes -1.0 and 16384
// becomes 0.5.
std::vector<float> recording(const std::string& suffix) {
  const e2e::Samples samples = e2e::readWave16kMono(e2e::librivoxRecording(suffix).path);
  std::vector<float> out(samples.size());
  for (size_t i = 0; i < samples.size(); ++i) out[i] = samples[i] / 32768.0f;
  return out;
}

// Faint noise at 16 kHz rather than pure zeros. The fixed seed gives the same samples on every
// run.
std::vector<float> quiet(double seconds) {
  std::vector<float> samples(static_cast<size_t>(seconds * 16000));
  uint32_t state = 99;
  for (float& sample : samples) {
    state = state * 1664525u + 1013904223u;
    // The top 24 bits fit a float exactly and give 0 up to just under 1; shifted and scaled,
    // samples stay within about 0.001 of zero.
    sample = ((state >> 8) / float(1 << 24) - 0.5f) * 0.002f;
  }
  return samples;
}

// Feeds 1024 samples a buffer, 64 ms at 16 kHz, without pacing; the last buffer holds what is
// left. It does not end the audio: callers do that themselves.
void append(RecognitionRequest& request, const std::vector<float>& samples) {
  for (size_t start = 0; start < samples.size(); start += 1024) {
    auto buffer = std::make_shared<AudioPCMBuffer>();
    buffer->format = AudioFormat{16000, 1};
    buffer->samples.assign(samples.begin() + start,
                           samples.begin() + std::min(samples.size(), start + 1024));
    buffer->frameLength = static_cast<uint32_t>(buffer->samples.size());
    request.appendAudioPCMBuffer(buffer);
  }
}

// What a task delivers, for the test to read.
class Answers {
 public:
  // The handler keeps a pointer to this object and runs on another thread, so the object must
  // outlive the task's deliveries.
  RecognitionResultHandler handler() {
    return [this](std::optional<RecognitionResult> result, std::optional<RecognitionError> error) {
      std::lock_guard lock(mutex_);
      if (result) results.push_back(*result);
      if (error) errors.push_back(*error);
      // Either a final result or an error ends the request; once set, the flag stays set through
      // later deliveries.
      ended = ended || (result && result->isFinal) || error;
      changed_.notify_all();
    };
  }
  // False when nothing has ended the request within 60 s, a limit that includes loading the model.
  // Read the results after this returns true, as the handler writes them under the lock.
  bool waitForEnd() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 60s, [this] { return ended; });
  }
  std::vector<RecognitionResult> results;
  std::vector<RecognitionError> errors;
  bool ended = false;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
};

class NeuralRecognition : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running without its model.
    ASSERT_TRUE(cache_.complete()) << e2e::kTestModel << " is not in the hub's cache";
  }

  // The whole request at once, before the model has loaded; its end awaited.
  void recognize(const std::vector<float>& audio, Answers& answers) {
    auto recognizer = service_.makeRecognizer(Locale{"en-US"});
    auto request = service_.makeRequest();
    request->setShouldReportPartialResults(true);
    request->setAddsPunctuation(true);
    auto task = recognizer->recognitionTask(*request, answers.handler());
    append(*request, audio);
    request->endAudio();
    EXPECT_TRUE(answers.waitForEnd());
  }

  // The order matters: service_ is built from the two members above it and destroyed before them.
  e2e::PrivateHubCache cache_{{e2e::kTestModel}};
  PocketSphinxSpeechRecognition fallback_{TARNWICK_POCKETSPHINX_MODELDIR};
  NeuralSpeechRecognition service_{cache_.path(), fallback_};
};

TEST_F(NeuralRecognition, AudioGivenWhileTheModelLoadsGivesEachUtteranceItsSentenceThenTheFinal) {
  std::vector<float> audio = quiet(0.5);
  for (const std::vector<float>& part :
       {recording("0880"), quiet(1.5), recording("0930"), quiet(1.0)}) {
    audio.insert(audio.end(), part.begin(), part.end());
  }
  Answers answers;
  recognize(audio, answers);
  ASSERT_TRUE(answers.errors.empty()) << answers.errors.front().localizedDescription;
  std::vector<const RecognitionResult*> closing;
  for (const RecognitionResult& result : answers.results) {
    // Closing results carry the metadata and partial ones do not, so this leaves the partial
    // results out.
    if (result.hasSpeechRecognitionMetadata) closing.push_back(&result);
  }
  // Fatal on mismatch, because the checks below index into closing.
  ASSERT_EQ(closing.size(), 3u) << "two utterances, then the last again as final";
  EXPECT_TRUE(answers.results.back().isFinal);
  // The reference has eight words, so 0.25 allows two word errors.
  EXPECT_LE(e2e::wordErrorRate("he was not an ill disposed young man",
                               closing[0]->bestTranscription.formattedString),
            0.25);
  EXPECT_EQ(closing[1]->bestTranscription.formattedString,
            "He might even have been made amiable himself.");
  const auto& first = closing[0]->bestTranscription.segments;
  const auto& second = closing[1]->bestTranscription.segments;
  // The first utterance's last word must end before the second's first word starts, which fails if
  // times restart with each utterance.
  EXPECT_LT(first.back().timestamp + first.back().duration, second.front().timestamp);
  EXPECT_GT(second.front().timestamp, 4.0) << "times count from the request's start";
}

TEST_F(NeuralRecognition, SilenceAloneEndsWithTheNoSpeechError) {
  Answers answers;
  recognize(quiet(3.0), answers);
  EXPECT_TRUE(answers.results.empty());
  ASSERT_EQ(answers.errors.size(), 1u);
  // Literal values pin the no-speech domain and code that Recognition delivers, so a changed
  // constant fails here.
  EXPECT_EQ(answers.errors[0].domain, "kAFAssistantErrorDomain");
  EXPECT_EQ(answers.errors[0].code, 1110);
}

TEST_F(NeuralRecognition, NothingIsDeliveredAfterCancel) {
  Answers answers;
  auto recognizer = service_.makeRecognizer(Locale{"en-US"});
  auto request = service_.makeRequest();
  auto task = recognizer->recognitionTask(*request, answers.handler());
  append(*request, recording("0880"));
  task->cancel();
  request->endAudio();
  // The absence of an answer cannot be waited for, so the test leaves a fixed time in which a
  // stray delivery would show up.
  std::this_thread::sleep_for(2s);
  EXPECT_TRUE(answers.results.empty());
  EXPECT_TRUE(answers.errors.empty());
  // The recognizer serves the next request all the same (and the model has
  // loaded before the test process ends).
  Answers next;
  auto second = service_.makeRequest();
  // The same recognizer reuses its loader, so this task gets an answer only if the cancelled one
  // has let go of the model.
  auto nextTask = recognizer->recognitionTask(*second, next.handler());
  append(*second, quiet(1.0));
  second->endAudio();
  ASSERT_TRUE(next.waitForEnd());
  ASSERT_EQ(next.errors.size(), 1u);
  EXPECT_EQ(next.errors[0].code, 1110);
}

}  // namespace
}  // namespace tarnwick::speech::platform
