#include "platform/linux/text_runs.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tarnwick::ocr {
namespace {

// A run image 200 columns wide with ink everywhere except the given blanks.
InkProfile inkWithBlanks(std::initializer_list<std::pair<int, int>> blanks, int inkHeight = 20) {
  InkProfile profile{std::vector<bool>(200, true), inkHeight};
  for (const auto& [from, to] : blanks) {
    for (int x = from; x < to; ++x) profile.inkColumns[x] = false;
  }
  return profile;
}

ReadWord word(const char* text, int left, int right) { return {text, {left, 0, right, 20}}; }

TEST(RunsAtWideGaps, KeepsWordSpacesAndCutsAtColumnGaps) {
  // A sidebar item, 60 px of nothing, then the content with word spaces.
  EXPECT_EQ(runsAtWideGaps(inkWithBlanks({{0, 10}, {50, 56}, {90, 150}, {196, 200}})),
            (std::vector<std::pair<int, int>>{{10, 90}, {150, 196}}));
  // The blank after a full-width comma is about two thirds of a line
  // height, the blank between a full-width ？ and （ up to 1.25.
  EXPECT_EQ(runsAtWideGaps(inkWithBlanks({{60, 74}})).size(), 1u);
  EXPECT_EQ(runsAtWideGaps(inkWithBlanks({{60, 85}})).size(), 1u);
  // The cells of a table row, 30 px apart.
  EXPECT_EQ(runsAtWideGaps(inkWithBlanks({{40, 70}, {100, 131}})).size(), 3u);
}

// The placed characters of `text` (one byte each, or Chinese ones of three
// bytes), each `pitch` columns wide, with the given extra blanks after the
// character at each index.
std::vector<PlacedCharacter> placed(const std::vector<std::string>& characters, int pitch,
                                    std::initializer_list<int> spacesBefore = {}) {
  std::vector<PlacedCharacter> result;
  int x = 0;
  for (std::size_t i = 0; i < characters.size(); ++i) {
    const bool space = std::find(spacesBefore.begin(), spacesBefore.end(), static_cast<int>(i)) !=
                       spacesBefore.end();
    result.push_back({characters[i], x, x + pitch, space});
    x += pitch;
  }
  return result;
}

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

// A row of a terminal: each character of `text` in its cell of kPitch
// columns from column kOrigin (Chinese characters in two), its ink two
// columns short of the cell's edges; a dot or a comma only in the middle of
// its cell, an `r` in its right half, a full-width comma at the left of its
// two. With the recognizer's characters over the same columns.
constexpr int kPitch = 10, kOrigin = 3;
struct TerminalRow {
  InkProfile ink;
  std::vector<PlacedCharacter> characters;
};
TerminalRow terminalRow(const std::string& text) {
  TerminalRow row{{std::vector<bool>(kOrigin, false), 16, 0, 0}, {}};
  for (const std::string& c : utf8Characters(text)) {
    const int cells = c.size() > 1 ? 2 : 1;
    const int left = static_cast<int>(row.ink.inkColumns.size());
    int from = left + 2, to = left + cells * kPitch - 2;
    if (c == "." || c == ",") from = left + 4, to = left + 6;
    if (c == "r") from = left + 5;
    if (c == "，") from = left + 2, to = left + 6;
    for (int x = left; x < left + cells * kPitch; ++x)
      row.ink.inkColumns.push_back(c != " " && x >= from && x < to);
    if (c != " ") row.characters.push_back({c, from, to});
  }
  return row;
}

TEST(CellGrid, FindsTheCellsATerminalDrawsAndNoneInProportionalText) {
  std::vector<TerminalRow> rows;
  for (const char* text : {"user@host:~$ make -j8", "[ 50%] Building CXX object main.cpp.o",
                           "src/parser.cpp:246: server.reset(args.input);", "README.md  main.cpp"})
    rows.push_back(terminalRow(text));
  std::vector<std::pair<int, const InkProfile*>> lines;
  for (std::size_t i = 0; i < rows.size(); ++i) lines.emplace_back(100, &rows[i].ink);
  const std::optional<CellGrid> grid = cellGridOf(lines);
  ASSERT_TRUE(grid);
  EXPECT_NEAR(grid->pitch, kPitch, 0.02);
  EXPECT_NEAR(std::fmod(grid->origin, kPitch), kOrigin, 0.5);
  // Letters of widths 6 to 13 with blanks of one or two columns.
  InkProfile proportional{{}, 16};
  for (int i = 0; i < 400; ++i) {
    proportional.inkColumns.insert(proportional.inkColumns.end(), 6 + (i * 7) % 8, true);
    proportional.inkColumns.insert(proportional.inkColumns.end(), 1 + i % 2, false);
  }
  EXPECT_FALSE(cellGridOf({{0, &proportional}}));
}

TEST(CellGrid, TakesSpacesAndCutsFromTheEmptyCells) {
  const auto onTheGrid = [](TerminalRow row) {
    row.ink = onGrid(std::move(row.ink), CellGrid{kPitch, 100 + kOrigin}, 100);
    return row;
  };
  for (const auto& [drawn, read] : std::vector<std::pair<std::string, std::string>>{
           // A narrow mark or an r leaves a blank as wide as a space in its cell.
           {"src/server.cpp:10: server.reset(args.input);",
            "src/server.cpp:10: server.reset(args.input);"},
           {"ls README.md", "ls README.md"},
           // An ASCII colon with its space after a label, a comma of Chinese text.
           {"后端: 27 / 7.7 s", "后端: 27 / 7.7 s"},
           {"全局，影响 2 个", "全局，影响 2 个"},
       }) {
    const TerminalRow row = onTheGrid(terminalRow(drawn));
    EXPECT_EQ(spacedText(row.characters, row.ink), read);
  }
  // The words of Tesseract, split at the blank of a narrow mark.
  const TerminalRow row = onTheGrid(terminalRow("server.reset(x);"));
  EXPECT_EQ(joinedText({word("server.", 0, 70), word("reset(x);", 75, 163)}, row.ink),
            "server.reset(x);");
  // The length a reading there must have: one space for the two empty cells.
  EXPECT_EQ(lengthOnGrid(onTheGrid(terminalRow("[  5%] 0.1 s")).ink), 11);
  // Two spaces are no gap between columns; three are.
  EXPECT_EQ(runsAtWideGaps(onTheGrid(terminalRow("[  5%] Building")).ink).size(), 1u);
  EXPECT_EQ(runsAtWideGaps(onTheGrid(terminalRow("main.cpp   vendor")).ink).size(), 2u);
  const TerminalRow chinese = onTheGrid(terminalRow("部署完成 12 s"));
  EXPECT_TRUE(cellStarts(chinese.characters, chinese.ink).empty());
}

TEST(AlternativesOf, GivesWhatElseTheRecognizerSawOverTheCharactersSteps) {
  // Two steps over four classes (blank, a, b, c); the character is a.
  const std::vector<float> p = {0.0f, 0.7f, 0.2f, 0.1f, 0.1f, 0.6f, 0.0f, 0.3f};
  const CtcCharacter a{1, 0, 1, 0.7f};
  EXPECT_EQ(alternativesOf(p, 4, a, 2), (std::vector<std::pair<int, float>>{{3, 0.3f}, {2, 0.2f}}));
  EXPECT_EQ(alternativesOf(p, 4, a, 1), (std::vector<std::pair<int, float>>{{3, 0.3f}}));
}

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

TEST(ColumnStarts, FindsTheCellsAlignedAcrossRowsAndCutsARowThatJoinsThem) {
  // A compact list: cells at x = 10 and x = 110 in rows 0, 30 and 60; the
  // row at 90 was found as one run over both columns.
  std::vector<PixelBox> runs = {{10, 0, 60, 20},    {110, 0, 180, 20},   {10, 30, 90, 50},
                                {110, 30, 170, 50}, {10, 60, 75, 80},    {111, 60, 160, 80},
                                {10, 90, 180, 110}, {300, 200, 380, 220}};
  const std::vector<Column> columns = columnStarts(runs);
  ASSERT_EQ(columns.size(), 2u);
  EXPECT_EQ(columns[0].left, 10);
  EXPECT_EQ(columns[1].left, 110);
  // The joined row: ink everywhere but a blank of 6 px before the second cell.
  InkProfile row{std::vector<bool>(170, true), 20};
  for (int x = 94; x < 100; ++x) row.inkColumns[x] = false;
  EXPECT_EQ(cutAtColumns(row, 10, {0, 170}, runs[6], columns),
            (std::vector<std::pair<int, int>>{{0, 94}, {100, 170}}));
  // A word space of 3 px there is no cell gap; nor is a column of rows far
  // away.
  InkProfile tight = row;
  for (int x = 94; x < 97; ++x) tight.inkColumns[x] = true;
  EXPECT_EQ(cutAtColumns(tight, 10, {0, 170}, runs[6], columns).size(), 1u);
  EXPECT_EQ(cutAtColumns(row, 10, {0, 170}, {10, 400, 180, 420}, columns).size(), 1u);
  // Text on a terminal's grid lines up one cell apart everywhere: no column.
  const std::vector<PixelBox> grid = {{10, 0, 100, 20},   {110, 0, 180, 20}, {10, 30, 100, 50},
                                      {110, 30, 170, 50}, {10, 60, 100, 80}, {110, 60, 160, 80}};
  EXPECT_EQ(columnStarts(grid).size(), 1u);  // the rows' start only
}

TEST(CellStarts, CutsAtBlanksBesideChineseFarWiderThanASpace) {
  // Two cells of a tight list, "文件" and "断开，", 19 px apart at an ink
  // height of 20; the comma's own blank before it is no cell gap.
  const auto characters = placed({"文", "件", "断", "开", "，"}, 20);
  InkProfile ink{std::vector<bool>(100, true), 20};
  for (int x = 71; x < 90; ++x) ink.inkColumns[x] = false;
  EXPECT_TRUE(cellStarts(characters, ink).empty());
  for (int x = 31; x < 50; ++x) ink.inkColumns[x] = false;
  EXPECT_EQ(cellStarts(characters, ink), std::vector<std::size_t>{2});
  // Nor Taiwan's centred stop, read as a degree sign.
  EXPECT_EQ(cellStarts(placed({"文", "件", "断", "开", "°"}, 20), ink),
            std::vector<std::size_t>{2});
  // A terminal's one cell (14 px) is no cell gap, nor a space's width.
  for (int x = 31; x < 50; ++x) ink.inkColumns[x] = x < 33 || x >= 47;
  EXPECT_TRUE(cellStarts(characters, ink).empty());
  for (int x = 31; x < 50; ++x) ink.inkColumns[x] = x >= 40;
  EXPECT_TRUE(cellStarts(characters, ink).empty());
  // An icon read as 口 before a text, 12 px away, is a cell of its own.
  const auto icon = placed({"口", "文", "件"}, 20);
  InkProfile iconInk{std::vector<bool>(60, true), 20};
  for (int x = 14; x < 26; ++x) iconInk.inkColumns[x] = false;
  EXPECT_EQ(cellStarts(icon, iconInk), std::vector<std::size_t>{1});
}

TEST(GreedyCtc, MergesRepeatsAndDropsBlanks) {
  // Five steps over three classes: blank, a, b. a a blank a b reads "aab".
  const std::vector<float> p = {0.1f,  0.8f, 0.1f, 0.2f, 0.7f, 0.1f, 0.9f, 0.05f,
                                0.05f, 0.1f, 0.6f, 0.3f, 0.0f, 0.1f, 0.9f};
  const auto characters = greedyCtc(p, 5, 3);
  ASSERT_EQ(characters.size(), 3u);
  EXPECT_EQ(characters[0].classIndex, 1);
  EXPECT_EQ(characters[0].firstStep, 0);
  EXPECT_EQ(characters[0].lastStep, 1);
  EXPECT_FLOAT_EQ(characters[0].probability, 0.8f);
  EXPECT_EQ(characters[1].firstStep, 3);
  EXPECT_EQ(characters[2].classIndex, 2);
}

// An image of `width` x `height` white pixels, with the given boxes filled
// in `colour`.
RgbImage imageWith(int width, int height, std::initializer_list<PixelBox> boxes,
                   std::uint8_t colour = 30, std::uint8_t background = 255) {
  RgbImage image{
      width, height,
      std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3, background)};
  for (const PixelBox& box : boxes) {
    for (int y = box.top; y < box.bottom; ++y) {
      for (int x = box.left; x < box.right; ++x) {
        std::uint8_t* p = image.pixels.data() + (static_cast<std::size_t>(y) * width + x) * 3;
        p[0] = p[1] = p[2] = colour;
      }
    }
  }
  return image;
}

