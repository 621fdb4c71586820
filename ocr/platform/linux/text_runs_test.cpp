#include "platform/linux/text_runs.h"

#include <gtest/gtest.h>

namespace tarnwick::ocr {
namespace {

// Words of a 20-pixel line at the given left and right edges.
std::vector<PixelBox> wordsAt(std::initializer_list<std::pair<int, int>> spans) {
  std::vector<PixelBox> words;
  for (const auto& [left, right] : spans) words.push_back({left, 100, right, 120});
  return words;
}

TEST(SplitAtWideGaps, KeepsWordSpacesAndCutsAtColumnGaps) {
  // A sidebar item, 60 px of nothing, then the content with word spaces.
  const auto runs = splitAtWideGaps(wordsAt({{10, 50}, {56, 90}, {150, 200}, {207, 260}}), 20);
  EXPECT_EQ(runs, (std::vector<PixelBox>{{10, 100, 90, 120}, {150, 100, 260, 120}}));
}

TEST(SplitAtWideGaps, CutsATableRowIntoItsCells) {
  const auto runs = splitAtWideGaps(wordsAt({{0, 40}, {80, 120}, {126, 140}, {180, 220}}), 20);
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[1], (PixelBox{80, 100, 140, 120}));
}

TEST(SplitAtWideGaps, KeepsTheGapAfterAFullWidthCommaInTheLine) {
  // The blank after a full-width comma is about two thirds of a line height.
  EXPECT_EQ(splitAtWideGaps(wordsAt({{0, 60}, {74, 140}}), 20).size(), 1u);
}

// A run image 200 columns wide with ink everywhere except the given blanks.
InkProfile inkWithBlanks(std::initializer_list<std::pair<int, int>> blanks, int inkHeight = 20) {
  InkProfile profile{std::vector<bool>(200, true), inkHeight};
  for (const auto& [from, to] : blanks) {
    for (int x = from; x < to; ++x) profile.inkColumns[x] = false;
  }
  return profile;
}

ReadWord word(const char* text, int left, int right) { return {text, {left, 0, right, 20}}; }

TEST(JoinedText, SeparatesLatinWordsByOneSpace) {
  EXPECT_EQ(joinedText({word("Invoice", 0, 60), word("date:", 64, 100)}, inkWithBlanks({{60, 64}})),
            "Invoice date:");
}

TEST(JoinedText, SetsChineseSolidUnlessTheImageHasASpace) {
  // The engine's word boxes are rough; the blank between them decides.
  const std::vector<ReadWord> words = {word("網路", 0, 40), word("連線", 42, 80),
                                       word("OpenGL", 90, 150)};
  EXPECT_EQ(joinedText(words, inkWithBlanks({{40, 42}, {80, 85}})), "網路連線 OpenGL");
  EXPECT_EQ(joinedText(words, inkWithBlanks({{40, 42}, {80, 82}})), "網路連線OpenGL");
  // Between two Chinese characters only a blank of nearly half the ink
  // height is a space.
  EXPECT_EQ(joinedText(words, inkWithBlanks({{28, 34}, {80, 85}})), "網路連線 OpenGL");
  EXPECT_EQ(joinedText(words, inkWithBlanks({{28, 38}, {80, 85}})), "網路 連線 OpenGL");
}

TEST(JoinedText, GivesAsciiPunctuationBesideHanItsFullWidthForm) {
  EXPECT_EQ(joinedText({word("錯誤", 0, 40), word(":", 41, 44), word("沒有", 46, 80)},
                       inkWithBlanks({{40, 41}, {44, 46}})),
            "錯誤：沒有");
  EXPECT_EQ(joinedText({word("Total:", 0, 60), word("30", 66, 80)}, inkWithBlanks({{60, 66}})),
            "Total: 30");
}

TEST(ContainsHan, FindsChineseAmongLatinAndPunctuation) {
  EXPECT_TRUE(containsHan("使用 patch-id"));
  EXPECT_FALSE(containsHan("Invoice 2026"));
  EXPECT_FALSE(containsHan("，："));
}

TEST(IsPlainNoise, DropsStrayCharactersRulesAndGarbage) {
  EXPECT_TRUE(isPlainNoise("號", {0, 0, 1032, 44}, 0.9f));   // one character, a whole row wide
  EXPECT_TRUE(isPlainNoise("一-一", {0, 0, 372, 1}, 0.9f));  // an input field's border
  EXPECT_TRUE(isPlainNoise("‘SET RL", {0, 0, 200, 20}, 0.1f));
  EXPECT_TRUE(isPlainNoise("  ", {0, 0, 20, 20}, 0.9f));
  EXPECT_TRUE(isPlainNoise("EE", {0, 0, 372, 5}, 0.4f));  // a field's edge
  EXPECT_TRUE(isPlainNoise("使用[PATCH]，即使有多个补丁", {0, 0, 1280, 800}, 0.84f));  // the page
  EXPECT_FALSE(isPlainNoise("號", {0, 0, 20, 20}, 0.9f));
  EXPECT_FALSE(isPlainNoise("OK", {0, 0, 30, 20}, 0.8f));
  EXPECT_FALSE(isPlainNoise("Customer: Northwind Traders", {0, 0, 300, 20}, 0.6f));
}

}  // namespace
}  // namespace tarnwick::ocr
