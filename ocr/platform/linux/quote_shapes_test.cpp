#include "platform/linux/quote_shapes.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace tarnwick::ocr {
namespace {

// A run of ink on one row: the row, its first and last column.
using InkRun = std::array<int, 3>;

// A line of ink 20 pixels high on white: a tall letter at its left (an l)
// and the quote's strokes.
RgbImage lineWith(const std::vector<InkRun>& quote) {
  constexpr int kWidth = 40, kHeight = 24;
  RgbImage image{kWidth, kHeight, std::vector<std::uint8_t>(kWidth * kHeight * 3, 255)};
  const auto paint = [&](int y, int from, int to) {
    for (int x = from; x <= to; ++x) {
      for (int c = 0; c < 3; ++c)
        image.pixels[(static_cast<std::size_t>(y) * kWidth + x) * 3 + c] = 0;
    }
  };
  for (int y = 2; y < 22; ++y) paint(y, 8, 9);
  for (const InkRun& run : quote) paint(run[0], run[1], run[2]);
  return image;
}

std::vector<InkRun> upright(int from, int to, int first, int last) {
  std::vector<InkRun> runs;
  for (int y = first; y <= last; ++y) runs.push_back({y, from, to});
  return runs;
}

constexpr PixelBox kLine{8, 2, 35, 22};

TEST(QuoteShapes, TellTheFormsOfAQuoteFromItsInk) {
  std::vector<InkRun> twoStrokes = upright(18, 19, 3, 7);
  for (const InkRun& run : upright(23, 24, 3, 7)) twoStrokes.push_back(run);
  struct Case {
    const char* what;
    std::vector<InkRun> ink;
    int strokes;
    QuoteShape expected;
  };
  const Case cases[] = {
      {"upright and even", upright(20, 21, 3, 8), 1, QuoteShape::straight},
      {"a head and a tail down to the left",
       {{3, 20, 22}, {4, 20, 22}, {5, 20, 22}, {6, 20, 21}, {7, 19, 20}, {8, 19, 19}},
       1,
       QuoteShape::closing},
      {"a foot and a tail up to the right",
       {{3, 23, 23}, {4, 22, 23}, {5, 21, 22}, {6, 20, 22}, {7, 20, 22}, {8, 20, 22}},
       1,
       QuoteShape::opening},
      {"leaning back", {{3, 19, 20}, {4, 20, 21}, {5, 21, 22}, {6, 22, 23}}, 1, QuoteShape::grave},
      {"two upright strokes", twoStrokes, 2, QuoteShape::straight},
      // One stroke where a double quote was read, and a stroke that goes on
      // down the line (a letter's): no quote to judge.
      {"one stroke for two", upright(20, 21, 3, 7), 2, QuoteShape::unknown},
      {"a letter's stroke", upright(20, 21, 3, 20), 1, QuoteShape::unknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(quoteShapeAt(lineWith(c.ink), kLine, 19, 24, c.strokes), c.expected);
  }
}

TEST(QuoteShapes, WriteTheQuoteReadInTheFormDrawn) {
  EXPECT_EQ(quoteInShape("'", QuoteShape::closing), "\u2019");
  EXPECT_EQ(quoteInShape("\u201c", QuoteShape::straight), "\"");
  EXPECT_EQ(quoteInShape("\"", QuoteShape::opening), "\u201c");
  EXPECT_EQ(quoteInShape("\u2018", QuoteShape::grave), "`");
  EXPECT_EQ(quoteInShape("\"", QuoteShape::grave), "\"");
  EXPECT_EQ(quoteInShape("\u201d", QuoteShape::unknown), "\u201d");
  EXPECT_EQ(quoteStrokes("a"), 0);
}

}  // namespace
}  // namespace tarnwick::ocr
