#include "error_codes.h"

#include <gtest/gtest.h>

#include "testing/test_names.h"

namespace tarnwick::speech {
namespace {

struct ErrorCase {
  const char* domain;
  int64_t code;
  const char* expected;  // nullptr: not a known error
  // Names the case in test listings.
  friend void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.domain << " " << c.code; }
};

class KnownErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(KnownErrors, MapByExactDomainAndCode) {
  const ErrorCase& error = GetParam();
  std::optional<std::string> word = knownWebSpeechCode(error.domain, error.code);
  if (error.expected) {
    EXPECT_EQ(word, error.expected);
  } else {
    EXPECT_EQ(word, std::nullopt);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, KnownErrors,
    ::testing::Values(ErrorCase{"kAFAssistantErrorDomain", 1110, "no-speech"},
                      ErrorCase{"kAFAssistantErrorDomain", 209, "aborted"},
                      ErrorCase{"kAFAssistantErrorDomain", 216, "aborted"},
                      ErrorCase{"kAFAssistantErrorDomain", 1700, "service-not-allowed"},
                      ErrorCase{"kLSRErrorDomain", 301, "aborted"},
                      ErrorCase{"kLSRErrorDomain", 201, "service-not-allowed"},
                      // The same codes under the other domain are unknown.
                      ErrorCase{"kAFAssistantErrorDomain", 301, nullptr},
                      ErrorCase{"kAFAssistantErrorDomain", 201, nullptr},
                      ErrorCase{"kLSRErrorDomain", 1700, nullptr},
                      ErrorCase{"kLSRErrorDomain", 1110, nullptr},
                      ErrorCase{"kAFAssistantErrorDomain", 203, nullptr},
                      // Domains compare case-sensitively.
                      ErrorCase{"kafassistanterrordomain", 1110, nullptr},
                      ErrorCase{"KLSRErrorDomain", 301, nullptr}, ErrorCase{"", 0, nullptr}),
    [](const auto& info) {
      return testing::testNameOf(std::string(info.param.domain) + "_" +
                                 std::to_string(info.param.code));
    });

TEST(DiagnosticLine, IsDomainSpaceDecimalCodeAndLineFeed) {
  EXPECT_EQ(diagnosticLine("kAFAssistantErrorDomain", 203), "kAFAssistantErrorDomain 203\n");
  EXPECT_EQ(diagnosticLine("NSOSStatusErrorDomain", -50), "NSOSStatusErrorDomain -50\n");
  EXPECT_EQ(diagnosticLine("X", 0), "X 0\n");
  EXPECT_EQ(diagnosticLine("X", INT64_MIN), "X -9223372036854775808\n");
}

}  // namespace
}  // namespace tarnwick::speech
