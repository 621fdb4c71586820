// Which form of quote mark a glyph is drawn in, told from its ink: a
// straight one (' "), whose strokes stand upright and even; a curly one
// that opens (‘ “), heavier at its foot, or closes (’ ”), heavier at its
// head and leaning; a grave accent (`), leaning the other way. The readers
// write one form for another (didn’t as didn't, "Print as “Print).
#pragma once

#include <string>

#include "platform/linux/ink_geometry.h"

namespace tarnwick::ocr {

enum class QuoteShape { straight, opening, closing, grave, unknown };

// How many strokes the quote character `text` has: 1 for a single quote
// or a grave accent, 2 for a double quote, 0 for any other text.
int quoteStrokes(const std::string& text);

// The shape of the quote mark of `strokes` strokes drawn about columns
// [left, right) of a line whose ink box is `line` (image pixels): unknown
// where the ink there is not that many small marks at the top of the line,
// or where their shape does not tell (a serif face's tapered straight
// quote leans no more than some faces' curly ones).
QuoteShape quoteShapeAt(const RgbImage& image, const PixelBox& line, int left, int right,
                        int strokes);

// The quote character `read` in the form of `shape`, single or double as
// read; `read` itself where the shape is unknown (or a grave accent for a
// double quote).
std::string quoteInShape(const std::string& read, QuoteShape shape);

}  // namespace tarnwick::ocr
