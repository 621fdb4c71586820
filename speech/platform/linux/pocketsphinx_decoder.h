#pragma once

#include <sys/types.h>
#include <cstdint>

#include <memory>
#include <string>
#include <vector>

#include "platform/linux/pocketsphinx_models.h"

typedef struct ps_decoder_s ps_decoder_t;

namespace tarnwick::speech::platform {

// A recognized word with its place in the stream, in seconds counted from the
// start of the stream.
struct RecognizedWord {
  std::string text;
  double timestamp = 0;
  double duration = 0;
};

// One loaded PocketSphinx decoder, used as a stream of utterances: its voice
// activity detection tells speech from silence, and word times count from the
// start of the stream across utterances.
//
// Threads: one thread at a time. Loading takes a few hundred milliseconds.
class PocketSphinxDecoder {
 public:
  // Null when the model cannot be loaded; `why` then says what failed.
  //
  // The engine does not report every damaged model: on some (a truncated
  // mdef, means or transition_matrices, a cut sendump) it ends the process
  // itself, with exit status 1 or a crash, and a truncated binary language
  // model is read past the end of its buffer. So the acoustic and language
  // models are first tried in a child process (startTrial), and the model is
  // loaded here only when the child lived through it.
  static std::unique_ptr<PocketSphinxDecoder> load(const PocketSphinxModel& model,
                                                   std::string* why);

  // Starts trying `model` in a child process and returns its pid (-1 when
  // none could be started). Call it while the process has no other thread
  // that could hold a lock the child needs (the helper does so during
  // start-up): a forked child only has the calling thread.
  static pid_t startTrial(const PocketSphinxModel& model);
  // load(), with the trial already started; waits for it first.
  static std::unique_ptr<PocketSphinxDecoder> loadAfterTrial(const PocketSphinxModel& model,
                                                             pid_t trial, std::string* why);
  ~PocketSphinxDecoder();
  PocketSphinxDecoder(const PocketSphinxDecoder&) = delete;
  PocketSphinxDecoder& operator=(const PocketSphinxDecoder&) = delete;

  // The samples per second the model takes.
  double sampleRate() const { return sampleRate_; }

  // Starts a new stream (noise estimates and times start afresh) and its first
  // utterance.
  bool startStream();
  bool startUtterance();
  bool process(const int16_t* samples, size_t count);
  // Whether the audio processed last was speech.
  bool inSpeech();
  // The words recognized so far in the current utterance.
  std::vector<RecognizedWord> currentWords();
  // Ends the current utterance and gives its words; start the next one with
  // startUtterance().
  std::vector<RecognizedWord> endUtterance();

 private:
  explicit PocketSphinxDecoder(ps_decoder_t* decoder, double sampleRate, double frameRate);
  // Exit statuses of the child that tries the model.
  static constexpr int kLoaded = 0;
  static constexpr int kRefused = 3;
  static bool survivedTrial(pid_t trial);
  static std::unique_ptr<PocketSphinxDecoder> loadInThisProcess(const PocketSphinxModel& model,
                                                                std::string* why);
  std::vector<RecognizedWord> words();

  ps_decoder_t* decoder_;
  double sampleRate_;
  double frameRate_;
  bool inUtterance_ = false;
};

// Silences the engine's own logging for the whole process; hosts read our
// standard streams. Safe to call any number of times, from any thread.
void silencePocketSphinxLogging();

}  // namespace tarnwick::speech::platform
