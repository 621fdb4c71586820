/*
 * Checks trimming on whole strings with one parameterized test, and the character set beneath it
 * one code point at a time. The string cases mix one-byte and multi-byte separators with bytes
 * that do not decode, because trimming walks in from both ends and stops at the first thing it
 * cannot read.
 */
#include "text_trimming.h"

#include <gtest/gtest.h>

namespace tarnwick::ocr {
namespace {

struct TrimCase {
  const char* name;
  std::string input;
  std::string expected;
  // GoogleTest finds this by argument-dependent lookup and prints the name in place of the
  // struct's raw bytes.
  friend void PrintTo(const TrimCase& c, std::ostream* os) { *os << c.name; }
};

class TrimTest : public ::testing::TestWithParam<TrimCase> {};

TEST_P(TrimTest, RemovesOnlyLeadingAndTrailingWhitespaceAndNewlines) {
  EXPECT_EQ(trimWhitespaceAndNewlines(GetParam().input), GetParam().expected);
}

// In InvalidBytesKept the outer spaces go, but 0xFF does not decode and stops the walk at each
// end, so the spaces further in survive.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrimTest,
    ::testing::Values(TrimCase{"AsciiSpacesAndLineFeed", "  Total \n", "Total"},
                      TrimCase{"InnerSpacesKept", "\tTwo  words\r\n", "Two  words"},
                      TrimCase{"OnlyWhitespace", " \n\t\v\f\r ", ""}, TrimCase{"Empty", "", ""},
                      TrimCase{"NextLine", "\xC2\x85line\xC2\x85", "line"},
                      TrimCase{"NoBreakSpace",
                               "\xC2\xA0"
                               "a\xC2\xA0",
                               "a"},
                      TrimCase{"IdeographicSpace", "\xE3\x80\x80中文\xE3\x80\x80", "中文"},
                      TrimCase{"LineAndParagraphSeparators", "\xE2\x80\xA8x\xE2\x80\xA9", "x"},
                      TrimCase{"OghamAndNarrowSpaces", "\xE1\x9A\x80\xE2\x80\xAFx\xE2\x81\x9F",
                               "x"},
                      TrimCase{"ZeroWidthSpaceIsNotSeparator", "\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},
                      TrimCase{"InvalidBytesKept", " \xFF x \xFF ", "\xFF x \xFF"},
                      TrimCase{"TruncatedSequenceAtEndKept", "x \xE4\xB8", "x \xE4\xB8"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WhitespaceSet, HoldsCategoryZAndTheControlBreaks) {
  for (char32_t c :
       std::initializer_list<char32_t>{0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680,
                                       0x2000, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000}) {
    EXPECT_TRUE(isWhitespaceOrNewline(c)) << std::hex << static_cast<unsigned>(c);
  }
  // 0x08 and 0x0E sit just outside the range 0x09 to 0x0D, and 0x200B directly follows the
  // separator 0x200A.
  for (char32_t c : std::initializer_list<char32_t>{0x08, 0x0E, 0x1C, 0x1F, 0x200B, 0x2060, 0xFEFF,
                                                    0x180E, U'a'}) {
    EXPECT_FALSE(isWhitespaceOrNewline(c)) << std::hex << static_cast<unsigned>(c);
  }
}

}  // namespace
}  // namespace tarnwick::ocr
