/*
 * Runs the locale lookup against small made-up environments, one per case, so the process's own
 * variables play no part. The cases cover precedence, stripping of suffixes and the fallback.
 */
#include "platform/linux/posix_current_locale.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace tarnwick::speech::platform {
namespace {

struct EnvironmentCase {
  std::map<std::string, std::string> environment;
  std::string identifier;
};

class LocaleFromEnvironment : public testing::TestWithParam<EnvironmentCase> {};

TEST_P(LocaleFromEnvironment, GivesTheIdentifierOfTheWinningVariable) {
  const auto& environment = GetParam().environment;
  // A missing name gives null, as getenv does. The returned pointer stays valid because the map
  // belongs to the test parameter and outlives the call.
  auto lookUp = [&](const char* name) -> const char* {
    auto found = environment.find(name);
    return found == environment.end() ? nullptr : found->second.c_str();
  };
  EXPECT_EQ(localeIdentifierFromEnvironment(lookUp), GetParam().identifier);
}

// Precedence is settled before the fallback: with LC_ALL set to "POSIX" the search stops there, so
// the result is "en_US" although LANG names German. The last case has no variables at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, LocaleFromEnvironment,
    testing::Values(EnvironmentCase{{{"LANG", "de_DE.UTF-8"}}, "de_DE"},
                    EnvironmentCase{{{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "fr_FR"}}, "fr_FR"},
                    EnvironmentCase{
                        {{"LANG", "de_DE"}, {"LC_MESSAGES", "fr_FR"}, {"LC_ALL", "en_GB.utf8"}},
                        "en_GB"},
                    // An empty variable is the same as an unset one.
                    EnvironmentCase{{{"LC_ALL", ""}, {"LANG", "pt_BR.UTF-8"}}, "pt_BR"},
                    EnvironmentCase{{{"LANG", "ca_ES.UTF-8@valencia"}}, "ca_ES"},
                    EnvironmentCase{{{"LANG", "de_DE@euro"}}, "de_DE"},
                    EnvironmentCase{{{"LANG", "zh-Hant_TW"}}, "zh-Hant_TW"},
                    EnvironmentCase{{{"LANG", "C"}}, "en_US"},
                    EnvironmentCase{{{"LANG", "C.UTF-8"}}, "en_US"},
                    EnvironmentCase{{{"LC_ALL", "POSIX"}, {"LANG", "de_DE"}}, "en_US"},
                    EnvironmentCase{{}, "en_US"}));

}  // namespace
}  // namespace tarnwick::speech::platform
