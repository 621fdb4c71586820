#include "platform/linux/chinese_script_choice.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "platform/linux/text_characters.h"

namespace tarnwick::ocr {
namespace {

// Small tables of a few characters: 載/载, 裝/装 and 體/体, which the
// recognizer has in both forms; 側/侧 and 頁/页, whose traditional forms it
// lacks.
const std::map<std::string, std::string> kSimplifiedOf = {
    {"載", "载"}, {"裝", "装"}, {"體", "体"}, {"側", "侧"}, {"頁", "页"}};
const std::set<std::string> kRecognizerLacks = {"側", "頁"};

std::string eachCharacter(const std::string& text, bool toSimplified) {
  std::string converted;
  for (const std::string& character : utf8Characters(text)) {
    std::string form = character;
    for (const auto& [traditional, simplified] : kSimplifiedOf) {
      if (toSimplified && character == traditional) form = simplified;
      if (!toSimplified && character == simplified) form = traditional;
    }
    converted += form;
  }
  return converted;
}

ChineseScriptTables tables() {
  return {[](const std::string& text) { return eachCharacter(text, true); },
          [](const std::string& text) { return eachCharacter(text, false); },
          [](const std::string& character) { return !kRecognizerLacks.contains(character); }};
}

PlacedCharacter seen(const char* text, std::vector<std::pair<std::string, float>> others = {}) {
  PlacedCharacter character;
  character.text = text;
  character.right = 10;
  character.probability = 0.9f;
  character.alternatives = std::move(others);
  return character;
}

PlacedCharacter doubted(const char* text, float probability,
                        std::vector<std::pair<std::string, float>> others = {}) {
  PlacedCharacter character = seen(text, std::move(others));
  character.probability = probability;
  return character;
}

PlacedCharacter sure(const char* text) {
  PlacedCharacter character = seen(text);
  character.probability = 0.999f;
  return character;
}

TEST(ScriptVotesOf, CountsTheFormsReadAndTheFormsTheRecognizerSawBesideThem) {
  struct Case {
    PlacedCharacter character;
    int traditional, simplified;
  };
  for (const Case& c : {
           Case{seen("載"), 1, 0},                    // a traditional form written
           Case{seen("载", {{"載", 0.2f}}), 1, 0},    // a traditional glyph read simplified
           Case{seen("载", {{"栽", 0.2f}}), 0, 1},    // a simplified glyph
           Case{seen("载", {{"載", 0.001f}}), 0, 1},  // ... whose other form was barely seen
           Case{seen("载", {{"載", 0.02f}}), 0, 0},   // too close to tell
           // Its traditional form is one the recognizer lacks: it doubts the
           // simplified one it wrote for a traditional glyph.
           Case{seen("侧"), 1, 0},
           Case{sure("侧"), 0, 1},
           Case{seen("的"), 0, 0},  // the same in both scripts
           Case{seen("A"), 0, 0},
       }) {
    const ScriptVotes votes = scriptVotesOf({c.character}, tables());
    EXPECT_EQ(votes.traditional, c.traditional) << c.character.text;
    EXPECT_EQ(votes.simplified, c.simplified) << c.character.text;
  }
}

TEST(TraditionalLines, TakesALinesOwnVotesElseItsNearestNeighbours) {
  // A traditional column at the left (lines 0 to 2), a simplified one at
  // the right (3 and 4); lines 2 and 4 have no votes, line 5 stands alone.
  const std::vector<PixelBox> boxes = {{0, 0, 100, 20},   {0, 30, 100, 50},   {0, 60, 100, 80},
                                       {400, 0, 500, 20}, {400, 30, 500, 50}, {400, 60, 500, 80}};
  const std::vector<ScriptVotes> votes = {{2, 1}, {1, 0}, {0, 0}, {0, 3}, {1, 1}, {0, 0}};
  EXPECT_EQ(traditionalLines(votes, boxes),
            (std::vector<bool>{true, true, true, false, false, false}));
  EXPECT_EQ(traditionalLines({{0, 0}}, {{0, 0, 10, 10}}), std::vector<bool>{false});
}

TEST(TraditionalReading, WritesTraditionalFormsAndTakesWhatOnlyTheSecondReaderRead) {
  struct Case {
    const char* first;
    std::vector<PlacedCharacter> characters;
    const char* again;
    const char* text;
  };
  for (const Case& c : {
           // Simplified forms become traditional ones.
           Case{"下载 装置", {}, "", "下載 裝置"},
           // A character the recognizer lacks, read as a look-alike.
           Case{"右测", {}, "右側", "右側"},
           // ... and one it dropped, at the start, inside and at the end.
           Case{"面", {}, "頁面", "頁面"},
           Case{"下装置", {}, "下載裝置", "下載裝置"},
           Case{"右", {}, "右側", "右側"},
           // A character it has, read as another that it also saw there.
           Case{"硬骨", {seen("硬"), seen("骨", {{"體", 0.3f}})}, "硬體", "硬體"},
           // ... but not where it did not see what the second reader read.
           Case{"硬骨", {seen("硬"), seen("骨")}, "硬髓", "硬骨"},
           // Punctuation, Latin text and spaces stay the recognizer's.
           Case{"载入 Corel，完成", {}, "載人 Core1,完成", "載入 Corel，完成"},
           // A simplified form from the second reader is no correction.
           Case{"右测", {}, "右侧", "右测"},
           // A character the recognizer hardly believed.
           Case{"硬骨", {seen("硬"), doubted("骨", 0.2f)}, "硬髓", "硬髓"},
           // A character the tables change, whose other form the recognizer has
           // and did not see, stays (台 is 臺 to the tables, 台 in Taiwan).
           Case{"平体", {seen("平"), seen("体", {{"骨", 0.2f}})}, "", "平体"},
           Case{"平体", {seen("平"), seen("体", {{"體", 0.01f}})}, "", "平體"},
           // A traditional character it saw nearly as well as a doubted one.
           Case{"硬骨", {seen("硬"), doubted("骨", 0.5f, {{"體", 0.3f}})}, "", "硬體"},
           Case{"硬骨", {seen("硬"), doubted("骨", 0.5f, {{"體", 0.1f}})}, "", "硬骨"},
       }) {
    EXPECT_EQ(traditionalReading(c.first, c.characters, c.again, tables()), c.text) << c.first;
  }
}

TEST(WithCentredMarks, ReadsTaiwansCentredStopAndCommaAsTheChineseMarks) {
  std::vector<PlacedCharacter> line = {
      seen("完"), seen("成"), seen("·", {{"。", 0.2f}}), seen("好"), seen("’", {{"，", 0.05f}}),
      seen("的")};
  EXPECT_TRUE(withCentredMarks(line));
  EXPECT_EQ(line[2].text, "。");
  EXPECT_EQ(line[4].text, "，");
  // Between Latin letters, or without the recognizer seeing the mark, a dot
  // stays a dot.
  std::vector<PlacedCharacter> latin = {seen("a"), seen("·", {{"。", 0.2f}}), seen("b"), seen("完"),
                                        seen("·")};
  EXPECT_FALSE(withCentredMarks(latin));
  EXPECT_EQ(latin[1].text, "·");
  EXPECT_EQ(latin[4].text, "·");
}

}  // namespace
}  // namespace tarnwick::ocr
