/*
 * Checks the decoder through validation, repair and decoding backwards from an end.
 */
#include "utf8.h"

#include <gtest/gtest.h>

namespace tarnwick::ocr {
namespace {

TEST(Utf8, AcceptsWellFormedText) {
  for (const char* text : {"", "plain", "中文", "\xF0\x9F\x98\x80", "\xEF\xBF\xBF", "\xC2\x80"}) {
    EXPECT_TRUE(isValidUtf8(text)) << text;
  }
}

TEST(Utf8, RejectsMalformedSequences) {
  // Among these are overlong forms (C0 AF, E0 80 AF), a surrogate (ED A0 80), a value above
  // U+10FFFF (F4 90 80 80) and a cut sequence (E4 B8).
  for (const char* text : {"\x80", "\xC0\xAF", "\xC1\xBF", "\xE0\x80\xAF", "\xED\xA0\x80",
                           "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xE4\xB8", "a\xFF"}) {
    EXPECT_FALSE(isValidUtf8(text)) << ::testing::PrintToString(std::string(text));
  }
}

TEST(Utf8, RepairReplacesEachBadByteAndKeepsTheRest) {
  // E4 B8 lacks its third byte, so both bytes are replaced separately.
  EXPECT_EQ(repairUtf8("a\xFFzh\xE4\xB8"), "a\xEF\xBF\xBDzh\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(repairUtf8("photo 中.png"), "photo 中.png");
}

TEST(Utf8, DecodesBackwardsFromTheEnd) {
  const std::string text = "a中";
  const auto last = decodeUtf8Before(text, text.size());
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(last->value, U'中');
  EXPECT_EQ(last->length, 3u);
  EXPECT_FALSE(decodeUtf8Before("\xB8", 1).has_value());
}

}  // namespace
}  // namespace tarnwick::ocr