TEST(LineInkBox, HugsTheLineAndLeavesTheNextLineOut) {
  // A line of ink in rows 10-19 (a dot above it in rows 7-8, one blank row
  // between), and the next line from row 24; the detector's core is rows
  // 12-17, its grown box rows 2-27.
  const RgbImage image = imageWith(100, 40, {{10, 10, 60, 20}, {20, 7, 22, 9}, {10, 24, 50, 34}});
  const InkMask mask = inkWithin(image, {0, 2, 100, 28});
  EXPECT_EQ(lineInkBox(mask, {12, 12, 58, 18}), (PixelBox{10, 7, 60, 20}));
}

TEST(InkWithin, FindsLightTextOnADarkBandAsInk) {
  const RgbImage image = imageWith(60, 20, {{10, 5, 40, 15}}, 250, 40);
  const InkMask mask = inkWithin(image, {0, 0, 60, 20});
  EXPECT_TRUE(mask.at(20, 10));
  EXPECT_FALSE(mask.at(5, 10));
  EXPECT_EQ(lineInkBox(mask, {12, 8, 38, 12}), (PixelBox{10, 5, 40, 15}));
}

TEST(LooksLatin, TellsLowerCaseTextFromHanBlocks) {
  // Lower-case text: most ink between the x-height (row 6) and the baseline
  // (row 16), ascenders and descenders thin.
  const RgbImage latin = imageWith(40, 20, {{0, 6, 40, 16}, {2, 0, 4, 6}, {20, 16, 22, 20}});
  EXPECT_TRUE(looksLatin(inkWithin(latin, {0, 0, 40, 20}), {0, 0, 40, 20}));
  // Han characters: strokes spread over the whole height.
  const RgbImage han =
      imageWith(40, 20, {{0, 0, 40, 2}, {0, 9, 40, 11}, {0, 18, 40, 20}, {19, 0, 21, 20}});
  EXPECT_FALSE(looksLatin(inkWithin(han, {0, 0, 40, 20}), {0, 0, 40, 20}));
}

