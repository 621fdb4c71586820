#include "platform/linux/word_spaces.h"

#include <gtest/gtest.h>

#include <string_view>

#include "platform/linux/text_characters.h"
#include "platform/linux/text_rules_testing.h"

namespace tarnwick::ocr {
namespace {

TEST(SpacedText, TakesSpacesFromTheBlanksOfTheImage) {
  // "Acquire a shell" with 10-pixel letters set solid except the word spaces
  // (8 px of blank at an ink height of 20), which the recognizer missed.
  const auto letters =
      placed({"A", "c", "q", "u", "i", "r", "e", "a", "s", "h", "e", "l", "l"}, 10);
  InkProfile ink{std::vector<bool>(130, true), 20};
  for (const int gapAfter : {70, 80}) {
    for (int x = gapAfter - 4; x < gapAfter + 4; ++x) ink.inkColumns[x] = false;
  }
  EXPECT_EQ(spacedText(letters, ink), "Acquire a shell");
  // Letter gaps of a few pixels are no spaces.
  InkProfile tight = inkWithBlanks({{9, 11}, {19, 22}, {49, 52}});
  tight.inkColumns.resize(130, true);
  EXPECT_EQ(spacedText(letters, tight), "Acquireashell");
  // A space the recognizer read between Latin letters stays.
  EXPECT_EQ(spacedText(placed({"a", "b"}, 10, {1}), tight), "a b");
  // None goes before a mark that trails a word, however wide the blank a
  // monospace cell leaves (reset(x) ;), nor inside empty brackets; a path's
  // ./ after a space keeps it.
  InkProfile cells{std::vector<bool>(60, true), 20};
  for (int x = 36; x < 44; ++x) cells.inkColumns[x] = false;
  EXPECT_EQ(spacedText(placed({"r", "(", "x", ")", ";", "b"}, 10), cells), "r(x);b");
  EXPECT_EQ(spacedText(placed({"r", "(", "x", "(", ")", "b"}, 10), cells), "r(x()b");
  InkProfile beforeDot{std::vector<bool>(60, true), 20};
  for (int x = 26; x < 34; ++x) beforeDot.inkColumns[x] = false;
  EXPECT_EQ(spacedText(placed({"$", "l", "s", ".", "/", "b"}, 10), beforeDot), "$ls ./b");
  EXPECT_EQ(spacedText(placed({"a", "l", "s", ".", "x", "b"}, 10), beforeDot), "als.xb");
}

// A line of Latin words as a browser sets them and the recognizer places
// them: every letter 6 columns of ink, each word's letters `gap` blank
// columns apart, `space` blank columns after it (the last word's is
// ignored), and whether the recognizer read that space.
struct SetWord {
  std::string text;
  int gap;
  int space;
  bool spaceRead;
};

std::pair<std::vector<PlacedCharacter>, InkProfile> setLine(const std::vector<SetWord>& words) {
  constexpr int kLetter = 6;
  std::vector<PlacedCharacter> characters;
  std::vector<bool> columns;
  bool spaceBefore = false;
  for (const SetWord& word : words) {
    for (std::size_t i = 0; i < word.text.size(); ++i) {
      if (i > 0) columns.resize(columns.size() + word.gap, false);
      const int left = static_cast<int>(columns.size());
      characters.push_back(
          {std::string(1, word.text[i]), left, left + kLetter, spaceBefore && i == 0});
      columns.resize(columns.size() + kLetter, true);
    }
    columns.resize(columns.size() + word.space, false);
    spaceBefore = word.spaceRead;
  }
  return {characters, InkProfile{columns, 16}};
}

TEST(SpacedText, FindsTheSpacesTheRecognizerMissedByTheLinesOwnSpacing) {
  struct Case {
    const char* what;
    std::vector<SetWord> words;
    const char* text;
  };
  const Case cases[] = {
      {"a serif line whose spaces (5 px, letters 1 px apart) the recognizer read but one",
       {{"you", 1, 5, true},
        {"must", 1, 5, false},
        {"have", 1, 5, true},
        {"the", 1, 5, true},
        {"right", 1, 5, true},
        {"type", 1, 0, false}},
       "you must have the right type"},
      {"a monospace word inside it, whose letters stand 2 to 4 px apart",
       {{"call", 1, 5, true},
        {"prep", 2, 0, false},
        {"va", 2, 0, false},  // the narrow r keeps its cell: 4 px before it
        {"r", 4, 5, true},
        {"with", 1, 5, true},
        {"the", 1, 5, true},
        {"args", 1, 0, false}},
       "call prepvar with the args"},
      {"a sentence's end before the next one's capital, and an opening bracket",
       {{"in", 1, 5, true},
        {"Brazil.", 1, 5, false},
        {"The", 1, 5, true},
        {"shell", 1, 5, false},
        {"(see", 1, 5, true},
        {"it)", 1, 0, false}},
       "in Brazil. The shell (see it)"},
      {"too few spaces read to know the line's own",
       {{"you", 1, 5, true}, {"must", 1, 5, false}, {"have", 1, 5, false}, {"it", 1, 0, false}},
       "you musthaveit"},
  };
  for (const Case& c : cases) {
    const auto [characters, ink] = setLine(c.words);
    EXPECT_EQ(spacedText(characters, ink), c.text) << c.what;
  }
}

// A line drawn character by character in a proportional face: each one's
// text and the blank before it, Chinese characters 16 columns of ink, the
// narrow letters i, l, t, f, j and r 3, others 6, at an ink height of 18 (a
// 16-px face). The recognizer read no spaces.
std::pair<std::vector<PlacedCharacter>, InkProfile> drawnLine(
    const std::vector<std::pair<std::string, int>>& drawn) {
  std::vector<PlacedCharacter> characters;
  std::vector<bool> columns;
  for (const auto& [text, blankBefore] : drawn) {
    columns.resize(columns.size() + blankBefore, false);
    const int left = static_cast<int>(columns.size());
    const bool narrow =
        text.size() == 1 && std::string_view("iltfjr").find(text[0]) != std::string_view::npos;
    const int width = containsHan(text) ? 16 : narrow ? 3 : 6;
    characters.push_back({text, left, left + width, false});
    columns.resize(columns.size() + width, true);
  }
  return {characters, InkProfile{columns, 18}};
}

TEST(SpacedText, SpacesTheLatinStretchOfAChineseLineByItsOwnLetterGaps) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, int>> drawn;
    const char* text;
  };
  const Case cases[] = {
      {"a command with its option and a quoted message (4-px spaces, letters 1 px apart)",
       {{"使", 0},
        {"用", 1},
        {"g", 6},
        {"i", 1},
        {"t", 1},
        {"c", 4},
        {"o", 1},
        {"m", 2},
        {"m", 1},
        {"i", 1},
        {"t", 1},
        {"-", 4},
        {"m", 1},
        {"\"", 5},
        {"訊", 2},
        {"息", 1},
        {"\"", 2},
        {"提", 6},
        {"交", 1}},
       "使用 git commit -m \"訊息\" 提交"},
      {"a name before its bracket",
       {{"R", 0}, {"S", 1}, {"A", 1}, {"(", 5}, {"又", 2}, {"稱", 1}, {")", 2}, {"是", 6}},
       "RSA (又稱) 是"},
      {"a closing quote that ends the line, set in the middle of a monospace cell",
       {{"顯", 0}, {"示", 1}, {"\\", 2}, {"n", 2}, {"\"", 5}},
       "顯示\\n\""},
      {"Latin letters set solid stay one word",
       {{"用", 0}, {"l", 6}, {"s", 1}, {"o", 2}, {"f", 1}, {"t", 2}, {"看", 6}},
       "用 lsoft 看"},
  };
  for (const Case& c : cases) {
    const auto [characters, ink] = drawnLine(c.drawn);
    EXPECT_EQ(spacedText(characters, ink), c.text) << c.what;
  }
}

