#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "testing/test_names.h"

// The locale choices that both the resolution's unit tests and the helper's
// process tests run, against one supported set.
namespace tarnwick::speech::testing {

inline const std::vector<std::string> kSupportedLocales{"de-DE", "en-AU", "en-GB",
                                                        "en-US", "zh-CN", "zh-TW"};

struct LocaleCase {
  const char* requested;
  const char* current;
  const char* chosen;  // nullptr: no recognizer, "language-not-supported"
  // Names the case in test listings.
  friend void PrintTo(const LocaleCase& c, std::ostream* os) {
    *os << "\"" << c.requested << "\" with " << c.current;
  }
};

inline const std::vector<LocaleCase> kLocaleCases{
    {"en_US", "de_DE", "en-US"},
    {"EN-gb", "en_US", "en-GB"},
    {"en", "en_GB", "en-GB"},
    {"en", "de_DE", "en-AU"},
    {"zh-Hant-TW", "zh_TW", "zh-TW"},
    {"zh-Hant-TW", "en_US", "zh-CN"},
    {"zh-Hant-TW", "zh-Hant_TW", "zh-CN"},
    {"zh", "zh-Hant_TW", "zh-CN"},
    {"", "en_US", nullptr},
    {"xx-YY", "en_US", nullptr},
    {"-en", "de_DE", "en-AU"},
    {"_en", "en_GB", "en-GB"},
    {"_en", "de_DE", "en-AU"},
    {" en-US", "en_US", nullptr},
    // The exact tag beats the current locale.
    {"en-US", "en_GB", "en-US"},
    // A current locale of another language is passed over.
    {"de", "en_US", "de-DE"},
    // Extra parts of the current locale are part of its tag.
    {"en", "en_GB@calendar=gregorian", "en-AU"},
};

// A test name made of the case and its place in the list.
inline std::string localeCaseName(const LocaleCase& c, size_t index) {
  return testNameOf(std::string(c.requested) + "_with_" + c.current + "_" + std::to_string(index));
}

}  // namespace tarnwick::speech::testing
