#include "platform/linux/list_columns.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstdlib>

#include "platform/linux/character_grid.h"
#include "platform/linux/text_characters.h"
#include "platform/linux/word_spaces.h"

namespace tarnwick::ocr {

namespace {

// A gap wider than this many line heights separates two runs. Word spaces
// are about a third of a line height, the gap after a full-width comma
// about two thirds, between two full-width marks (？（) up to 1.25; the
// narrowest gaps between a form's label and its field, or between table
// cells, are about two line heights.
constexpr double kWideGapInLineHeights = 1.4;

// The left edges of a column's cells lie within this many pixels.
constexpr int kSameColumn = 3;
// A column has cells on this many rows at least.
constexpr std::size_t kRowsOfAColumn = 3;

// A word space: a quarter of the ink height, three pixels at least.
int wordSpaceAtLeast(int inkHeight) {
  return std::max(3, static_cast<int>(0.25 * inkHeight + 0.5));
}

bool sameRow(const PixelBox& a, const PixelBox& b) {
  const int overlap = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
  return 2 * overlap > std::min(a.height(), b.height());
}

// The cells grouped by their left edges: each group [first, second) of
// `byLeft` (the indices of `cells` sorted by left edge), neighbours a pixel
// apart at most and all within kSameColumn.
std::vector<std::pair<std::size_t, std::size_t>> byLeftEdge(const std::vector<PixelBox>& cells,
                                                            std::vector<std::size_t>& byLeft) {
  byLeft.resize(cells.size());
  for (std::size_t i = 0; i < cells.size(); ++i) byLeft[i] = i;
  std::stable_sort(byLeft.begin(), byLeft.end(),
                   [&](std::size_t a, std::size_t b) { return cells[a].left < cells[b].left; });
  std::vector<std::pair<std::size_t, std::size_t>> groups;
  for (std::size_t from = 0; from < byLeft.size();) {
    std::size_t to = from + 1;
    while (to < byLeft.size() && cells[byLeft[to]].left - cells[byLeft[to - 1]].left <= 1 &&
           cells[byLeft[to]].left - cells[byLeft[from]].left <= kSameColumn)
      ++to;
    groups.push_back({from, to});
    from = to;
  }
  return groups;
}

// How many different rows the cells of a group lie on.
std::size_t rowsOf(const std::vector<PixelBox>& cells, const std::vector<std::size_t>& byLeft,
                   std::pair<std::size_t, std::size_t> group) {
  std::vector<PixelBox> rows;
  for (std::size_t k = group.first; k < group.second; ++k) {
    const PixelBox& box = cells[byLeft[k]];
    if (std::none_of(rows.begin(), rows.end(), [&](const PixelBox& r) { return sameRow(r, box); }))
      rows.push_back(box);
  }
  return rows.size();
}

}  // namespace

std::vector<std::pair<int, int>> runsAtWideGaps(const InkProfile& ink) {
  std::vector<std::pair<int, int>> runs;
  const double wideGap = kWideGapInLineHeights * ink.inkHeight;
  const int width = static_cast<int>(ink.inkColumns.size());
  int blankFrom = -1;
  for (int x = 0; x < width; ++x) {
    if (!ink.inkColumns[x]) {
      if (blankFrom < 0) blankFrom = x;
      continue;
    }
    const bool wide = blankFrom >= 0 && (ink.cellPitch > 0 ? holdsEmptyCells(ink, blankFrom, x, 3)
                                                           : x - blankFrom > wideGap);
    if (runs.empty() || wide) {
      runs.push_back({x, x + 1});
    } else {
      runs.back().second = x + 1;
    }
    blankFrom = -1;
  }
  return runs;
}

std::vector<Column> columnStarts(const std::vector<PixelBox>& runs) {
  // A cell stands apart when nothing comes before it on its row, or the
  // nearest run before it ends a wide gap before it.
  constexpr double kApartInHeights = 1.0;
  constexpr std::size_t kCellsApart = 2;
  const auto standsApart = [&](std::size_t i) {
    const PixelBox& cell = runs[i];
    int gap = -1;
    for (const PixelBox& other : runs) {
      if (&other == &cell || other.right > cell.left || !sameRow(other, cell)) continue;
      gap = gap < 0 ? cell.left - other.right : std::min(gap, cell.left - other.right);
    }
    return gap < 0 || gap >= kApartInHeights * cell.height();
  };
  std::vector<std::size_t> byLeft;
  std::vector<Column> columns;
  for (const auto& group : byLeftEdge(runs, byLeft)) {
    // Where a column's cells stand apart from the cells before them: a
    // terminal's text lines up on its grid everywhere, one cell apart.
    std::size_t apart = 0;
    for (std::size_t k = group.first; k < group.second; ++k) apart += standsApart(byLeft[k]);
    if (rowsOf(runs, byLeft, group) < kRowsOfAColumn || apart < kCellsApart) continue;
    Column column{runs[byLeft[group.first]].left, {}};
    for (std::size_t k = group.first; k < group.second; ++k)
      column.cells.push_back(runs[byLeft[k]]);
    columns.push_back(std::move(column));
  }
  return columns;
}

PageRow pageRowOf(const InkProfile& ink, const PixelBox& box) {
  PageRow row{box, {}};
  const int space = wordSpaceAtLeast(ink.inkHeight);
  int blank = 0;
  for (int x = 0; x < static_cast<int>(ink.inkColumns.size()); ++x) {
    if (!ink.inkColumns[x]) {
      ++blank;
      continue;
    }
    if (row.words.empty() || blank >= space) {
      row.words.push_back({box.left + x, box.left + x + 1});
    } else {
      row.words.back().second = box.left + x + 1;
    }
    blank = 0;
  }
  return row;
}

std::vector<Column> spacedColumns(const std::vector<PageRow>& rows) {
  // The words that follow another word of their row: a row's first word
  // starts the list's first column, or a line of a paragraph.
  std::vector<PixelBox> starts;
  for (const PageRow& row : rows) {
    for (std::size_t k = 1; k < row.words.size(); ++k)
      starts.push_back({row.words[k].first, row.ink.top, row.words[k].second, row.ink.bottom});
  }
  std::vector<std::size_t> byLeft;
  std::vector<Column> columns;
  for (const auto& group : byLeftEdge(starts, byLeft)) {
    if (rowsOf(starts, byLeft, group) < kRowsOfAColumn) continue;
    Column column{starts[byLeft[group.first]].left, {}};
    for (std::size_t k = group.first; k < group.second; ++k)
      column.cells.push_back(starts[byLeft[k]]);
    columns.push_back(std::move(column));
  }
  return columns;
}

namespace {

// What a row has at a column's left edge: no ink near it (or nothing of its
// own row before it), a word starting there after ink of its row (of this
// detected line or another beside it) and the blank before that word, or a
// word running across it.
struct AtEdge {
  enum { clear, wordStarts, wordAcross } what = clear;
  int blank = 0;
};

AtEdge atEdge(const std::vector<PageRow>& rows, std::size_t row, int left) {
  const PageRow& here = rows[row];
  for (std::size_t k = 0; k < here.words.size(); ++k) {
    const auto& [first, last] = here.words[k];
    if (first >= left - 2 && first <= left + kSameColumn) {
      int inkBefore = k > 0 ? here.words[k - 1].second : -1;
      for (const PageRow& other : rows) {
        if (&other == &here || !sameRow(other.ink, here.ink)) continue;
        for (const auto& word : other.words) {
          if (word.second < first) inkBefore = std::max(inkBefore, word.second);
        }
      }
      if (inkBefore < 0) return {};
      return {AtEdge::wordStarts, first - inkBefore};
    }
    if (first < left - 2 && last > left) return {AtEdge::wordAcross};
  }
  return {};
}

// The rows of the block of text around rows[row]: those reached from it
// down and up with less than two of their heights of blank between a row
// and the ones reached before it.
std::vector<std::size_t> blockAround(const std::vector<PageRow>& rows, std::size_t row) {
  std::vector<std::size_t> order(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) order[i] = i;
  std::vector<std::size_t> block = {row};
  const auto near = [&](int blank, const PixelBox& box) { return blank < 2 * box.height(); };
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return rows[a].ink.top < rows[b].ink.top; });
  int bottom = rows[row].ink.bottom;
  for (std::size_t i : order) {
    const PixelBox& box = rows[i].ink;
    if (i == row || box.top < rows[row].ink.top || !near(box.top - bottom, box)) continue;
    block.push_back(i);
    bottom = std::max(bottom, box.bottom);
  }
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return rows[a].ink.bottom > rows[b].ink.bottom; });
  int top = rows[row].ink.top;
  for (std::size_t i : order) {
    const PixelBox& box = rows[i].ink;
    if (i == row || box.top >= rows[row].ink.top || !near(top - box.bottom, box)) continue;
    block.push_back(i);
    top = std::min(top, box.top);
  }
  return block;
}

}  // namespace