TEST(SpacedText, WritesAMarkBetweenLatinCharactersOfAChineseLineAsItsBlanksShowIt) {
  // Read full-width between two Latin letters: ASCII with its space where
  // its blanks are an ASCII mark's, full-width where they fill an em.
  const auto [ascii, narrow] = drawnLine({{"錯", 0}, {"誤", 1}, {"c", 6}, {"\uff1a", 1}, {"s", 6}});
  EXPECT_EQ(spacedText(ascii, narrow), "錯誤 c: s");
  const auto [wide, em] = drawnLine({{"錯", 0}, {"誤", 1}, {"c", 6}, {"\uff1a", 5}, {"s", 8}});
  EXPECT_EQ(spacedText(wide, em), "錯誤 c：s");
}

TEST(SpacedText, WritesTheMarksOfALineWithoutChineseInTheirAsciiForm) {
  const auto [characters, ink] = drawnLine({{"M", 0},
                                            {"o", 1},
                                            {"n", 1},
                                            {"\uff0c", 1},
                                            {"3", 8},
                                            {"\uff08", 8},
                                            {"U", 1},
                                            {"T", 1},
                                            {"C", 1},
                                            {"\uff09", 1}});
  EXPECT_EQ(spacedText(characters, ink), "Mon, 3 (UTC)");
}

