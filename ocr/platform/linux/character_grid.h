// The grid of character cells a terminal draws its text on: finding it
// from a page's lines, putting a run's profile on it, and what its empty
// cells say (how long a run's text is, where it holds spaces).
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "platform/linux/ink_geometry.h"

namespace tarnwick::ocr {

// The character grid of a page: cells `pitch` image columns wide, one
// starting at image column `origin`.
struct CellGrid {
  double pitch = 0;
  double origin = 0;
};

// The grid of character cells every line of a page stands on, as a terminal
// draws its text: the narrow blanks between the letters of words fall on
// cell edges shared by all lines. None for text set proportionally (or a
// page with too little text to tell). `lines` holds each line's profile
// with the image column of its first column.
std::optional<CellGrid> cellGridOf(const std::vector<std::pair<int, const InkProfile*>>& lines);

// The profile with the grid's cells, for a profile whose column 0 is image
// column `left`.
InkProfile onGrid(InkProfile profile, const std::optional<CellGrid>& grid, int left);

// The columns [first, last) of the profile, as a profile of its own (cells
// kept in place).
InkProfile sliceOf(const InkProfile& profile, int first, int last);

// How many characters of one cell a profile on a grid holds, with one space
// for each run of empty cells between them: the length the text of a Latin
// run there has. 0 without a grid.
int lengthOnGrid(const InkProfile& ink);

// Whether columns [from, to) of a profile on a grid hold `cells` whole cells
// side by side without ink: spaces a terminal printed. False without a grid.
bool holdsEmptyCells(const InkProfile& ink, int from, int to, int cells);

}  // namespace tarnwick::ocr
