#include "error_codes.h"

#include <unistd.h>

#include <array>

#include "platform/full_write.h"

namespace tarnwick::speech {
namespace {

struct KnownError {
  std::string_view domain;
  int64_t code;
  std::string_view webSpeechCode;
};

constexpr std::array<KnownError, 6> kKnownErrors{{
    {"kAFAssistantErrorDomain", 1110, "no-speech"},
    {"kAFAssistantErrorDomain", 209, "aborted"},
    {"kAFAssistantErrorDomain", 216, "aborted"},
    {"kAFAssistantErrorDomain", 1700, "service-not-allowed"},
    {"kLSRErrorDomain", 301, "aborted"},
    {"kLSRErrorDomain", 201, "service-not-allowed"},
}};

// Straight to the descriptor, unbuffered, so the line is out before the
// "error" event and the exit that follow.
// A refused write changes nothing: the run ends the same way.
void writeToStandardError(const std::string& text) { platform::writeFully(STDERR_FILENO, text); }

}  // namespace

std::optional<std::string> knownWebSpeechCode(std::string_view domain, int64_t code) {
  for (const KnownError& known : kKnownErrors) {
    if (known.domain == domain && known.code == code) return std::string(known.webSpeechCode);
  }
  return std::nullopt;
}

std::string diagnosticLine(std::string_view domain, int64_t code) {
  return std::string(domain) + " " + std::to_string(code) + "\n";
}

std::string webSpeechCode(const platform::RecognitionError& error) {
  if (auto known = knownWebSpeechCode(error.domain, error.code)) return *known;
  writeToStandardError(diagnosticLine(error.domain, error.code));
  return "network";
}

}  // namespace tarnwick::speech