TEST(SpacedText, SetsChineseSolidAndSpacesTheScriptsApart) {
  const auto characters = placed({"O", "p", "e", "n", "語", "法"}, 10);
  InkProfile ink{std::vector<bool>(60, true), 20};
  for (int x = 37; x < 43; ++x) ink.inkColumns[x] = false;  // 6 px: a space beside Latin
  for (int x = 48; x < 52; ++x) ink.inkColumns[x] = false;  // 4 px between two Han
  EXPECT_EQ(spacedText(characters, ink), "Open 語法");
  // The recognizer's own space counts only between Latin letters.
  EXPECT_EQ(spacedText(placed({"語", "法"}, 20, {1}), InkProfile{std::vector<bool>(40, true), 20}),
            "語法");
  // Curly quotes drawn at the inner side of their em leave a space's blank
  // outside, and are set solid all the same.
  InkProfile quoted{std::vector<bool>(80, true), 20};
  for (const int blank : {20, 50}) {
    for (int x = blank; x < blank + 10; ++x) quoted.inkColumns[x] = false;
  }
  EXPECT_EQ(spacedText(placed({"的", "“", "打", "”", "对"}, 16), quoted), "的“打”对");
  // A corner bracket's close read as a square one takes its opener's form.
  const InkProfile solid{std::vector<bool>(64, true), 20};
  EXPECT_EQ(spacedText(placed({"按", "「", "鍵", "]"}, 16), solid), "按「鍵」");
  EXPECT_EQ(spacedText(placed({"[", "a", "」"}, 16), solid), "[a]");
}

// Characters of 20 columns at an ink height of 20, a mark among them with
// the given blanks before and after its 4 columns of ink.
struct MarkCase {
  const char* read;
  int blankBefore, blankAfter;
  const char* text;
};

TEST(SpacedText, GivesEachMarkBesideChineseTheWidthItIsDrawnIn) {
  for (const MarkCase& c : {
           // A full-width comma: its ink at the left of a cell of one em.
           MarkCase{",", 2, 14, "開始，結束"},
           MarkCase{"，", 2, 14, "開始，結束"},
           // Taiwan's comma, in the middle of its cell.
           MarkCase{",", 8, 8, "開始，結束"},
           // An ASCII bracket after a space, and the text after it.
           MarkCase{"(", 6, 2, "開始 (結束"},
           MarkCase{"（", 6, 2, "開始 (結束"},
           // A full-width bracket: its ink at the right of its cell.
           MarkCase{"(", 13, 2, "開始（結束"},
           // An ASCII colon and its space.
           MarkCase{"：", 1, 6, "開始: 結束"},
       }) {
    std::vector<PlacedCharacter> characters = placed({"開", "始"}, 20);
    const int markLeft = 40 + c.blankBefore, next = markLeft + 4 + c.blankAfter;
    characters.push_back({c.read, markLeft - 2, markLeft + 6});
    characters.push_back({"結", next, next + 20});
    characters.push_back({"束", next + 20, next + 40});
    InkProfile ink{std::vector<bool>(next + 40, true), 20};
    for (int x = 40; x < markLeft; ++x) ink.inkColumns[x] = false;
    for (int x = markLeft + 4; x < next; ++x) ink.inkColumns[x] = false;
    EXPECT_EQ(spacedText(characters, ink), c.text)
        << c.read << " " << c.blankBefore << "+" << c.blankAfter;
  }
}

