#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/audio_engine.h"
#include "platform/speech_recognition.h"

namespace tarnwick::speech {

// The capture-and-recognition session of a run: it sends microphone audio into
// one streaming request, routes the task's answers to the main queue and
// assembles the transcript from them.
//
// Threads: made on the main thread during start-up; start(), stop(), cancel()
// and the handling of every answer run on the main queue, so the fields need
// no lock. The tap hands audio to the request from the audio thread and
// touches nothing else. The session is never released.
class Session {
 public:
  // Makes the engine and the request; touches no audio.
  Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Sets the request's options, taps the microphone, starts the engine and the
  // recognition task. Ends the run with "audio-capture" when capture cannot start.
  void start(std::shared_ptr<platform::SpeechRecognizer> recognizer);

  // Ends the audio and arms a timer that ends the run finalResultTimeout
  // seconds from now. Every call does all of it, in any state of the run.
  void stop();

  // Cancels the task, if there is one, and ends the process without an event.
  [[noreturn]] void cancel();

 private:
  void handleAnswer(const std::optional<platform::RecognitionResult>& result,
                    const std::optional<platform::RecognitionError>& error);
  // Writes the whole transcript so far; ends the run after the final result.
  void report(const platform::RecognitionResult& result);

  std::unique_ptr<platform::AudioEngine> engine_;
  std::unique_ptr<platform::RecognitionRequest> request_;
  std::unique_ptr<platform::RecognitionTask> task_;
  // The transcript committed at the last close of an utterance, and where the
  // committed speech ends in seconds of audio time.
  std::string kept_;
  double keptUntil_ = 0.0;
  // The recognizer must outlive the task it made.
  std::shared_ptr<platform::SpeechRecognizer> recognizer_;
};

}  // namespace tarnwick::speech
