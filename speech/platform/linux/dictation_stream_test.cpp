/*
 * Feeds synthetic audio and scripted models to a DictationStream and checks the results it sends
 * back. dictate() appends the audio in blocks, calls finish() and gathers the results, the outcome
 * and the failure in a Dictated, and closingTexts() picks the closing results out of it. Tests
 * that care which audio reached the model read the pass lengths that ScriptedModel records. A
 * fixed noise seed and a clock that stands still keep the runs repeatable. The last two tests call
 * the text helpers directly, without a stream.
 */
#include "platform/linux/dictation_stream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace tarnwick::speech::platform {
namespace {

constexpr double kRate = 16000;

// A model that reads, for each pass, the words of its script up to the
// pass's length: one word per 0.3 s of audio, so a longer pass reads more.
class ScriptedModel : public Transcriber {
 public:
  explicit ScriptedModel(std::vector<std::string> words) : words_(std::move(words)) {}

  // The length of the audio alone decides the text: a word takes 0.3 * 16000 = 4800 samples, so a
  // first pass of 0.7 s (11200 samples) reads two words and, being odd in number, gives "go
  // forwarduh". A pass long enough for the whole script is never misread.
  Transcript transcribe(const std::vector<float>& audio) override {
    // Recorded ahead of the early returns, so failed and silent passes count too; the odd-or-even
    // choice below also includes the current pass.
    passes.push_back(audio.size());
    if (failing) return Transcript{.ok = false, .text = "", .failure = "the runtime failed"};
    if (silent) return Transcript{};
    const size_t count = std::min(words_.size(), static_cast<size_t>(audio.size() / (0.3 * kRate)));
    std::string text;
    for (size_t i = 0; i < count; ++i) text += (i ? " " : "") + words_[i];
    // An early pass misreads its last word, as a model does at a cut.
    if (count < words_.size() && count > 0 && passes.size() % 2 == 1) text += "uh";
    return Transcript{.ok = true, .text = text, .failure = ""};
  }

  std::vector<size_t> passes;  // the audio length of each pass
  bool failing = false;
  bool silent = false;

