// Where the ink of a detected line is: boxes in image pixels, the decoded
// image, which of its pixels are ink, the box of a line's ink, and which
// columns of a run hold ink (its profile) and whether that ink looks Latin.
#pragma once

#include <cstddef>
#include <cstdint>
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

// The part of `box` inside a width x height image; empty (zero width or
// height) when they do not meet.
PixelBox clippedTo(const PixelBox& box, int width, int height);

// A decoded image as 8-bit RGB, three bytes a pixel, rows top to bottom.
struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;

  const std::uint8_t* at(int x, int y) const {
    return pixels.data() + (static_cast<std::size_t>(y) * width + x) * 3;
  }
};

// Which pixels of a region of an image are ink: those that differ clearly
// from the region's background, the colour most of its edge has. Light text
// on a dark band is ink as much as dark text on white.
struct InkMask {
  PixelBox region;        // in image pixels
  std::vector<bool> ink;  // region.width() x region.height(), rows top to bottom

  bool at(int x, int y) const {  // image pixels inside the region
    return ink[static_cast<std::size_t>(y - region.top) * region.width() + (x - region.left)];
  }
};
InkMask inkWithin(const RgbImage& image, const PixelBox& region);

// How strongly each pixel of a region is ink, 0 (the background, as for
// inkWithin) to 1 (the region's strongest ink): anti-aliased edges in
// between, which place a small glyph's strokes finer than a pixel.
struct InkWeights {
  PixelBox region;
  std::vector<float> weight;  // region.width() x region.height(), rows top to bottom

  float at(int x, int y) const {
    return weight[static_cast<std::size_t>(y - region.top) * region.width() + (x - region.left)];
  }
};
InkWeights inkWeightsWithin(const RgbImage& image, const PixelBox& region);

// The box of the ink of one line: the rows of ink that reach into the
// detector's `core` of the line (the body of its characters) without a gap,
// and across them every column with ink. The core's own box when the mask
// has no ink there.
PixelBox lineInkBox(const InkMask& mask, const PixelBox& core);

// Which columns of a run's image hold ink, and how tall its ink is. On a
// page set on a grid of character cells (a terminal), the cells too: each
// `cellPitch` columns wide, one starting at column `cellOrigin` (which may
// lie outside the profile); a pitch of 0 for text set proportionally.
struct InkProfile {
  std::vector<bool> inkColumns;
  int inkHeight = 0;
  double cellPitch = 0;
  double cellOrigin = 0;
};

// The profile of the ink of `box` (inside the mask's region), columns
// counted from the box's left edge.
InkProfile inkProfileOf(const InkMask& mask, const PixelBox& box);

// Whether the ink of a line (its box inside the mask's region) looks like
// Latin text: most of it between the baseline and the x-height, where Han
// characters spread theirs over the whole height. Capitals alone look like
// Han; the answer only decides which reader tries a line first.
bool looksLatin(const InkMask& mask, const PixelBox& ink);

}  // namespace tarnwick::ocr