bool gapLinesUp(const Column& column, const std::vector<PageRow>& rows, std::size_t row) {
  // Two rows whose cells stand a wide gap apart show a list; a short block
  // of a paragraph (a message, a chat bubble) may have a word at one place
  // on three or four lines and nowhere a word across it, hardly on five.
  constexpr std::size_t kRowsApart = 2;
  constexpr std::size_t kRowsOfASpacedList = 5;
  if (atEdge(rows, row, column.left).what != AtEdge::wordStarts) return false;
  std::vector<PixelBox> linedUp;
  std::size_t apart = 0;
  for (std::size_t i : blockAround(rows, row)) {
    const AtEdge here = atEdge(rows, i, column.left);
    if (here.what == AtEdge::wordAcross) return false;
    if (here.what != AtEdge::wordStarts ||
        std::any_of(linedUp.begin(), linedUp.end(),
                    [&](const PixelBox& r) { return sameRow(r, rows[i].ink); }))
      continue;
    linedUp.push_back(rows[i].ink);
    apart += here.blank > kWideGapInLineHeights * rows[i].ink.height();
  }
  return linedUp.size() >= (apart >= kRowsApart ? kRowsOfAColumn : kRowsOfASpacedList);
}

std::vector<std::pair<int, int>> cutAtColumns(const InkProfile& ink, int left,
                                              std::pair<int, int> run, const PixelBox& rows,
                                              const std::vector<Column>& columns) {
  // A cell gap is a word space at least; a neighbouring row of the list
  // within three of its rows.
  const int gapAtLeast = wordSpaceAtLeast(ink.inkHeight);
  // A cell is a few characters at least (an icon before a text is no cell),
  // the last one a short word at least (Off, No).
  const int cellAtLeast = 2 * std::max(2, ink.inkHeight);
  const int lastCellAtLeast = std::max(4, ink.inkHeight);
  const int reach = 3 * std::max(1, rows.height());
  // The column has a cell in a row near this one, and this row stands on
  // the pitch of the column's rows (a heading above a list does not).
  const auto nearby = [&](const Column& column) {
    std::vector<int> tops;
    for (const PixelBox& cell : column.cells) {
      if (cell.top != rows.top) tops.push_back(cell.top);
    }
    std::sort(tops.begin(), tops.end());
    const auto nearest = std::min_element(tops.begin(), tops.end(), [&](int a, int b) {
      return std::abs(a - rows.top) < std::abs(b - rows.top);
    });
    if (nearest == tops.end() || std::abs(*nearest - rows.top) > reach + rows.height())
      return false;
    // The list's row pitch: the least step between its cells' rows.
    int pitch = 0;
    for (std::size_t k = 1; k < tops.size(); ++k) {
      const int step = tops[k] - tops[k - 1];
      if (2 * step > rows.height() && (pitch == 0 || step < pitch)) pitch = step;
    }
    if (pitch <= 0) return true;
    const int off = std::abs(rows.top - *nearest) % pitch;
    return std::min(off, pitch - off) <= std::max(2, pitch / 6);
  };
  // A terminal's columns stand three cells apart at least: its runs are cut
  // there already, and a single cell apart is a word space.
  if (ink.cellPitch > 0) return {run};
  std::vector<std::pair<int, int>> pieces;
  int from = run.first;
  for (const Column& column : columns) {
    const int at = column.left - left;
    if (at - from < cellAtLeast || run.second - at < lastCellAtLeast || !nearby(column)) continue;
    // The cell's first ink, within a pixel or two of the column's start.
    int first = -1;
    for (int x = std::max(from, at - 2); x <= std::min(run.second - 1, at + 2); ++x) {
      if (ink.inkColumns[x]) {
        first = x;
        break;
      }
    }
    if (first < 0) continue;
    int blank = 0;
    while (first - blank - 1 >= from && !ink.inkColumns[first - blank - 1]) ++blank;
    if (blank < gapAtLeast) continue;
    pieces.push_back({from, first - blank});
    from = first;
  }
  pieces.push_back({from, run.second});
  return pieces;
}

