// Arbitrary sequences of recognition results, assembled into the transcript
// as the session reports them and written with emit(): every result gives one
// whole "result" line (or none, for text that is not UTF-8), each line holds
// the committed text at its start, and no segment times (negative, huge, not a
// number) upset the assembly.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "events.h"
#include "fuzz/capture_stdout.h"
#include "transcript.h"
#include "unicode_text.h"

namespace {

using namespace tarnwick::speech;

double segmentTime(FuzzedDataProvider& input) {
  switch (input.ConsumeIntegralInRange(0, 7)) {
    case 0:
      return input.ConsumeFloatingPoint<double>();  // any double: huge, negative, infinite
    case 1:
      return std::nan("");
    default:
      return input.ConsumeFloatingPointInRange(0.0, 30.0);
  }
}

platform::RecognitionResult resultOf(FuzzedDataProvider& input) {
  platform::RecognitionResult result;
  result.bestTranscription.formattedString = input.ConsumeRandomLengthString(64);
  const int segments = input.ConsumeIntegralInRange(0, 6);
  for (int index = 0; index < segments; ++index) {
    result.bestTranscription.segments.push_back({segmentTime(input), segmentTime(input)});
  }
  result.hasSpeechRecognitionMetadata = input.ConsumeBool();
  result.isFinal = input.ConsumeBool();
  return result;
}

bool isWellFormedUtf8(const std::string& text) {
  try {
    (void)nlohmann::json(text).dump();
    return true;
  } catch (const nlohmann::json::exception&) {
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::captureStandardOutput();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  // The session's transcript state and what report() does with each result.
  std::string kept;
  double keptUntil = 0.0;
  while (input.remaining_bytes() > 0) {
    const platform::RecognitionResult result = resultOf(input);
    const AssembledTranscript assembled = assembleTranscript(kept, keptUntil, result);

    const auto& segments = result.bestTranscription.segments;
    const bool repeat = result.hasSpeechRecognitionMetadata &&
                        (segments.empty() ? 0.0 : segments.front().timestamp) < keptUntil;
    if (repeat && (assembled.text != kept || assembled.commitUntil)) std::abort();
    if (!kept.empty() && !canonicallyStartsWith(assembled.text, kept)) std::abort();
    if (!repeat && kept.empty() && assembled.text != result.bestTranscription.formattedString) {
      std::abort();
    }
    if (assembled.commitUntil &&
        (!result.hasSpeechRecognitionMetadata || result.bestTranscription.segments.empty())) {
      std::abort();
    }

    fuzz::clearStandardOutput();
    emit({{"type", "result"}, {"text", assembled.text}});
    const std::string written = fuzz::capturedStandardOutput();
    if (isWellFormedUtf8(assembled.text)) {
      if (written.empty() || written.back() != '\n') std::abort();
      if (written.find('\n') != written.size() - 1) std::abort();
      const nlohmann::json event = nlohmann::json::parse(written.substr(0, written.size() - 1));
      if (event != nlohmann::json{{"type", "result"}, {"text", assembled.text}}) std::abort();
    } else if (!written.empty()) {
      std::abort();
    }

    if (assembled.commitUntil) {
      kept = assembled.text;
      keptUntil = *assembled.commitUntil;
    }
    if (result.isFinal) break;  // the run ends at the final result
  }
  return 0;
}
