#include "platform/linux/character_grid.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/linux/list_columns.h"
#include "platform/linux/text_characters.h"
#include "platform/linux/text_rules_testing.h"
#include "platform/linux/word_spaces.h"

namespace tarnwick::ocr {
namespace {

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

}  // namespace
}  // namespace tarnwick::ocr
