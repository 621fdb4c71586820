// Where the spaces of a line's text go: the text of a line from the
// recognizer's placed characters (spacedText) or from Tesseract's words
// (joinedText), with spaces where the image has them and punctuation in the
// form it is drawn in beside Chinese text.
#pragma once

#include <string>
#include <vector>

#include "platform/linux/character_grid.h"
#include "platform/linux/ctc_reading.h"
#include "platform/linux/ink_geometry.h"

namespace tarnwick::ocr {

// A space in Chinese text is about 0.3 em of blank between the inks, glyphs
// set solid leave 0.05 to 0.15 em, a few up to a quarter. So between a
// Chinese character and a Latin one a blank of a fifth of the ink height is
// a space; between two Chinese characters, where spaces are rare, only one
// of nearly half.
constexpr double kSpaceBesideLatinInInkHeights = 0.18;
constexpr double kSpaceBetweenHanInInkHeights = 0.45;

// The widest run of columns without ink from `from` up to `to`.
int widestBlank(const std::vector<bool>& inkColumns, int from, int to);

// The blank between two characters of a line (columns of `ink`), from the
// middle of one to the middle of the other.
int blankBetween(const PlacedCharacter& a, const PlacedCharacter& b, const InkProfile& ink);

struct ReadWord {
  std::string text;  // UTF-8
  PixelBox box;
};

// How a line of Latin text is spaced, in columns of its image: the
// narrowest blank that is a word space between two letters, and the usual
// blank between the letters of a word, measured against the spaces the
// recognizer read in it. A space of 0 where the line has too few of either
// to tell (or stands on a grid of cells).
struct LineSpacing {
  int space = 0;
  int letterGap = 0;
};
LineSpacing spacingOfLine(const std::vector<PlacedCharacter>& characters, const InkProfile& ink);

// Whether the blank before character `at` is a word space by the line's own
// spacing, though the recognizer read none there: it drops some spaces of
// long lines set narrowly (a serif face at 16 px). A word whose own letters
// stand wider apart (monospace inside the line) needs a wider blank.
bool hasSpaceBefore(const std::vector<PlacedCharacter>& characters, std::size_t at,
                    const LineSpacing& line, const InkProfile& ink);

// The narrowest blank, in columns, that is a word space between two
// characters of a Latin stretch of a Chinese line (a command, an option, a
// name in brackets), where the recognizer keeps few spaces; 0 for a line
// without Chinese characters (or on a grid of cells).
int latinSpaceOfChineseLine(const std::vector<PlacedCharacter>& characters, const InkProfile& ink);

// Whether the blank before character `at` of a Chinese line is a space of
// its Latin stretch by `latinSpace` (from latinSpaceOfChineseLine).
bool hasSpaceInChineseLine(const std::vector<PlacedCharacter>& characters, std::size_t at,
                           int latinSpace, const InkProfile& ink);

// The text of a line from its characters, left to right. Spaces come from
// the image: a space goes between two characters where the blank between
// them is as wide as a space, measured in the line's ink height (narrower
// between Chinese characters, which are set solid); the recognizer's own
// spaces count between Latin characters, where it keeps most of them.
std::string spacedText(const std::vector<PlacedCharacter>& characters, const InkProfile& ink);

// The text of one run from its words, left to right (boxes in the run's
// image). Words of Latin script are separated by one space, as the engine
// split them at spaces; next to a Chinese character a space is kept only
// where the image has a blank as wide as a space between the two words,
// since the engine cuts Chinese text into words of its own and its word
// boxes are too rough to measure gaps by.
std::string joinedText(const std::vector<ReadWord>& words, const InkProfile& ink);

}  // namespace tarnwick::ocr
