/*
 * Checks the table lookup, once per shared case, and the exact text of the diagnostic line;
 * neither test writes to standard error.
 */
#include "error_codes.h"

#include <gtest/gtest.h>

#include "testing/error_code_cases.h"

namespace tarnwick::speech {
namespace {

class KnownErrors : public ::testing::TestWithParam<testing::ErrorCodeCase> {};

TEST_P(KnownErrors, MapByExactDomainAndCode) {
  const testing::ErrorCodeCase& error = GetParam();
  std::optional<std::string> word = knownWebSpeechCode(error.domain, error.code);
  // A case without a word is an unlisted error: the lookup yields nothing, and only
  // webSpeechCode() turns that into "network".
  if (error.word) {
    EXPECT_EQ(word, error.word);
  } else {
    EXPECT_EQ(word, std::nullopt);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, KnownErrors, ::testing::ValuesIn(testing::kErrorCodeCases),
                         [](const auto& info) { return testing::errorCodeCaseName(info.param); });

TEST(DiagnosticLine, IsDomainSpaceDecimalCodeAndLineFeed) {
  EXPECT_EQ(diagnosticLine("kAFAssistantErrorDomain", 203), "kAFAssistantErrorDomain 203\n");
  EXPECT_EQ(diagnosticLine("NSOSStatusErrorDomain", -50), "NSOSStatusErrorDomain -50\n");
  EXPECT_EQ(diagnosticLine("X", 0), "X 0\n");
  // The lowest 64-bit code would show any narrowing to int.
  EXPECT_EQ(diagnosticLine("X", INT64_MIN), "X -9223372036854775808\n");
}

}  // namespace
}  // namespace tarnwick::speech
