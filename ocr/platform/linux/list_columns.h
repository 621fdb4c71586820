// Where a line falls apart into runs, and the runs of lists and tables into
// cells: the wide blanks of a line, the columns the cells of a page's rows
// line up in, and the blanks beside Chinese characters that part tightly
// set cells.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "platform/linux/ctc_reading.h"
#include "platform/linux/ink_geometry.h"

namespace tarnwick::ocr {

// The runs of one detected line, as column ranges [first, second) of its
// profile: cut at every blank far wider than a word space (on a grid, at
// blanks of three cells or more: columns a terminal's text lines up in).
std::vector<std::pair<int, int>> runsAtWideGaps(const InkProfile& ink);

// Where the cells of the lists and tables of a page start: the left edges
// (within a few pixels) that runs of at least three different rows share,
// two of them a wide gap after the run before them on their row.
// A row of a compact list whose cells stand a word space apart is found as
// one run; the rows whose cells stand apart show where its columns are.
struct Column {
  int left = 0;
  std::vector<PixelBox> cells;  // the runs that start there
};
std::vector<Column> columnStarts(const std::vector<PixelBox>& runs);

// One row of a page (a detected line) as the column rules see it: the rows
// of its ink, and its words, image columns [first, last) of its ink cut at
// every blank of a word space at least (`box` is the line's ink, column 0 of
// `ink`).
struct PageRow {
  PixelBox ink;
  std::vector<std::pair<int, int>> words;
};
PageRow pageRowOf(const InkProfile& ink, const PixelBox& box);

// Where the cells of compact lists start whose columns may stand only a word
// space apart on every row: the left edges (within a few pixels) where words
// of at least three rows start after a word of their own row. A paragraph
// has such places too; gapLinesUp tells them apart.
std::vector<Column> spacedColumns(const std::vector<PageRow>& rows);

// Whether the gap before `column` lines up on every row of the block of text
// around rows[row] (the rows above and below it with less than two of their
// heights of blank between them): on that row and others of the block a
// word starts at the column's left edge after ink of its row, and on none
// of its rows does a word run across that edge. Three such rows are enough
// when two of them stand a wide gap apart (runsAtWideGaps) from the ink
// before; a list of cells a word space apart needs five. A list's columns
// line up so; where the edge of an indented block or a few words of a
// paragraph meet it, the paragraph's other lines run across it, and a line
// alone lines up with nothing. runsOf cuts a row only at columns whose gap
// lines up there.
bool gapLinesUp(const Column& column, const std::vector<PageRow>& rows, std::size_t row);

// A run (columns [first, last) of `ink`, whose column 0 is image column
// `left`, in `rows` of the image) cut where a column of `columns` with a
// cell in a neighbouring row starts after a blank of a word space at least,
// each piece two ink heights wide at least.
std::vector<std::pair<int, int>> cutAtColumns(const InkProfile& ink, int left,
                                              std::pair<int, int> run, const PixelBox& rows,
                                              const std::vector<Column>& columns);

// Where a run read as `characters` falls apart into cells of a tightly set
// list or table: the indices of the characters that start a new cell, at
// blanks beside Chinese characters far wider than a space there (the ink
// alone cannot tell them from word spaces before the script is known).
std::vector<std::size_t> cellStarts(const std::vector<PlacedCharacter>& characters,
                                    const InkProfile& ink);

}  // namespace tarnwick::ocr