TEST(SpacedText, WritesAMarkAndItsSpacesAsTheirSlotShowsThem) {
  struct Case {
    const char* what;
    std::vector<Glyph> glyphs;
    const char* text;
  };
  const Case cases[] = {
      // A CJK monospace face, two Latin cells to a Han cell: the colon the
      // recognizer read full-width stands after a space.
      {"a command after a space",
       {han("请"),
        han("输"),
        han("入"),
        space(),
        {"：", 8, 3, 5},
        letter("s"),
        letter("e"),
        letter("t"),
        space(),
        letter("x"),
        letter("x"),
        letter("x"),
        letter("y"),
        space(),
        han("可")},
       "请输入 :set xxxy 可"},
      // A Latin face of 0.6 of the Han cell: a bracket after a space, and the
      // bracket at the line's end that closes it keeps its form.
      {"a bracket after a space",
       {han("按"),
        han("下"),
        han("鍵"),
        space(10),
        {"（", 10, 3, 6},
        han("如"),
        han("果"),
        han("有"),
        {")", 10, 4, 7}},
       "按下鍵 (如果有)"},
      {"a full-width bracket and dash drawn as such",
       {han("按"),
        han("下"),
        han("鍵"),
        {"（", 16, 11, 15},
        han("如"),
        {"－", 16, 2, 14},
        han("果"),
        {"）", 16, 1, 5}},
       "按下鍵（如－果）"},
      {"a hyphen between two spaces",
       {han("卡"),
        han("片"),
        han("上"),
        space(),
        {"－", 8, 1, 7},
        space(),
        han("已"),
        han("跳"),
        han("过")},
       "卡片上 - 已跳过"},
      // A full stop read full-width where an ASCII one and its space could
      // stand is the ASCII one: Chinese text ends its sentences with 。.
      {"a numbered step",
       {letter("1"),
        {"．", 8, 3, 5},
        space(),
        han("请"),
        han("确"),
        han("保"),
        letter("V"),
        letter("i"),
        letter("m")},
       "1. 请确保Vim"},
  };
  for (const Case& c : cases) {
    const DrawnLine line = drawn(c.glyphs);
    EXPECT_EQ(spacedText(line.characters, line.ink), c.text) << c.what;
  }
}

TEST(SpacedText, SpacesMonospaceLettersAndDigitsByTheirCells) {
  // A monospace face's narrow letter leaves blanks in its cell as wide as a
  // space; only an empty cell is one, whatever the recognizer read.
  DrawnLine mono = drawn({han("用"),
                          space(),
                          letter("O"),
                          letter("f"),
                          letter("f"),
                          {"i", 8, 3, 5},
                          letter("c"),
                          letter("e"),
                          space(),
                          letter("v"),
                          {"i", 8, 3, 5},
                          letter("e"),
                          letter("w"),
                          letter("e"),
                          letter("r"),
                          space(),
                          han("看")});
  mono.characters[5].spaceBefore = true;  // before the c
  EXPECT_EQ(spacedText(mono.characters, mono.ink), "用 Office viewer 看");
  // A digit's wide bearing (a 1) is no space beside a Han character; a
  // blank beyond the digit's cell is.
  const Glyph one{"1", 10, 2, 9}, five{"5", 10, 1, 9};
  const DrawnLine date =
      drawn({one, one, han("月"), one, five, han("日"), space(), han("梁"), han("昌"), han("泰")});
  EXPECT_EQ(spacedText(date.characters, date.ink), "11月15日 梁昌泰");
  const DrawnLine spaced = drawn({han("共"), han("有"), space(5), five, space(5), han("個")});
  EXPECT_EQ(spacedText(spaced.characters, spaced.ink), "共有 5 個");
}

TEST(SpacedText, KeepsASpaceBeyondTheEmOfAFullWidthMark) {
  // A simplified full stop at the left of its em, and the text after it:
  // only a blank beyond its em is a space.
  const Glyph stop{"。", 16, 2, 6};
  const DrawnLine spaced =
      drawn({han("插"), han("入"), han("文"), han("本"), stop, space(), letter("*"), letter("*")});
  EXPECT_EQ(spacedText(spaced.characters, spaced.ink), "插入文本。 **");
  const DrawnLine solid =
      drawn({han("插"), han("入"), han("文"), han("本"), stop, letter("*"), letter("*")});
  EXPECT_EQ(spacedText(solid.characters, solid.ink), "插入文本。**");
  // Before a comma at the left of its em, after a letter and a
  // proportional face's space.
  const DrawnLine before = drawn({han("一"),
                                  han("個"),
                                  han("大"),
                                  {"U", 10, 1, 9},
                                  space(5),
                                  {"，", 16, 3, 5},
                                  han("恢"),
                                  han("復")});
  EXPECT_EQ(spacedText(before.characters, before.ink), "一個大U ，恢復");
}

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

}  // namespace
}  // namespace tarnwick::ocr
