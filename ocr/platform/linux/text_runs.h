// The geometry and text rules of the Tesseract backend that need no engine:
// where a line of the layout falls apart into separate runs of text, how the
// words of a run become its text, and which readings are plainly noise.
#pragma once

#include <string>
#include <vector>

namespace tarnwick::ocr {

// A rectangle in image pixels, top-left origin, right and bottom exclusive.
struct PixelBox {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  int width() const { return right - left; }
  int height() const { return bottom - top; }
  friend bool operator==(const PixelBox&, const PixelBox&) = default;
};

PixelBox unionOf(const PixelBox& a, const PixelBox& b);

// Splits a line of the given height, given its words' boxes from left to
// right, into runs at every gap far wider than a word space: a sidebar item
// and the text beside it, a form's label and its field, the cells of a table
// row. Returns each run's box, left to right.
std::vector<PixelBox> splitAtWideGaps(const std::vector<PixelBox>& words, int lineHeight);

struct ReadWord {
  std::string text;  // UTF-8
  PixelBox box;
};

// Which columns of a run's image hold ink, and how tall its ink is.
struct InkProfile {
  std::vector<bool> inkColumns;
  int inkHeight = 0;
};

// The text of one run from its words, left to right (boxes in the run's
// image). Words of Latin script are separated by one space, as the engine
// split them at spaces; next to a Chinese character a space is kept only
// where the image has a blank as wide as a space between the two words,
// since the engine cuts Chinese text into words of its own and its word
// boxes are too rough to measure gaps by.
std::string joinedText(const std::vector<ReadWord>& words, const InkProfile& ink);

// True when the text holds a Han character.
bool containsHan(const std::string& text);

// True for a reading that is plainly not text: a single character in a box
// far wider than a character, or garbage the engine itself hardly believes.
bool isPlainNoise(const std::string& text, const PixelBox& box, float confidence);

}  // namespace tarnwick::ocr
