/*
 * Checks in two steps how Chinese text gets its written form: first that a locale identifier picks
 * the right ChineseForms value, then that inChineseForms rewrites UTF-8 text to that value.
 */
#include "platform/linux/opencc_chinese_forms.h"

#include <gtest/gtest.h>

namespace tarnwick::speech::platform {
namespace {

TEST(ChineseForms, FollowTheLocalesRegionAndScript) {
  // Letter case and the separator, "-" or "_", must not matter, and "zhx" must not pass for
  // Chinese just because it begins with "zh".
  const std::pair<const char*, ChineseForms> cases[] = {
      {"zh-CN", ChineseForms::kSimplified}, {"zh_SG", ChineseForms::kSimplified},
      {"zh", ChineseForms::kSimplified},    {"zh-TW", ChineseForms::kTaiwan},
      {"zh-Hant", ChineseForms::kTaiwan},   {"ZH_tw", ChineseForms::kTaiwan},
      {"zh-HK", ChineseForms::kHongKong},   {"en-US", ChineseForms::kAsWritten},
      {"zhx", ChineseForms::kAsWritten},
  };
  for (const auto& [locale, forms] : cases) EXPECT_EQ(chineseFormsOf(locale), forms) << locale;
}

TEST(ChineseForms, TaiwanWritesTraditionalFormsAndPhrasesChinaSimplifiedOnes) {
  // 这个软件可以识别语音 / 這個軟體可以識別語音
  const std::string simplified =
      "\xE8\xBF\x99\xE4\xB8\xAA\xE8\xBD\xAF\xE4\xBB\xB6\xE5\x8F\xAF\xE4\xBB\xA5\xE8\xAF\x86\xE5\x88"
      "\xAB"
      "\xE8\xAF\xAD\xE9\x9F\xB3";
  // Converting character by character would give 軟件 for 软件; expecting 軟體 proves that whole phrases
  // are replaced too.
  const std::string taiwan =
      "\xE9\x80\x99\xE5\x80\x8B\xE8\xBB\x9F\xE9\xAB\x94\xE5\x8F\xAF\xE4\xBB\xA5\xE8\xAD\x98\xE5\x88"
      "\xA5"
      "\xE8\xAA\x9E\xE9\x9F\xB3";
  EXPECT_EQ(inChineseForms(simplified, ChineseForms::kTaiwan), taiwan);
  // Text already in Taiwan forms must come back unchanged, so converting twice does no harm.
  EXPECT_EQ(inChineseForms(taiwan, ChineseForms::kTaiwan), taiwan);
  EXPECT_EQ(
      inChineseForms(taiwan, ChineseForms::kSimplified),
      // 這個軟體 is 这个软体 word for word: the forms change, not the words.
      "\xE8\xBF\x99\xE4\xB8\xAA\xE8\xBD\xAF\xE4\xBD\x93\xE5\x8F\xAF\xE4\xBB\xA5\xE8\xAF\x86\xE5\x88"
      "\xAB\xE8\xAF\xAD\xE9\x9F\xB3");
  EXPECT_EQ(inChineseForms("Go forward.", ChineseForms::kAsWritten), "Go forward.");
  EXPECT_EQ(inChineseForms("", ChineseForms::kTaiwan), "");
}

}  // namespace
}  // namespace tarnwick::speech::platform
