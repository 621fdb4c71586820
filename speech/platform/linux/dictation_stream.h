#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/voice_activity.h"
#include "platform/speech_recognition.h"

namespace tarnwick::speech::platform {

// One word of a transcript, or one character of a script written without
// spaces (Chinese, Japanese), and whether a space came before it.
struct Word {
  std::string text;
  bool spaceBefore = false;
};

// What a neural recognizer made of one stretch of audio.
struct Transcript {
  bool ok = true;    // false: the model failed (`failure` says how)
  std::string text;  // empty where the model heard no speech
  std::string failure;
};

// Decodes a whole utterance at a time: 16 kHz mono samples in, text out.
class Transcriber {
 public:
  virtual ~Transcriber() = default;
  virtual Transcript transcribe(const std::vector<float>& audio) = 0;
};

// Live dictation on a recognizer that reads whole utterances. A voice
// activity gate cuts the audio into utterances, and only speech reaches the
// model (so it never reads silence, where such models invent text). While an
// utterance is spoken it is decoded again and again from its start, each
// pass once the last one has been paid for; the words that two passes in a
// row agree on are settled and keep their spelling in the partial results
// that follow. When the speaker pauses, one last pass over the utterance
// gives its closing result.
//
// Threads: one at a time (the recognition task's).
class DictationStream {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  struct Settings {
    bool reportsPartialResults = true;
    bool addsPunctuation = true;
    // Audio between two partial passes at the least, in seconds; more when a
    // pass costs more than two thirds of that in time.
    double partialInterval = 0.5;
    // A pause this long ends an utterance, in seconds.
    double closingPause = 0.6;
    // An utterance is closed when it grows this long, in seconds.
    double longestUtterance = 20;
  };

  DictationStream(Transcriber& transcriber, Settings settings,
                  std::function<void(RecognitionResult)> deliver,
                  Clock clock = std::chrono::steady_clock::now);

  // Takes 16 kHz samples in capture order. `more` says that more audio is
  // already waiting, so no partial pass is worth making now. False, with the
  // model's failure in `failure()`, when the model failed.
  bool append(const float* samples, size_t count, bool more);

  // The end of the audio: the open utterance closes with the final result;
  // with none open, the last closing result comes again as final. False when
  // the model failed, or when nothing was ever recognized (failure() empty).
  bool finish();

  const std::string& failure() const { return failure_; }

 private:
  void onFrame(const float* frame);
  void openUtterance();
  bool closeUtterance(bool isFinal);
  bool partialPass();
  bool pass(Transcript& out);
  RecognitionResult resultOf(const std::string& text, bool closing) const;

  Transcriber& transcriber_;
  Settings settings_;
  std::function<void(RecognitionResult)> deliver_;
  Clock clock_;
  VoiceActivity voice_;

  std::vector<float> frame_;   // samples of the frame being filled
  std::vector<float> recent_;  // the audio just before an utterance opens
  int64_t framesSeen_ = 0;
  int speechFrames_ = 0;  // frames of speech in a row while none is open

  bool open_ = false;
  std::vector<float> utterance_;  // the open utterance's audio
  int64_t utteranceStart_ = 0;    // its first sample, counted from the request's start
  int64_t speechEnd_ = 0;         // the end of its last speech frame, in samples
  int64_t speechSamples_ = 0;     // how much of it was speech
  size_t sinceLastPass_ = 0;
  size_t sinceLastResult_ = 0;   // audio since the last result, in samples
  double passSeconds_ = 0;       // what the last pass cost, in time
  std::vector<Word> settled_;    // words two passes agreed on
  std::vector<Word> lastWords_;  // the last pass's words
  std::string lastPartial_;

  std::optional<RecognitionResult> lastClosing_;
  std::string failure_;
};

// The words of `text`: split at spaces, and each character of a script
// written without spaces (Chinese, Japanese, Korean syllables aside) on its
// own, so that passes agree on them too.
std::vector<Word> wordsOf(const std::string& text);

// The text of `words` again.
std::string textOf(const std::vector<Word>& words);

// Whether two words are the same word, whatever their case and punctuation.
bool sameWord(const Word& a, const Word& b);

// `text` ending as a sentence: a closing mark where the model left none
// (a full stop, the ideographic one after Chinese or Japanese), a trailing
// comma turned into it.
std::string asSentence(const std::string& text);

// `text` without its punctuation marks, for a request that asked for none.
std::string withoutPunctuation(const std::string& text);

}  // namespace tarnwick::speech::platform
