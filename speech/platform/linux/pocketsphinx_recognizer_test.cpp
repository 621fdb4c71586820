/*
 * Runs whole recognition requests through the real service and the installed model, and checks
 * texts, times, case and errors. Helpers build float samples from recordings and quiet noise, and
 * appendInBuffers cuts them into tap-sized buffers for a request. The task answers on a thread of
 * its own; Answers collects what it delivers under a lock, and the test blocks in waitForEnd
 * before it reads copies. The handler keeps a bare pointer to its Answers, so an Answers has to
 * outlive the task it serves.
 */
#include "platform/linux/pocketsphinx_recognizer.h"

#include <gtest/gtest.h>
#include <samplerate.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "e2e/word_error_rate.h"
#include "platform/linux/pocketsphinx_models.h"
#include "platform/linux/pocketsphinx_speech_recognition.h"
#include "platform/linux/queued_request.h"

namespace tarnwick::speech::platform {
namespace {

using namespace std::chrono_literals;
using e2e::comparableWords;
using e2e::wordErrorRate;

// Strings at namespace scope are built in the order of their definitions, so this one has to stand
// before the two paths made from it.
const std::string kLibrivox = std::string(TARNWICK_POCKETSPHINX_TESTDATA) + "/librivox/";
const std::string kShortRecording = kLibrivox + "sense_and_sensibility_01_austen_64kb-0880.wav";
const std::string kOtherRecording = kLibrivox + "sense_and_sensibility_01_austen_64kb-0930.wav";
// "go forward ten meters", headerless 16 kHz mono samples.
const std::string kNumberRecording = std::string(TARNWICK_POCKETSPHINX_TESTDATA) + "/goforward.raw";

// The 16 kHz mono samples of a RIFF WAVE file, as floats.
std::vector<float> readWave(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(file)), {});
  // The header is not parsed: the samples run from the first "data" tag to the end of the file,
  // past 4 bytes of tag and 4 of size. With the tag at byte 36, a file of 32044 bytes gives (32044
  // - 36 - 8) / 2 = 16000 samples, one second. A file without the tag gives no samples.
  const size_t data = bytes.find("data");
  if (data == std::string::npos) return {};
  std::vector<float> samples((bytes.size() - data - 8) / 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    int16_t value;
    // Copying the bytes avoids reading an int16_t through a char pointer; the host's byte order
    // has to be that of the file. Dividing by 32768 maps -32768 to -1.0 and 32767 to just below
    // 1.0.
    std::memcpy(&value, &bytes[data + 8 + 2 * i], 2);
    samples[i] = value / 32768.0f;
  }
  return samples;
}

// Without a header the whole file is samples, two bytes each; an odd last byte is dropped by the
// division.
std::vector<float> readRaw(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(file)), {});
  std::vector<float> samples(bytes.size() / 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    int16_t value;
    std::memcpy(&value, &bytes[2 * i], 2);
    samples[i] = value / 32768.0f;
  }
  return samples;
}

// Quiet noise, as a microphone in a still room gives it.
std::vector<float> roomTone(double seconds, double rate = 16000) {
  std::vector<float> samples(static_cast<size_t>(seconds * rate));
  // The fixed seed makes the noise the same in every run, so a failure can be repeated.
  uint32_t state = 12345;
  for (float& sample : samples) {
    state = state * 1664525u + 1013904223u;
    // The upper 24 bits of the state divided by 2^24 lie in [0, 1); shifted and scaled they become
    // noise between -0.001 and 0.001. The multiplication above wraps at 32 bits, which is well
    // defined for unsigned values.
    sample = ((state >> 8) / float(1 << 24) - 0.5f) * 0.002f;
  }
  return samples;
}

