#include "platform/linux/list_columns.h"

#include <gtest/gtest.h>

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