 private:
  std::vector<std::string> words_;
};

// Audio: speech-like noise at `loudness` for the stretches marked true.
std::vector<float> audioOf(const std::vector<std::pair<double, bool>>& stretches) {
  // The seed is fixed so that a test hears the same samples on each run.
  std::mt19937 random(7);
  std::normal_distribution<float> noise(0, 1);
  std::vector<float> samples;
  for (const auto& [seconds, speech] : stretches) {
    // The index starts again at 0 in each stretch, and so does the rhythm. On speech the level
    // swings between 0.02 and 0.22, at least twenty times the room tone, so the dips between
    // syllables don't look like pauses.
    for (int i = 0; i < static_cast<int>(seconds * kRate); ++i) {
      // A syllable rhythm of 4 Hz on speech; room tone otherwise.
      const float level =
          speech ? 0.1f * (1.2f + std::sin(float(i) * 2 * 3.14159f * 4 / 16000)) : 0.001f;
      samples.push_back(level * noise(random));
    }
  }
  return samples;
}

// A false `finished` has two meanings: with an empty `failure` nothing was heard, otherwise the
// stream broke. Tests of either case must check both fields.
struct Dictated {
  std::vector<RecognitionResult> results;
  bool finished = false;
  std::string failure;
};

// `more` goes unchanged to each append(), the last block included, so true means that audio is
// waiting behind throughout the run.
Dictated dictate(Transcriber& model, const std::vector<float>& audio,
                 DictationStream::Settings settings = {}, bool more = false) {
  Dictated run;
  // A clock that stands still: every pass is free, so passes come at the least interval.
  const auto now = std::chrono::steady_clock::now();
  // The result callback holds a reference to `run`, which is declared first so that it outlives
  // the stream.
  DictationStream stream(
      model, settings, [&](RecognitionResult r) { run.results.push_back(r); },
      [now] { return now; });
  // The last block may be short: 16000 samples go in as 15 blocks of 1024 and one of 640. Without
  // the min the stream would be told to read past the vector's end.
  for (size_t at = 0; at < audio.size(); at += 1024) {
    // A false return stops the feeding, but finish() and failure() are still called, so the reason
    // reaches the test.
    if (!stream.append(&audio[at], std::min<size_t>(1024, audio.size() - at), more)) break;
  }
  run.finished = stream.finish();
  run.failure = stream.failure();
  return run;
}

// Partials carry no metadata, which is how they are told apart here. The final result does carry
// it, so a single utterance yields two texts: its sentence and the final repeat.
std::vector<std::string> closingTexts(const Dictated& run) {
  std::vector<std::string> texts;
  for (const RecognitionResult& r : run.results) {
    if (r.hasSpeechRecognitionMetadata) texts.push_back(r.bestTranscription.formattedString);
  }
  return texts;
}

TEST(DictationStream, AnUtteranceGivesGrowingPartialsThenASentenceThenTheFinal) {
  // Four words need 4 * 0.3 = 1.2 s; the 1.6 s of speech below leaves room for the closing pass to
  // read the whole script.
  ScriptedModel model({"go", "forward", "ten", "meters"});
  const Dictated run = dictate(model, audioOf({{1.0, false}, {1.6, true}, {1.0, false}}));
  ASSERT_TRUE(run.finished);
  // At least one partial, the closed sentence and the final result. This also keeps the size() - 2
  // below in range.
  ASSERT_GE(run.results.size(), 3u);
  EXPECT_FALSE(run.results.front().hasSpeechRecognitionMetadata);
  EXPECT_EQ(closingTexts(run),
            (std::vector<std::string>{"go forward ten meters.", "go forward ten meters."}));
  EXPECT_TRUE(run.results.back().isFinal);
  // The closing pass reads the utterance without its pause.
  const RecognitionResult& closing = run.results[run.results.size() - 2];
  ASSERT_EQ(closing.bestTranscription.segments.size(), 4u);
  // Speech runs from 1.0 s to 2.6 s. The bounds allow 0.4 s of lead-in and 0.1 s of tail; timing
  // spread over the trailing pause would reach towards 3.6 s and fail.
  EXPECT_GE(closing.bestTranscription.segments.front().timestamp, 0.6);
  EXPECT_LE(closing.bestTranscription.segments.back().timestamp +
                closing.bestTranscription.segments.back().duration,
            2.7);
}

TEST(DictationStream, WordsTwoPassesAgreedOnNeverChangeInLaterPartials) {
  ScriptedModel model({"one", "two", "three", "four", "five", "six", "seven", "eight"});
  const Dictated run = dictate(model, audioOf({{0.5, false}, {3.0, true}, {1.0, false}}));
  std::vector<Word> shown;
  size_t settledSeen = 0;
  for (const RecognitionResult& r : run.results) {
    // Only partials are compared with each other; the first closing result ends the check.
    if (r.hasSpeechRecognitionMetadata) break;
    const std::vector<Word> words = wordsOf(r.bestTranscription.formattedString);
    // Every partial begins with the words shown before it, but for the last
    // (the one a pass may still misread).
    const size_t kept = shown.empty() ? 0 : shown.size() - 1;
    // Must stop the test on failure, since the loop below indexes `words` up to `kept`. After "one
    // twouh", for example, kept is 1: "one" has to stay while the second word may change.
    ASSERT_GE(words.size(), kept) << r.bestTranscription.formattedString;
    for (size_t i = 0; i < kept; ++i) EXPECT_EQ(words[i].text, shown[i].text);
    shown = words;
    ++settledSeen;
  }
  // Guards against an empty success: with no partials the loop above would check nothing.
  EXPECT_GE(settledSeen, 3u);
}

TEST(DictationStream, APassesLastWordIsNotSettledWithTheFullStopOfItsCut) {
  // A slow speaker: a word a second, so that two passes in a row end at the
  // same word, each with the full stop a model writes at a cut.
  class SlowSpeaker : public Transcriber {
   public:
    // Whole seconds are counted, so passes of 1.2 s and 1.7 s both return "consider." and agree on
    // the word together with its full stop. A stream that settled it as written would later show
    // "consider. how".
    Transcript transcribe(const std::vector<float>& audio) override {
      const std::vector<std::string> words = {"consider", "how", "much", "there", "might", "be"};
      std::string text;
      for (size_t i = 0; i < std::min(words.size(), audio.size() / 16000); ++i) {
        text += (i ? " " : "") + words[i];
      }
      // Audio under a second gives an empty text rather than a lone full stop.
      return Transcript{.ok = true, .text = text.empty() ? "" : text + ".", .failure = ""};
    }
  } model;
  const Dictated run = dictate(model, audioOf({{0.5, false}, {4.5, true}, {1.0, false}}));
  ASSERT_GE(run.results.size(), 4u);
  for (const RecognitionResult& r : run.results) {
    const std::vector<Word> words = wordsOf(r.bestTranscription.formattedString);
    // The last word is left out because it may rightly end in a full stop. Writing i + 1 < size()
    // also copes with an empty text, where size() - 1 would wrap around.
    for (size_t i = 0; i + 1 < words.size(); ++i) {
      EXPECT_NE(words[i].text.back(), '.') << r.bestTranscription.formattedString;
    }
  }
}

TEST(DictationStream, UtterancesCloseAtPausesAndCountTimeFromTheRequestsStart) {
  ScriptedModel model({"hello", "world", "again"});
  const Dictated run =
      dictate(model, audioOf({{0.5, false}, {1.0, true}, {1.2, false}, {1.0, true}, {1.0, false}}));
  // The pointers refer to elements of run.results, which is const and no longer grows.
  std::vector<const RecognitionResult*> closing;
  for (const RecognitionResult& r : run.results) {
    if (r.hasSpeechRecognitionMetadata) closing.push_back(&r);
  }
  ASSERT_EQ(closing.size(), 3u) << "two utterances and the final repeat";
  const auto& first = closing[0]->bestTranscription.segments;
  const auto& second = closing[1]->bestTranscription.segments;
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  EXPECT_LT(first.back().timestamp + first.back().duration, second.front().timestamp);
  // The second stretch of speech starts at 0.5 + 1.0 + 1.2 = 2.7 s, and the bound allows 0.4 s of
  // lead-in. Times counted from the utterance's own start would be near zero.
  EXPECT_GE(second.front().timestamp, 2.3);
  EXPECT_EQ(closing[2]->bestTranscription.segments.front().timestamp, second.front().timestamp)
      << "the final result repeats the last utterance";
  EXPECT_TRUE(closing[2]->isFinal);
}

TEST(DictationStream, SilenceAndClicksReachNoModelAndEndWithNothingHeard) {
  ScriptedModel model({"invented"});
  // A click: 40 ms, shorter than the gate opens for.
  const Dictated run = dictate(model, audioOf({{1.0, false}, {0.04, true}, {2.0, false}}));
  EXPECT_FALSE(run.finished);
  EXPECT_EQ(run.failure, "");
  EXPECT_TRUE(run.results.empty());
  // Shows that the model was never asked, not merely that its words were dropped.
  EXPECT_TRUE(model.passes.empty());
}

TEST(DictationStream, AnUtteranceTheModelHearsNoSpeechInTakesBackItsPartials) {
  ScriptedModel model({"noise"});
  model.silent = true;
  const Dictated run = dictate(model, audioOf({{0.5, false}, {1.5, true}, {1.0, false}}));
  EXPECT_FALSE(run.finished) << "nothing heard";
  // Results may still arrive, but only with empty text, which clears whatever the user was shown.
  for (const RecognitionResult& r : run.results) EXPECT_EQ(r.bestTranscription.formattedString, "");
}

TEST(DictationStream, AModelFailureEndsTheStreamWithItsReason) {
  ScriptedModel model({"a"});
  model.failing = true;
  const Dictated run = dictate(model, audioOf({{0.5, false}, {1.5, true}, {1.0, false}}));
  EXPECT_FALSE(run.finished);
  EXPECT_EQ(run.failure, "the runtime failed");
}

TEST(DictationStream, AudioThatWaitsBehindMakesNoPartialPass) {
  ScriptedModel model({"go", "forward", "ten", "meters"});
  const Dictated run =
      dictate(model, audioOf({{0.5, false}, {1.6, true}, {1.0, false}}), {}, /*more=*/true);
  // The count also shows that the final result repeats the sentence without a second pass. As pass
  // number one it would be misread if it were too short for the script, but 1.6 s covers the four
  // words.
  EXPECT_EQ(model.passes.size(), 1u) << "only the closing pass";
  EXPECT_EQ(closingTexts(run).front(), "go forward ten meters.");
}

TEST(DictationStream, ALongUtteranceIsClosedAtItsLongestAndGoesOn) {
  ScriptedModel model({"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"});
  DictationStream::Settings settings;
  // Speech of 5 s with no pause has to be cut by this limit, into pieces such as 2 + 2 + 1 s. With
  // partials off, the pass lengths checked below belong to closing passes.
  settings.longestUtterance = 2.0;
  settings.reportsPartialResults = false;
  const Dictated run = dictate(model, audioOf({{0.5, false}, {5.0, true}, {1.0, false}}), settings);
  EXPECT_GE(closingTexts(run).size(), 3u);
  for (size_t length : model.passes) EXPECT_LE(length, static_cast<size_t>(2.0 * kRate));
}

TEST(DictationStream, WithoutPunctuationAskedForTheTextHasNone) {
  ScriptedModel model({"Hello,", "Mr.", "Smith!", "3.5"});
  DictationStream::Settings settings;
  settings.addsPunctuation = false;
  const Dictated run = dictate(model, audioOf({{0.5, false}, {1.2, true}, {1.0, false}}), settings);
  ASSERT_FALSE(closingTexts(run).empty());
  // Marks at the ends of words go, the point inside 3.5 stays, and no closing full stop is added.
  EXPECT_EQ(closingTexts(run).front(), "Hello Mr Smith 3.5");
}

TEST(WrittenSentences, EndWithTheirScriptsMark) {
  // A trailing comma is replaced, a question mark is kept, and empty text stays empty instead of
  // becoming a lone mark.
  const std::pair<const char*, const char*> cases[] = {
      {"he was not an ill-disposed young man", "he was not an ill-disposed young man."},
      {"Unless to be rather cold-hearted,", "Unless to be rather cold-hearted."},
      {"Is it?", "Is it?"},
      {"\xE4\xBB\x8A\xE5\xA4\xA9\xE5\xA4\xA9\xE6\xB0\x94\xE5\xBE\x88\xE5\xA5\xBD",  // 今天天气很好
       "\xE4\xBB\x8A\xE5\xA4\xA9\xE5\xA4\xA9\xE6\xB0\x94\xE5\xBE\x88\xE5\xA5\xBD\xE3\x80\x82"},
      {"\xE5\xA5\xBD\xEF\xBC\x8C", "\xE5\xA5\xBD\xE3\x80\x82"},  // 好， to 好。
      {"", ""},
  };
  for (const auto& [said, written] : cases) EXPECT_EQ(asSentence(said), written) << said;
}

TEST(Words, SplitAtSpacesAndIntoHanCharactersWithTheirMarks) {
  const std::vector<Word> words = wordsOf("Go 10 m, \xE4\xBB\x8A\xE5\xA4\xA9\xEF\xBC\x8C ok");
  std::vector<std::string> texts;
  for (const Word& word : words) texts.push_back(word.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"Go", "10", "m,", "\xE4\xBB\x8A",
                                             "\xE5\xA4\xA9\xEF\xBC\x8C", "ok"}));
  // Joining must restore the original spacing: none between two Han characters, one where Han and
  // spaced text meet.
  EXPECT_EQ(textOf(words), "Go 10 m, \xE4\xBB\x8A\xE5\xA4\xA9\xEF\xBC\x8C ok");
  // Case and a trailing mark don't make a different word, so "Man." at a cut still agrees with
  // "man" in a longer pass.
  EXPECT_TRUE(sameWord(Word{"Man."}, Word{"man"}));
  EXPECT_FALSE(sameWord(Word{"man"}, Word{"men"}));
}

}  // namespace
}  // namespace tarnwick::speech::platform
