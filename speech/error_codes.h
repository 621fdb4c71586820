#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/speech_recognition.h"

// Recognition failures as Web Speech API error codes.
namespace tarnwick::speech {

// The code of a recognition error the helper knows by its domain (exact text)
// and code, or nothing.
std::optional<std::string> knownWebSpeechCode(std::string_view domain, int64_t code);

// The standard-error line for an error outside the known ones: the domain, a
// space, the code in decimal and a line feed.
std::string diagnosticLine(std::string_view domain, int64_t code);

// The code for the task's error. An unknown error becomes "network" after its
// diagnostic line has been written to standard error in one piece.
std::string webSpeechCode(const platform::RecognitionError& error);

}  // namespace tarnwick::speech
