#include "error_codes.h"

#include <unistd.h>

#include <array>
#include <cerrno>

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
void writeToStandardError(const std::string& text) {
  size_t written = 0;
  while (written < text.size()) {
    ssize_t count = write(STDERR_FILENO, text.data() + written, text.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return;
    written += static_cast<size_t>(count);
  }
}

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
