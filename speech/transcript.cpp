/*
 * Drops repeated closing results, joins the rest to the kept text and reports an end time when a
 * closing result commits. It stores nothing itself: kept and keptUntil come from the caller on
 * each call.
 */
#include "transcript.h"

#include "unicode_text.h"

namespace tarnwick::speech {
namespace {

double startTime(const platform::Transcription& transcription) {
  return transcription.segments.empty() ? 0.0 : transcription.segments.front().timestamp;
}

std::string joined(const std::string& kept, const std::string& text) {
  if (kept.empty()) return text;
  if (canonicallyStartsWith(text, kept)) return text;  // the recognizer kept the whole text
  if (text.empty()) return kept;
  return kept + " " + text;
}

}  // namespace

AssembledTranscript assembleTranscript(const std::string& kept, double keptUntil,
                                       const platform::RecognitionResult& result) {
  const platform::Transcription& best = result.bestTranscription;
  const bool closing = result.hasSpeechRecognitionMetadata;
  // Strict, so speech starting exactly at keptUntil is new. Partials are never repeats.
  const bool repeat = closing && startTime(best) < keptUntil;
  if (repeat) return {kept, std::nullopt};

  AssembledTranscript assembled{joined(kept, best.formattedString), std::nullopt};
  // Without segments there is no end time, so nothing is committed.
  if (closing && !best.segments.empty()) {
    const platform::TranscriptionSegment& last = best.segments.back();
    assembled.commitUntil = last.timestamp + last.duration;
  }
  return assembled;
}

}  // namespace tarnwick::speech