TEST(IsLatinText, AcceptsLatinDigitsAndPunctuationOnly) {
  EXPECT_TRUE(isLatinText("Total: 1,284.50 EUR (net)"));
  EXPECT_FALSE(isLatinText("Openbox 语法错误"));
  EXPECT_FALSE(isLatinText("設定，"));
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
  EXPECT_TRUE(isPlainNoise("口", {0, 0, 14, 14}, 0.9f));       // a check box
  EXPECT_TRUE(isPlainNoise("√", {0, 0, 14, 14}, 0.9f));        // a ticked one
  EXPECT_TRUE(isPlainNoise("● ● ●", {0, 0, 57, 13}, 0.9f));    // a window's buttons
  EXPECT_FALSE(isPlainNoise("●●●●●●", {0, 0, 60, 10}, 0.9f));  // a password field
  EXPECT_FALSE(isPlainNoise("口语", {0, 0, 28, 14}, 0.9f));
  EXPECT_FALSE(isPlainNoise("號", {0, 0, 20, 20}, 0.9f));
  EXPECT_FALSE(isPlainNoise("OK", {0, 0, 30, 20}, 0.8f));
  EXPECT_FALSE(isPlainNoise("Customer: Northwind Traders", {0, 0, 300, 20}, 0.6f));
}

}  // namespace
}  // namespace tarnwick::ocr
