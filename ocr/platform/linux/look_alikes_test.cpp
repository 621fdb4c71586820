#include "platform/linux/look_alikes.h"

#include <gtest/gtest.h>

#include "platform/linux/text_characters.h"

namespace tarnwick::ocr {
namespace {

std::vector<PlacedCharacter> readAs(const std::string& text) {
  std::vector<PlacedCharacter> characters;
  for (const std::string& c : utf8Characters(text)) {
    if (c == " ") {
      if (!characters.empty()) characters.back().right += 1;
      continue;
    }
    characters.push_back({c, 0, 0});
  }
  return characters;
}

TEST(LookAlikes, DigitsAndLettersFollowTheirWordAndTheRecognizersShapes) {
  struct Case {
    const char* tesseract;
    const char* recognizer;
    const char* text;
  };
  for (const Case& c : {
           Case{"0K", "OK", "OK"},  // a letter in a word of letters
           Case{"prcl0 Envelope", "prc10Envelope", "prc10 Envelope"},  // a digit among digits
           Case{"Urgent IO", "Urgent10", "Urgent IO"},                 // neither: Tesseract's stays
           Case{"remove", "remOve", "remove"},                         // O against o: no digit
           Case{"Total 1,284.50", "Tota11,284.50", "Total 1,284.50"},
       }) {
    EXPECT_EQ(withLookAlikesFrom(c.tesseract, readAs(c.recognizer)), c.text) << c.tesseract;
  }
  for (const auto& [read, text] : std::vector<std::pair<const char*, const char*>>{
           {"Scrollback limit: 10ooo lines", "Scrollback limit: 10000 lines"},
           {"2O26/l2/18", "2026/12/18"},
           {"θf1f649 failed", "0f1f649 failed"},  // a monospace face's dotted zero
           {"θ 角度", "θ 角度"},
           {"1st B10 x86 Io SG-1000 0K 音量10o", "1st B10 x86 Io SG-1000 0K 音量10o"},
       }) {
    EXPECT_EQ(withWordsOfOneKind(read), text);
  }
  EXPECT_TRUE(hasWordOfBothKinds("Press 0K now"));
  EXPECT_TRUE(hasWordOfBothKinds("prcl0 Envelope"));
  EXPECT_FALSE(hasWordOfBothKinds("Urgent IO condition, 42 items"));
  std::vector<PlacedCharacter> ok = readAs("0K 1D B10");
  ok[0].alternatives = {{"O", 0.3f}};
  ok[2].alternatives = {{"I", 0.2f}};
  ok[2].spaceBefore = true;
  ok[5].alternatives = {{"I", 0.2f}};  // the 1 of B10: inside a word
  settleLookAlikes(ok);
  EXPECT_EQ(ok[0].text + ok[2].text + ok[5].text, "OI1");
}

TEST(SettleLoneZeros, MakesALoneOAsHighAsTheNumbersOfItsColumnAZero) {
  // A table's Key column of letters (o as high as the x-height) and its
  // Uses column of counts, right-aligned; and an o far from any number.
  std::vector<PlacedText> lines = {
      {"o", {28, 55, 35, 63}},    {"o", {257, 53, 264, 63}},      {"s", {28, 88, 34, 96}},
      {"10", {249, 86, 264, 96}}, {"q", {28, 120, 35, 131}},      {"O", {256, 118, 264, 128}},
      {"O", {600, 53, 608, 63}},  {"2026", {600, 300, 640, 310}},
  };
  settleLoneZeros(lines);
  std::string texts;
  for (const PlacedText& line : lines) texts += line.text + " ";
  EXPECT_EQ(texts, "o 0 s 10 q 0 O 2026 ");
}

}  // namespace
}  // namespace tarnwick::ocr