std::vector<float> joined(std::initializer_list<std::vector<float>> parts) {
  std::vector<float> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// 16 kHz mono as 48 kHz stereo, as a desktop microphone gives it.
std::vector<float> asStereo48k(const std::vector<float>& mono) {
  // Three output frames come from each input frame; the 64 extra leave room for rounding. The loop
  // below reads output_frames_gen, the count really written, and not the size of this vector.
  std::vector<float> upsampled(mono.size() * 3 + 64);
  SRC_DATA data{};
  data.data_in = mono.data();
  data.input_frames = static_cast<long>(mono.size());
  data.data_out = upsampled.data();
  data.output_frames = static_cast<long>(upsampled.size());
  data.src_ratio = 3.0;
  EXPECT_EQ(src_simple(&data, SRC_SINC_BEST_QUALITY, 1), 0);
  std::vector<float> stereo;
  for (long i = 0; i < data.output_frames_gen; ++i) {
    // The same sample goes to left and right, so mixing the channels evenly gives the mono signal
    // back.
    stereo.push_back(upsampled[i]);
    stereo.push_back(upsampled[i]);
  }
  return stereo;
}

// Samples are interleaved, so a buffer takes 1024 frames times the channel count and no frame is
// split between two buffers. The last buffer may be shorter: 2500 mono samples go in as 1024, 1024
// and 452.
void appendInBuffers(RecognitionRequest& request, const std::vector<float>& samples,
                     AudioFormat format) {
  const size_t perBuffer = 1024 * format.channelCount;
  for (size_t start = 0; start < samples.size(); start += perBuffer) {
    auto buffer = std::make_shared<AudioPCMBuffer>();
    buffer->format = format;
    buffer->samples.assign(samples.begin() + start,
                           samples.begin() + std::min(samples.size(), start + perBuffer));
    // The length counts frames, not floats: 2048 stereo samples are 1024 frames.
    buffer->frameLength = static_cast<uint32_t>(buffer->samples.size() / format.channelCount);
    request.appendAudioPCMBuffer(buffer);
  }
}

// Everything a task delivers, kept for the test to read.
class Answers {
 public:
  RecognitionResultHandler handler() {
    return [this](std::optional<RecognitionResult> result, std::optional<RecognitionError> error) {
      std::lock_guard lock(mutex_);
      // Results have to arrive on another thread than the one that made this object, so an Answers
      // must be created on the test's own thread.
      EXPECT_TRUE(std::this_thread::get_id() != testThread_);
      if (result) results_.push_back(*result);
      if (error) errors_.push_back(*error);
      // Once set, this is not reset, so each task needs a fresh Answers; with a used one
      // waitForEnd would return at once.
      if ((result && result->isFinal) || error) ended_ = true;
      ++calls_;
      changed_.notify_all();
    };
  }

  // Waits for a final result or an error.
  bool waitForEnd(std::chrono::seconds limit = 30s) {
    std::unique_lock lock(mutex_);
    // The predicate is checked before the first wait, so an end that came earlier is not missed.
    // False means the limit passed without an end.
    return changed_.wait_for(lock, limit, [this] { return ended_; });
  }

  // Returns a copy, because the task's thread may still be appending once the lock is released.
  std::vector<RecognitionResult> results() {
    std::lock_guard lock(mutex_);
    return results_;
  }
  std::vector<RecognitionError> errors() {
    std::lock_guard lock(mutex_);
    return errors_;
  }
  int calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<RecognitionResult> results_;
  std::vector<RecognitionError> errors_;
  bool ended_ = false;
  int calls_ = 0;
  std::thread::id testThread_ = std::this_thread::get_id();
};

// Joins the closing results into one transcript for comparison by words. Partial results carry no
// metadata and are skipped, as their words come again in the closing one.
std::string closingTexts(const std::vector<RecognitionResult>& results) {
  std::string text;
  double lastEnd = -1;
  for (const auto& result : results) {
    if (!result.hasSpeechRecognitionMetadata || result.bestTranscription.segments.empty()) continue;
    // The final result may repeat the last closing one; it adds nothing.
    if (result.bestTranscription.segments.front().timestamp < lastEnd) continue;
    text += result.bestTranscription.formattedString + " ";
    const auto& last = result.bestTranscription.segments.back();
    lastEnd = last.timestamp + last.duration;
  }
  return text;
}

class PocketSphinxRecognition : public testing::Test {
 protected:
  // Recognizes `samples` of `format` as one whole request: a task first, then
  // the audio in tap-sized buffers, then its end; true once the task has ended.
  bool recognizeWhole(Answers& answers, const std::vector<float>& samples, AudioFormat format,
                      bool partialResults, bool punctuation = false) {
    auto recognizer = service_.makeRecognizer(Locale{"en-US"});
    auto request = service_.makeRequest();
    request->setShouldReportPartialResults(partialResults);
    request->setAddsPunctuation(punctuation);
    auto task = recognizer->recognitionTask(*request, answers.handler());
    appendInBuffers(*request, samples, format);
    request->endAudio();
    return answers.waitForEnd();
  }

  PocketSphinxSpeechRecognition service_{TARNWICK_POCKETSPHINX_MODELDIR};
};

TEST_F(PocketSphinxRecognition, OffersExactlyTheInstalledEnglishModel) {
  const auto locales = service_.supportedLocales();
  ASSERT_TRUE(locales);
  ASSERT_EQ(locales->size(), 1u);
  EXPECT_EQ((*locales)[0].identifier, "en-US");
  EXPECT_EQ(service_.makeRecognizer(Locale{"de-DE"}), nullptr);
  EXPECT_EQ(service_.authorizationStatus(), kSpeechAuthorized);
  auto recognizer = service_.makeRecognizer(Locale{"en-US"});
  ASSERT_NE(recognizer, nullptr);
  EXPECT_TRUE(recognizer->isAvailable());
  EXPECT_TRUE(recognizer->supportsOnDeviceRecognition());
}

TEST_F(PocketSphinxRecognition, AudioGivenWhileTheModelLoadsIsRecognizedWithPartialsAndAFinal) {
  auto recognizer = service_.makeRecognizer(Locale{"en-US"});
  auto request = service_.makeRequest();
  request->setShouldReportPartialResults(true);
  request->setAddsPunctuation(true);
  // All audio is in the request before the task exists and the model is ready.
  appendInBuffers(*request, joined({roomTone(0.5), readWave(kShortRecording), roomTone(1.0)}),
                  {16000, 1});
  request->endAudio();
  Answers answers;
  auto task = recognizer->recognitionTask(*request, answers.handler());
  ASSERT_TRUE(answers.waitForEnd());

  const auto results = answers.results();
  EXPECT_TRUE(answers.errors().empty());
  ASSERT_GE(results.size(), 2u);
  EXPECT_TRUE(results.back().isFinal);
  bool sawPartial = false;
  for (const auto& result : results) {
    if (result.hasSpeechRecognitionMetadata) {
      const std::string& text = result.bestTranscription.formattedString;
      EXPECT_TRUE(std::isupper(static_cast<unsigned char>(text.front()))) << text;
      EXPECT_EQ(text.back(), '.') << text;
    } else {
      sawPartial = true;
      const std::string& text = result.bestTranscription.formattedString;
      if (!text.empty()) {
        EXPECT_TRUE(std::isupper(static_cast<unsigned char>(text.front()))) << text;
      }
    }
    double previous = 0;
    for (const auto& segment : result.bestTranscription.segments) {
      // Times count from the start of the request, not of the speech. The recording begins after
      // 0.5 s of room tone, so segments have to lie between 0.35 s and 3.59 s.
      EXPECT_GE(segment.timestamp, 0.5 - 0.15);  // after the leading silence
      EXPECT_GE(segment.timestamp, previous);
      EXPECT_GT(segment.duration, 0);
      EXPECT_LE(segment.timestamp + segment.duration, 0.5 + 2.99 + 0.1);
      previous = segment.timestamp;
    }
  }
  EXPECT_TRUE(sawPartial);
  // The bound of 0.5 tolerates misheard words; the transcript need not match the sentence exactly.
  EXPECT_LE(wordErrorRate("he was not an ill disposed young man", closingTexts(results)), 0.5)
      << closingTexts(results);
}

TEST_F(PocketSphinxRecognition, UtterancesStartAfreshAndAreTimedAcrossTheRequest) {
  const auto first = readWave(kShortRecording);
  Answers answers;
  ASSERT_TRUE(recognizeWhole(
      answers,
      joined({roomTone(0.3), first, roomTone(2.0), readWave(kOtherRecording), roomTone(1.0)}),
      {16000, 1}, /*partialResults=*/true));

  std::vector<RecognitionResult> closing;
  for (const auto& result : answers.results()) {
    // The final result is left out here, so the check below needs an utterance that was closed by
    // the pause, before the end of the request.
    if (result.hasSpeechRecognitionMetadata && !result.isFinal) closing.push_back(result);
    // Without punctuation asked for, no full stop is added.
    EXPECT_EQ(result.bestTranscription.formattedString.find('.'), std::string::npos);
  }
  ASSERT_GE(closing.size(), 1u);
  // With a first recording of 48000 samples this would be 0.3 + 3.0 + 2.0 = 5.3 s, and the last
  // result could not start before 5.1 s.
  const double secondStart = 0.3 + first.size() / 16000.0 + 2.0;
  // The segments are copied by value: results() returns a temporary, and a reference into it would
  // dangle after this statement.
  const auto lastSegments = answers.results().back().bestTranscription.segments;
  ASSERT_FALSE(lastSegments.empty());
  EXPECT_GE(lastSegments.front().timestamp, secondStart - 0.2);
  // The first closing result holds the first utterance alone.
  EXPECT_LT(closing.front().bestTranscription.segments.back().timestamp, secondStart);
  EXPECT_LE(wordErrorRate("he was not an ill disposed young man he might even have been made "
                          "amiable himself",
                          closingTexts(answers.results())),
            0.5)
      << closingTexts(answers.results());
}

// The words of a result's text as shown, without the closing full stop.
std::vector<std::string> shownWords(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream stream(text);
  for (std::string word; stream >> word;) words.push_back(word);
  if (!words.empty() && words.back().ends_with('.')) words.back().pop_back();
  return words;
}

bool sameButForCase(const std::string& a, const std::string& b) {
  // Equal words are no change of case, so "he" and "he" give false while "he" and "He" give true.
  // The sizes are compared first because std::equal would otherwise read past the end of a shorter
  // b.
  return a != b && a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

TEST_F(PocketSphinxRecognition, ResultsOfAnUtteranceNeverChangeTheCaseOfAWordShown) {
  Answers answers;
  ASSERT_TRUE(recognizeWhole(answers,
                             joined({roomTone(0.3), readWave(kShortRecording), roomTone(2.0),
                                     readWave(kOtherRecording), roomTone(1.0)}),
                             {16000, 1}, /*partialResults=*/true, /*punctuation=*/true));

  size_t partials = 0;
  size_t closings = 0;
  std::vector<std::string> shown;  // of the utterance's result before
  for (const auto& result : answers.results()) {
    const std::string& text = result.bestTranscription.formattedString;
    const std::vector<std::string> words = shownWords(text);
    ASSERT_FALSE(words.empty());
    EXPECT_TRUE(std::isupper(static_cast<unsigned char>(words[0][0]))) << text;
    // Words are compared by position, as far as both results reach. A later result may replace a
    // word by another one; only the same word in a different case fails.
    for (size_t k = 0; k < std::min(shown.size(), words.size()); ++k) {
      EXPECT_FALSE(sameButForCase(shown[k], words[k])) << shown[k] << " became " << text;
    }
    if (result.hasSpeechRecognitionMetadata) {
      ++closings;
      EXPECT_EQ(text.back(), '.') << text;
      // This also lets a final result that repeats the closing one pass, as there is nothing left
      // to compare it with.
      shown.clear();  // the next utterance starts afresh
    } else {
      ++partials;
      shown = words;
    }
  }
  EXPECT_GE(partials, 2u);
  EXPECT_GE(closings, 2u);
}

TEST_F(PocketSphinxRecognition, ASpokenNumberComesAsDigitsWithTheTimeOfItsWord) {
  Answers answers;
  ASSERT_TRUE(recognizeWhole(answers, joined({roomTone(0.5), readRaw(kNumberRecording)}),
                             {16000, 1}, /*partialResults=*/false, /*punctuation=*/true));
  const auto results = answers.results();
  ASSERT_FALSE(results.empty());
  const Transcription& closing = results.back().bestTranscription;
  EXPECT_EQ(closing.formattedString, "Go forward 10 meters.");
  ASSERT_EQ(closing.segments.size(), 4u);
  // "10" is where "ten" was said: after "forward", before "meters".
  const auto end = [](const TranscriptionSegment& s) { return s.timestamp + s.duration; };
  // The segments are "Go", "forward", "10" and "meters", so index 2 is the number. Neighbours may
  // overlap by up to 0.02 s.
  EXPECT_GE(closing.segments[2].timestamp, end(closing.segments[1]) - 0.02);
  EXPECT_LE(end(closing.segments[2]), closing.segments[3].timestamp + 0.02);
  EXPECT_GT(closing.segments[2].duration, 0.1);
}

TEST_F(PocketSphinxRecognition, A48kHzStereoSourceRecognizesLikeA16kHzMonoOne) {
  const std::vector<float> mono = joined({roomTone(0.5), readWave(kShortRecording), roomTone(1.0)});
  std::string texts[2];
  for (int run = 0; run < 2; ++run) {
    // A new Answers for each run, since the end of the first run would satisfy the wait of the
    // second.
    Answers answers;
    const bool ended = run == 0 ? recognizeWhole(answers, mono, {16000, 1}, false)
                                : recognizeWhole(answers, asStereo48k(mono), {48000, 2}, false);
    ASSERT_TRUE(ended);
    texts[run] = closingTexts(answers.results());
    // Two empty transcripts would compare equal: each must hold the speech.
    ASSERT_FALSE(comparableWords(texts[run]).empty()) << "run " << run << " recognized nothing";
  }
  EXPECT_LE(wordErrorRate(texts[0], texts[1]), 0.15) << texts[0] << " / " << texts[1];
}

TEST_F(PocketSphinxRecognition, SilenceAloneEndsWithTheNoSpeechError) {
  Answers answers;
  ASSERT_TRUE(recognizeWhole(answers, roomTone(3.0), {16000, 1}, /*partialResults=*/true));
  EXPECT_TRUE(answers.results().empty());
  ASSERT_EQ(answers.errors().size(), 1u);
  // The literal values are written out instead of the header's constants, so changing a constant
  // there makes this test fail.
  EXPECT_EQ(answers.errors()[0].domain, "kAFAssistantErrorDomain");
  EXPECT_EQ(answers.errors()[0].code, 1110);
}

TEST_F(PocketSphinxRecognition, NothingIsDeliveredAfterCancel) {
  auto recognizer = service_.makeRecognizer(Locale{"en-US"});
  auto request = service_.makeRequest();
  request->setShouldReportPartialResults(true);
  Answers answers;
  auto task = recognizer->recognitionTask(*request, answers.handler());
  appendInBuffers(*request, joined({roomTone(0.3), readWave(kShortRecording)}), {16000, 1});
  std::this_thread::sleep_for(600ms);
  task->cancel();
  // Read after cancel() has returned: a result delivered before that is allowed, but from here on
  // the count has to stand still.
  const int callsAtCancel = answers.calls();
  // Ending the audio would normally bring a final result or an error, so this gives a cancelled
  // task its chance to answer wrongly. The wait below then takes its full two seconds when the
  // test passes.
  request->endAudio();
  EXPECT_FALSE(answers.waitForEnd(2s));
  EXPECT_EQ(answers.calls(), callsAtCancel);
}

TEST(PocketSphinxRecognizer, AModelThatFailsToLoadEndsTheTaskWithAnErrorOfItsOwnDomain) {
  namespace fs = std::filesystem;
  // The process id keeps test processes that run at the same time out of each other's folder.
  const fs::path root =
      fs::temp_directory_path() / ("tarnwick-broken-model-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "en-us");
  // Copying a directory without options takes the files directly in it, but no nested folders.
  fs::copy(fs::path(TARNWICK_POCKETSPHINX_MODELDIR) / "en-us" / "en-us", root / "en-us" / "en-us");
  fs::copy(fs::path(TARNWICK_POCKETSPHINX_MODELDIR) / "en-us" / "cmudict-en-us.dict",
           root / "en-us");
  // The file exists but holds no model, so isAvailable() is still true and the failure shows only
  // when loading. The temporary stream closes at the end of this statement, so the text is on disk
  // before the service looks.
  std::ofstream(root / "en-us" / "en-us.lm.bin") << "not a language model";

  PocketSphinxSpeechRecognition service(root.string());
  auto recognizer = service.makeRecognizer(Locale{"en-US"});
  ASSERT_NE(recognizer, nullptr);
  EXPECT_TRUE(recognizer->isAvailable());
  auto request = service.makeRequest();
  Answers answers;
  // No audio is given and its end is not signalled: the failed load alone has to end the task.
  auto task = recognizer->recognitionTask(*request, answers.handler());
  ASSERT_TRUE(answers.waitForEnd());
  ASSERT_EQ(answers.errors().size(), 1u);
  EXPECT_EQ(answers.errors()[0].domain, kPocketSphinxErrorDomain);
  EXPECT_EQ(answers.errors()[0].code, kPocketSphinxModelNotLoaded);
  fs::remove_all(root);
}

TEST(Transcription, HasACapitalAndAsASentenceAFullStop) {
  const std::vector<RecognizedWord> words{{"hello", 0.5, 0.25}, {"world", 0.8, 0.3}};
  const Transcription sentence = transcriptionOf(words, true);
  EXPECT_EQ(sentence.formattedString, "Hello world.");
  // The full stop belongs to the text only and makes no segment of its own.
  ASSERT_EQ(sentence.segments.size(), 2u);
  EXPECT_DOUBLE_EQ(sentence.segments[1].timestamp, 0.8);
  EXPECT_DOUBLE_EQ(sentence.segments[1].duration, 0.3);
  EXPECT_EQ(transcriptionOf(words, false).formattedString, "Hello world");
  // No words give an empty text, without a lone full stop, even as a sentence.
  EXPECT_EQ(transcriptionOf({}, true).formattedString, "");
}

}  // namespace
}  // namespace tarnwick::speech::platform
