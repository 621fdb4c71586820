/*
 * Checks how strings of mixed scripts are classed as Latin or Han.
 */
#include "platform/linux/text_characters.h"

#include <gtest/gtest.h>

namespace tarnwick::ocr {
namespace {

TEST(IsLatinText, AcceptsLatinDigitsAndPunctuationOnly) {
  EXPECT_TRUE(isLatinText("Total: 1,284.50 EUR (net)"));
  EXPECT_FALSE(isLatinText("Openbox 语法错误"));
  EXPECT_FALSE(isLatinText("設定，"));
}

// Full-width marks are set solid but belong to the common script, so alone they aren't Han.
TEST(ContainsHan, FindsChineseAmongLatinAndPunctuation) {
  EXPECT_TRUE(containsHan("使用 patch-id"));
  EXPECT_FALSE(containsHan("Invoice 2026"));
  EXPECT_FALSE(containsHan("，："));
}

}  // namespace
}  // namespace tarnwick::ocr
