#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "testing/test_names.h"

// The recognition errors that both the mapping's unit tests and the helper's
// process tests run: the known ones with their words, and look-alikes that
// are not known.
namespace tarnwick::speech::testing {

struct ErrorCodeCase {
  const char* domain;
  int64_t code;
  const char* word;  // nullptr: not a known error ("network" and a diagnostic line)
  // Names the case in test listings.
  friend void PrintTo(const ErrorCodeCase& c, std::ostream* os) {
    *os << c.domain << " " << c.code;
  }
};

inline const std::vector<ErrorCodeCase> kErrorCodeCases{
    {"kAFAssistantErrorDomain", 1110, "no-speech"},
    {"kAFAssistantErrorDomain", 209, "aborted"},
    {"kAFAssistantErrorDomain", 216, "aborted"},
    {"kAFAssistantErrorDomain", 1700, "service-not-allowed"},
    {"kLSRErrorDomain", 301, "aborted"},
    {"kLSRErrorDomain", 201, "service-not-allowed"},
    // The same codes under the other domain are unknown.
    {"kAFAssistantErrorDomain", 301, nullptr},
    {"kAFAssistantErrorDomain", 201, nullptr},
    {"kLSRErrorDomain", 1700, nullptr},
    {"kLSRErrorDomain", 1110, nullptr},
    {"kAFAssistantErrorDomain", 203, nullptr},
    // Domains compare case-sensitively.
    {"kafassistanterrordomain", 1110, nullptr},
    {"KLSRErrorDomain", 301, nullptr},
    {"", 0, nullptr},
    // A negative code keeps its sign in the diagnostic line.
    {"NSOSStatusErrorDomain", -50, nullptr},
};

inline std::string errorCodeCaseName(const ErrorCodeCase& c) {
  return testNameOf(std::string(c.domain) + "_" + std::to_string(c.code));
}

}  // namespace tarnwick::speech::testing
