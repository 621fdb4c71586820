/*
 * Checks the exact bytes of the encoder's output, from single strings and numbers up to whole
 * arrays. Strings and numbers are also read back, so a case fails both when the form differs and
 * when the value is lost.
 */
#include "ocr_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

namespace tarnwick::ocr {
namespace {

struct StringCase {
  const char* name;
  std::string text;
  std::string literal;
  // GoogleTest finds this when it prints a parameter, so a failure shows the case's name instead
  // of raw bytes.
  friend void PrintTo(const StringCase& c, std::ostream* os) { *os << c.name; }
};

class JsonStringTest : public ::testing::TestWithParam<StringCase> {};

TEST_P(JsonStringTest, EscapesAsTheAnswerFormatRequires) {
  std::string out;
  appendJsonString(out, GetParam().text);
  EXPECT_EQ(out, GetParam().literal);
  // Whatever the escaping, a JSON reader gets the text back.
  EXPECT_EQ(nlohmann::json::parse(out).get<std::string>(), GetParam().text);
}

// The case with a zero byte gives its length explicitly, since a plain literal would end at that
// byte. 0x7f lies above the control range and stays as it is, and so does U+2028, although some
// readers treat it as a line break.
INSTANTIATE_TEST_SUITE_P(
    Cases, JsonStringTest,
    ::testing::Values(StringCase{"Plain", "Total", R"("Total")"},
                      StringCase{"Solidus", "2026/12/18", R"("2026\/12\/18")"},
                      StringCase{"QuoteAndReverseSolidus", R"(say "C:\")", R"("say \"C:\\\"")"},
                      StringCase{"ShortControlEscapes", "\b\f\n\r\t", R"("\b\f\n\r\t")"},
                      StringCase{"OtherControlCharacters", std::string("\x00\x01\x1f", 3),
                                 R"("\u0000\u0001\u001f")"},
                      StringCase{"DeleteIsNotControl", "\x7f", "\"\x7f\""},
                      StringCase{"ChineseStaysUtf8", "系统设置", "\"系统设置\""},
                      StringCase{"LineSeparatorStaysUtf8", "a\xE2\x80\xA8z", "\"a\xE2\x80\xA8z\""},
                      StringCase{"Emoji", "\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""}),
    [](const auto& info) { return std::string(info.param.name); });

struct NumberCase {
  double value;
  const char* text;
  friend void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.text; }
};

class JsonNumberTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(JsonNumberTest, ShortestFormThatReadsBackTheSameDouble) {
  const auto text = jsonNumber(GetParam().value);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, GetParam().text);
  // Exact equality is intended: the shortest form must still identify the same double.
  EXPECT_EQ(std::stod(*text), GetParam().value);
}

// 1e-7 becomes 1e-07 because to_chars writes at least two exponent digits; that is still shorter
// than 0.0000001. Whole values have no decimal point.
INSTANTIATE_TEST_SUITE_P(Cases, JsonNumberTest,
                         ::testing::Values(NumberCase{1.0, "1"}, NumberCase{0.0, "0"},
                                           NumberCase{0.94, "0.94"}, NumberCase{0.1, "0.1"},
                                           NumberCase{0.07, "0.07"}, NumberCase{0.3, "0.3"},
                                           NumberCase{0.29, "0.29"}, NumberCase{1e-7, "1e-07"},
                                           NumberCase{12.5, "12.5"}));

TEST(JsonNumber, RefusesNonFiniteValues) {
  EXPECT_FALSE(jsonNumber(std::numeric_limits<double>::infinity()));
  EXPECT_FALSE(jsonNumber(-std::numeric_limits<double>::infinity()));
  EXPECT_FALSE(jsonNumber(std::numeric_limits<double>::quiet_NaN()));
}

TEST(EncodeHits, WritesOneCompactArrayWithMembersInFieldOrder) {
  // The second hit covers the separating comma, an escaped solidus, a negative coordinate and a
  // whole confidence.
  const std::vector<OcrHit> hits = {{"Total", 500, 238, 500, 25, 0.94}, {"a/b", -3, 0, 1, 1, 1.0}};
  EXPECT_EQ(encodeHits(hits),
            R"([{"text":"Total","x":500,"y":238,"w":500,"h":25,"confidence":0.94},)"
            R"({"text":"a\/b","x":-3,"y":0,"w":1,"h":1,"confidence":1}])");
  // No hits is a valid answer, an empty array, and differs from the none that signals failure.
  EXPECT_EQ(encodeHits({}), "[]");
}

TEST(EncodeHits, FailsOnANonFiniteConfidence) {
  // The good hit comes first, so its text is already built when the second fails; the result must
  // be none, not a shortened array.
  const std::vector<OcrHit> hits = {{"ok", 1, 1, 1, 1, 0.5},
                                    {"bad", 1, 1, 1, 1, std::numeric_limits<double>::infinity()}};
  EXPECT_FALSE(encodeHits(hits));
}

}  // namespace
}  // namespace tarnwick::ocr
