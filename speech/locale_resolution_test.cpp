#include "locale_resolution.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <clocale>
#include <cwctype>
#include <locale>

#include "testing/locale_cases.h"

namespace tarnwick::speech {
namespace {

std::vector<platform::Locale> locales(std::initializer_list<const char*> identifiers) {
  std::vector<platform::Locale> result;
  for (const char* identifier : identifiers) result.push_back({identifier});
  return result;
}

TEST(Tag, HyphenatesAndLowerCases) {
  EXPECT_EQ(tag("en_US"), "en-us");
  EXPECT_EQ(tag("zh-Hant_TW"), "zh-hant-tw");
  EXPECT_EQ(tag(""), "");
  EXPECT_EQ(tag(" en-US"), " en-us");  // nothing is trimmed
}

TEST(LanguageOf, IsTheFirstNonEmptyPiece) {
  EXPECT_EQ(languageOf("en-US"), "en");
  EXPECT_EQ(languageOf("ZH_Hant_TW"), "zh");
  EXPECT_EQ(languageOf("-en"), "en");
  EXPECT_EQ(languageOf("_en"), "en");
  EXPECT_EQ(languageOf("__-en--gb"), "en");
  EXPECT_EQ(languageOf(""), "");
  EXPECT_EQ(languageOf("-_-"), "");
  EXPECT_EQ(languageOf(" en-US"), " en");
}

class Resolution : public ::testing::TestWithParam<testing::LocaleCase> {};

TEST_P(Resolution, PicksWithinTheRequestedLanguageOnly) {
  std::vector<platform::Locale> supported;
  for (const std::string& identifier : testing::kSupportedLocales)
    supported.push_back({identifier});
  // The enumeration order of the set is the platform's: try it reversed too.
  auto reversed = supported;
  std::reverse(reversed.begin(), reversed.end());
  const testing::LocaleCase& c = GetParam();
  for (const auto& set : {supported, reversed}) {
    std::optional<platform::Locale> chosen = chooseLocale(c.requested, set, c.current);
    if (c.chosen) {
      ASSERT_TRUE(chosen) << c.requested;
      EXPECT_EQ(chosen->identifier, c.chosen) << c.requested << " with " << c.current;
    } else {
      EXPECT_FALSE(chosen) << c.requested << " gave " << chosen->identifier;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Resolution, ::testing::ValuesIn(testing::kLocaleCases),
                         [](const auto& info) {
                           return testing::localeCaseName(info.param, info.index);
                         });

TEST(Resolution, EqualTagsFollowTheEnumerationOrder) {
  EXPECT_EQ(chooseLocale("en-US", locales({"en_US", "en-US"}), "de_DE")->identifier, "en_US");
  EXPECT_EQ(chooseLocale("en-US", locales({"en-US", "en_US"}), "de_DE")->identifier, "en-US");
  // Also in the language match, where the sort is stable.
  EXPECT_EQ(chooseLocale("en", locales({"EN_us", "en-US"}), "de_DE")->identifier, "EN_us");
  EXPECT_EQ(chooseLocale("en", locales({"en-US", "EN_us"}), "de_DE")->identifier, "en-US");
}

TEST(Resolution, AnEmptySetGivesNothing) {
  for (const char* requested : {"en-US", "en", ""}) {
    EXPECT_FALSE(chooseLocale(requested, {}, "en_US")) << requested;
  }
}

TEST(Resolution, TagsCompareUnderCanonicalEquivalence) {
  // A locale spelt with a decomposed letter matches a request with the composed one.
  EXPECT_EQ(chooseLocale("\xC3\xA9w-X", locales({"e\xCC\x81w_X"}), "de_DE")->identifier,
            "e\xCC\x81w_X");
}

// A host may run under a Turkish locale, whose capital I lower-cases to a
// dotless i. Tags are lower-cased with the default mapping whatever the
// locale, so that "IT-it" and "ID" still find Italian and Indonesian. The
// fixture makes Turkish the default of the C library, of C++ and of ICU.
class UnderATurkishDefaultLocale : public ::testing::Test {
 protected:
  static constexpr const char* kTurkish = "tr_TR.UTF-8";

  void SetUp() override {
    savedC_ = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, kTurkish), nullptr)
        << kTurkish << " is not installed; tools/install-deps.sh generates it";
    savedCpp_ = std::locale::global(std::locale(kTurkish));
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("tr", "TR"), status);
    ASSERT_TRUE(U_SUCCESS(status));
    // The Turkish mappings are in force, so a locale-dependent lower-casing
    // would show here.
    ASSERT_EQ(std::towlower(L'I'), L'\u0131');
    std::string icuLower;
    icu::UnicodeString("I").toLower().toUTF8String(icuLower);
    ASSERT_EQ(icuLower, "\u0131");
  }

  void TearDown() override {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(savedIcu_, status);
    std::locale::global(savedCpp_);
    std::setlocale(LC_ALL, savedC_.c_str());
  }

 private:
  std::string savedC_;
  std::locale savedCpp_;
  icu::Locale savedIcu_ = icu::Locale::getDefault();
};

TEST_F(UnderATurkishDefaultLocale, TagsWithACapitalIStillMatchTheirLocale) {
  EXPECT_EQ(tag("IT-it"), "it-it");
  EXPECT_EQ(tag("ID_ID"), "id-id");
  EXPECT_EQ(languageOf("IT_it"), "it");
  EXPECT_EQ(languageOf("ID"), "id");
  const auto supported = locales({"id-ID", "it-CH", "it-IT", "tr-TR"});
  struct Case {
    const char* requested;
    const char* current;
    const char* expected;
  };
  for (const Case& c : {Case{"IT-it", "tr_TR", "it-IT"}, Case{"ID", "tr_TR", "id-ID"},
                        Case{"it", "IT_it", "it-IT"}, Case{"TR-tr", "tr_TR", "tr-TR"}}) {
    std::optional<platform::Locale> chosen = chooseLocale(c.requested, supported, c.current);
    ASSERT_TRUE(chosen) << c.requested;
    EXPECT_EQ(chosen->identifier, c.expected) << c.requested << " with " << c.current;
  }
}

}  // namespace
}  // namespace tarnwick::speech
