#pragma once

#include <optional>
#include <string>

#include "platform/speech_recognition.h"

// Turns each recognition result into the whole transcript of the run so far.
// The recognizer may start afresh after it closes an utterance, or repeat the
// whole text: the committed text (`kept`) is put in front of results that do
// not already begin with it, and a closing result that covers speech already
// committed is recognised as a repeat.
namespace tarnwick::speech {

struct AssembledTranscript {
  // The text of the "result" event for this result.
  std::string text;
  // Set when this result commits `text`: where its last segment ends, the new
  // `keptUntil`.
  std::optional<double> commitUntil;
};

// `kept` and `keptUntil` are the committed text and where its speech ends, in
// seconds of audio time.
AssembledTranscript assembleTranscript(const std::string& kept, double keptUntil,
                                       const platform::RecognitionResult& result);

}  // namespace tarnwick::speech
