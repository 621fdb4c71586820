#include "platform/linux/list_columns.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/linux/text_rules_testing.h"

namespace tarnwick::ocr {
namespace {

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

// A row of a page 16 px high at `top`, its words at the given columns.
PageRow rowAt(int top, std::vector<std::pair<int, int>> words) {
  return {{words.front().first, top, words.back().second, top + 16}, std::move(words)};
}

TEST(PageRowOf, CutsItsInkIntoWordsAtBlanksOfAWordSpace) {
  // At an ink height of 20 a word space is 5 px: a blank of 4 joins.
  const PageRow row =
      pageRowOf(inkWithBlanks({{0, 10}, {40, 44}, {90, 95}, {150, 200}}), {100, 30, 250, 50});
  EXPECT_EQ(row.words, (std::vector<std::pair<int, int>>{{110, 190}, {195, 250}}));
}

// Which rows of a page a column's gap lines up on: the column as the page's
// rows give it (a wide gap before cells of a list, or the words of a
// compact list's rows) and, row by row, whether the gap lines up there.
TEST(GapLinesUp, OnEveryRowOfAListAndNotAcrossAParagraph) {
  struct Case {
    const char* what;
    std::vector<PageRow> rows;
    int column;  // its left edge
    std::vector<bool> linesUp;
  };
  const std::vector<Case> cases = {
      {// A paragraph's line whose second word starts where the indented block
       // below it starts, the paragraph's next line across that edge.
       "paragraph above an indented block",
       {rowAt(0, {{9, 40}, {48, 600}}), rowAt(20, {{9, 70}, {75, 600}}), rowAt(40, {{48, 300}}),
        rowAt(60, {{48, 420}}), rowAt(80, {{48, 380}}), rowAt(100, {{9, 30}, {48, 500}})},
       48,
       {false, false, false, false, false, false}},
      {// A navigation line alone, whose second word meets that edge as well.
       "line alone beside an indented block",
       {rowAt(0, {{48, 300}}), rowAt(20, {{48, 420}}), rowAt(40, {{48, 380}}),
        rowAt(100, {{9, 40}, {48, 300}})},
       48,
       {false, false, false, false}},
      {// Dates and names one word space (4 px) apart on every row.
       "compact list",
       {rowAt(0, {{14, 97}, {101, 160}}), rowAt(30, {{14, 97}, {101, 230}}),
        rowAt(60, {{14, 97}, {102, 140}}), rowAt(90, {{14, 97}, {101, 200}}),
        rowAt(120, {{14, 97}, {101, 180}})},
       101,
       {true, true, true, true, true}},
      {// The same list with a first cell that runs across the names' edge:
       // the gap does not line up there.
       "list with one cell spilling across",
       {rowAt(0, {{14, 97}, {101, 160}}), rowAt(30, {{14, 97}, {101, 230}}), rowAt(60, {{14, 130}}),
        rowAt(90, {{14, 97}, {101, 200}}), rowAt(120, {{14, 97}, {101, 180}}),
        rowAt(150, {{14, 97}, {101, 170}})},
       101,
       {false, false, false, false, false, false}},
      {// Five lines of a paragraph with a word at the same place, the
       // sixth across it.
       "lines of a paragraph",
       {rowAt(0, {{9, 195}, {200, 500}}), rowAt(20, {{9, 196}, {201, 500}}),
        rowAt(40, {{9, 120}, {126, 195}, {200, 500}}), rowAt(60, {{9, 195}, {200, 480}}),
        rowAt(80, {{9, 196}, {201, 500}}), rowAt(100, {{9, 150}, {155, 300}})},
       200,
       {false, false, false, false, false, false}},
      {// A message of four lines, each with a word at the same place and
       // none across it: a list of cells a word space apart has more rows.
       "short block of a paragraph",
       {rowAt(0, {{9, 195}, {200, 500}}), rowAt(20, {{9, 196}, {201, 500}}),
        rowAt(40, {{9, 120}, {126, 195}, {200, 500}}), rowAt(60, {{9, 195}, {201, 300}})},
       200,
       {false, false, false, false}},
      {// A list whose rows are each two detected lines, a wide gap apart,
       // but for one row found as one: the gap lines up on that row too.
       "list of cells a wide gap apart",
       {rowAt(0, {{16, 49}}), rowAt(0, {{147, 166}}), rowAt(24, {{17, 143}, {147, 169}}),
        rowAt(48, {{16, 120}}), rowAt(48, {{147, 169}}), rowAt(72, {{17, 89}}),
        rowAt(72, {{147, 166}})},
       147,
       {false, true, true, false, true, false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<PixelBox> runs;
    for (const PageRow& row : c.rows) runs.push_back(row.ink);
    std::vector<Column> columns = columnStarts(runs);
    for (Column& column : spacedColumns(c.rows)) columns.push_back(std::move(column));
    const auto found = std::find_if(columns.begin(), columns.end(),
                                    [&](const Column& column) { return column.left == c.column; });
    ASSERT_NE(found, columns.end());
    for (std::size_t i = 0; i < c.rows.size(); ++i)
      EXPECT_EQ(gapLinesUp(*found, c.rows, i), c.linesUp[i]) << "row " << i;
  }
}

TEST(SpacedColumns, CutTheRowsOfACompactListAtTheirOneSpaceGap) {
  // Dates and names 4 px apart (a word space at an ink height of 16) on
  // every row; the row at 30 as its ink gives it.
  InkProfile row{std::vector<bool>(216, true), 16};
  for (int x = 83; x < 87; ++x) row.inkColumns[x] = false;
  const std::vector<PageRow> rows = {
      rowAt(0, {{14, 97}, {101, 160}}), pageRowOf(row, {14, 30, 230, 46}),
      rowAt(60, {{14, 97}, {102, 140}}), rowAt(90, {{14, 97}, {101, 200}}),
      rowAt(120, {{14, 97}, {101, 180}})};
  const std::vector<Column> columns = spacedColumns(rows);
  ASSERT_EQ(columns.size(), 1u);
  EXPECT_EQ(columns[0].left, 101);
  ASSERT_TRUE(gapLinesUp(columns[0], rows, 1));
  EXPECT_EQ(cutAtColumns(row, 14, {0, 216}, rows[1].ink, columns),
            (std::vector<std::pair<int, int>>{{0, 83}, {87, 216}}));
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

}  // namespace
}  // namespace tarnwick::ocr