std::vector<std::size_t> cellStarts(const std::vector<PlacedCharacter>& characters,
                                    const InkProfile& ink) {
  // A space between two Chinese characters is rare, and narrower than
  // this; beside a Latin one a space is about a third of an ink height, a
  // terminal's one cell two thirds.
  constexpr double kCellGapBetweenHan = 0.9;
  constexpr double kCellGapBesideHan = 0.9;
  // A single character before a blank this wide at the start of a run is an
  // icon (a square read as 口) before its text.
  constexpr double kIconGap = 0.6;
  // A cell gap is also far wider than the run's widest blank between Latin
  // characters: in a terminal every space is a whole cell, as wide as the
  // blank a Chinese character leaves beside a Latin one.
  constexpr double kCellGapOfWordSpace = 1.5;
  // On a grid of cells the runs are cut at wide blanks already, and any
  // narrower blank is a run of spaces.
  if (ink.cellPitch > 0) return {};
  std::vector<int> wordSpaces;
  for (std::size_t i = 1; i < characters.size(); ++i) {
    const std::vector<UChar32> left = codePoints(characters[i - 1].text);
    const std::vector<UChar32> right = codePoints(characters[i].text);
    if (left.empty() || right.empty() || isSetSolid(left.back()) || isSetSolid(right.front()))
      continue;
    const int blank = blankBetween(characters[i - 1], characters[i], ink);
    if (blank >= kSpaceBesideLatinInInkHeights * ink.inkHeight) wordSpaces.push_back(blank);
  }
  const double wordSpace =
      wordSpaces.empty() ? 0 : *std::max_element(wordSpaces.begin(), wordSpaces.end());
  std::vector<std::size_t> starts;
  for (std::size_t i = 1; i < characters.size(); ++i) {
    const std::vector<UChar32> left = codePoints(characters[i - 1].text);
    const std::vector<UChar32> right = codePoints(characters[i].text);
    if (left.empty() || right.empty()) continue;
    const bool leftHan = isHan(left.back()), rightHan = isHan(right.front());
    if (!leftHan && !rightHan) continue;
    // Punctuation beside Chinese text is mostly full-width, whatever the
    // recognizer read, and carries a blank of its own up to two thirds of an
    // ink height (brackets and quotes on their outer side): no cell starts
    // or ends at one, nor at a degree sign (Taiwan's centred 。 read).
    const auto mark = [](UChar32 c) { return u_ispunct(c) || c == 0xb0; };
    if (mark(left.back()) || mark(right.front())) continue;
    const double gap =
        i == 1 ? kIconGap * ink.inkHeight
               : std::max(
                     (leftHan && rightHan ? kCellGapBetweenHan : kCellGapBesideHan) * ink.inkHeight,
                     kCellGapOfWordSpace * wordSpace);
    if (blankBetween(characters[i - 1], characters[i], ink) >= gap) starts.push_back(i);
  }
  return starts;
}

}  // namespace tarnwick::ocr
