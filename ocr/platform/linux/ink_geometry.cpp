/*
 * Separates the ink of a text line from its background and measures where it lies. inkWithin and
 * inkWeightsWithin clip the wanted box to the image, take the background from the region's edge
 * and grade each pixel by its distance from that colour; the first gives a yes or no mask, the
 * second weights from 0 to 1. lineInkBox, inkProfileOf and looksLatin then work on a mask, and
 * their boxes must be in image pixels, as the mask's region is.
 */
#include "platform/linux/ink_geometry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace tarnwick::ocr {

namespace {

// A pixel is ink when one of its channels differs from the background's by
// more than this share of the region's strongest difference, and by at least
// kFaintestInk: anti-aliased edges count as half ink, noise in a flat area
// not at all.
constexpr double kInkShareOfContrast = 0.4;
constexpr int kFaintestInk = 40;

using Rgb = std::array<int, 3>;

// The most common colour of the region's outermost pixels, by channel: the
// background the line is set on, even where a few of its glyphs touch the
// edge.
Rgb edgeBackground(const RgbImage& image, const PixelBox& region) {
  std::array<std::array<int, 256>, 3> counts{};
  const auto count = [&](int x, int y) {
    const std::uint8_t* p = image.at(x, y);
    for (int c = 0; c < 3; ++c) ++counts[c][p[c]];
  };
  for (int x = region.left; x < region.right; ++x) {
    count(x, region.top);
    count(x, region.bottom - 1);
  }
  // The side columns leave out the top and bottom rows, already counted above, so that corners do
  // not count twice.
  for (int y = region.top + 1; y + 1 < region.bottom; ++y) {
    count(region.left, y);
    count(region.right - 1, y);
  }
  // Each channel is chosen on its own, so the result can be a colour that no edge pixel has; on a
  // tie the lower value wins.
  Rgb background{};
  for (int c = 0; c < 3; ++c) {
    background[c] =
        static_cast<int>(std::max_element(counts[c].begin(), counts[c].end()) - counts[c].begin());
  }
  return background;
}

int differenceFrom(const Rgb& background, const std::uint8_t* pixel) {
  int difference = 0;
  for (int c = 0; c < 3; ++c) difference = std::max(difference, std::abs(pixel[c] - background[c]));
  return difference;
}

bool rowHasInk(const InkMask& mask, int y, int left, int right) {
  for (int x = left; x < right; ++x) {
    if (mask.at(x, y)) return true;
  }
  return false;
}

}  // namespace

PixelBox clippedTo(const PixelBox& box, int width, int height) {
  PixelBox clipped{std::clamp(box.left, 0, width), std::clamp(box.top, 0, height),
                   std::clamp(box.right, 0, width), std::clamp(box.bottom, 0, height)};
  // A box that misses the image clamps to a strip or point on its border, which is turned into the
  // one empty box at the origin.
  if (clipped.width() <= 0 || clipped.height() <= 0) return {};
  return clipped;
}

InkMask inkWithin(const RgbImage& image, const PixelBox& wanted) {
  InkMask mask;
  mask.region = clippedTo(wanted, image.width, image.height);
  const PixelBox& region = mask.region;
  mask.ink.assign(static_cast<std::size_t>(region.width()) * region.height(), false);
  // edgeBackground reads the region's first and last rows, so an empty region must return before
  // it.
  if (mask.ink.empty()) return mask;
  const Rgb background = edgeBackground(image, region);
  int strongest = 0;
  for (int y = region.top; y < region.bottom; ++y) {
    for (int x = region.left; x < region.right; ++x) {
      strongest = std::max(strongest, differenceFrom(background, image.at(x, y)));
    }
  }
  // Ink of 30 on a background of 255 differs by 225 and sets the threshold at 90. If the strongest
  // difference is 60, the share gives 24 and the floor raises it to 40.
  const int threshold =
      std::max(kFaintestInk, static_cast<int>(std::lround(kInkShareOfContrast * strongest)));
  std::size_t i = 0;
  for (int y = region.top; y < region.bottom; ++y) {
    for (int x = region.left; x < region.right; ++x, ++i) {
      mask.ink[i] = differenceFrom(background, image.at(x, y)) >= threshold;
    }
  }
  return mask;
}

InkWeights inkWeightsWithin(const RgbImage& image, const PixelBox& wanted) {
  InkWeights weights;
  weights.region = clippedTo(wanted, image.width, image.height);
  const PixelBox& region = weights.region;
  weights.weight.assign(static_cast<std::size_t>(region.width()) * region.height(), 0.0f);
  if (weights.weight.empty()) return weights;
  const Rgb background = edgeBackground(image, region);
  std::size_t i = 0;
  int strongest = 0;
  for (int y = region.top; y < region.bottom; ++y) {
    for (int x = region.left; x < region.right; ++x, ++i) {
      const int difference = differenceFrom(background, image.at(x, y));
      weights.weight[i] = static_cast<float>(difference);
      strongest = std::max(strongest, difference);
    }
  }
  // Without this, faint noise would be scaled up to full ink, and a flat region would divide by
  // zero.
  if (strongest < kFaintestInk) {
    std::fill(weights.weight.begin(), weights.weight.end(), 0.0f);
    return weights;
  }
  for (float& w : weights.weight) w /= static_cast<float>(strongest);
  return weights;
}

PixelBox lineInkBox(const InkMask& mask, const PixelBox& core) {
  const PixelBox& region = mask.region;
  const int left = std::max(region.left, core.left), right = std::min(region.right, core.right);
  int top = std::max(region.top, core.top), bottom = std::min(region.bottom, core.bottom);
  if (left >= right || top >= bottom) return core;
  // A blank row of this height inside the line's ink (between an i and its
  // dot, say) does not end the line; line spacing is wider.
  constexpr int kLargestGapInLine = 1;
  // `edge` moves only onto rows with ink, so blank rows at the end are not kept. Going up from row
  // 10 with ink in rows 8 and 7, it passes the blank row 9, and the blanks at 6 and 5 stop it at
  // 7.
  const auto grow = [&](int& edge, int step, int limit) {
    int blank = 0;
    for (int y = edge + step; y != limit; y += step) {
      if (rowHasInk(mask, y, region.left, region.right)) {
        edge = y;
        blank = 0;
      } else if (++blank > kLargestGapInLine) {
        break;
      }
    }
  };
  // These start crossed, so firstInk stays greater than lastInk when the core holds no ink.
  int firstInk = bottom, lastInk = top - 1;
  for (int y = top; y < bottom; ++y) {
    if (rowHasInk(mask, y, left, right)) {
      firstInk = std::min(firstInk, y);
      lastInk = y;
    }
  }
  if (firstInk > lastInk) return core;
  top = firstInk;
  bottom = lastInk;
  grow(top, -1, region.top - 1);
  grow(bottom, +1, region.bottom);
  int inkLeft = region.right, inkRight = region.left - 1;
  for (int y = top; y <= bottom; ++y) {
    for (int x = region.left; x < region.right; ++x) {
      if (mask.at(x, y)) {
        inkLeft = std::min(inkLeft, x);
        inkRight = std::max(inkRight, x);
      }
    }
  }
  return PixelBox{inkLeft, top, inkRight + 1, bottom + 1};
}

InkProfile inkProfileOf(const InkMask& mask, const PixelBox& wanted) {
  InkProfile profile;
  const PixelBox box{std::max(wanted.left, mask.region.left), std::max(wanted.top, mask.region.top),
                     std::min(wanted.right, mask.region.right),
                     std::min(wanted.bottom, mask.region.bottom)};
  // Sized by the wanted box, not the clipped one, so that index 0 stays at its left edge; columns
  // outside the mask stay without ink.
  profile.inkColumns.assign(std::max(0, wanted.width()), false);
  int top = box.bottom, bottom = box.top - 1;
  for (int y = box.top; y < box.bottom; ++y) {
    for (int x = box.left; x < box.right; ++x) {
      if (!mask.at(x, y)) continue;
      profile.inkColumns[x - wanted.left] = true;
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  profile.inkHeight = std::max(0, bottom - top + 1);
  return profile;
}

bool looksLatin(const InkMask& mask, const PixelBox& wanted) {
  // Of Latin lines on interface screenshots, nineteen in twenty have more
  // than 0.57 of their ink in these rows, median 0.71; of Han lines, 99 in
  // 100 less than 0.62, median 0.52.
  constexpr double kMiddleFrom = 0.3, kMiddleTo = 0.75, kLatinShare = 0.63;
  const PixelBox box = clippedTo(wanted, mask.region.right, mask.region.bottom);
  // clippedTo cuts at 0, not at the region's own left and top, so a box that starts before those
  // is turned down here; at() would read outside the mask.
  if (box.height() < 3 || box.left < mask.region.left || box.top < mask.region.top) return false;
  std::vector<int> rows(box.height(), 0);
  for (int y = box.top; y < box.bottom; ++y) {
    for (int x = box.left; x < box.right; ++x) rows[y - box.top] += mask.at(x, y);
  }
  // In a box 20 high, rows 6 to 14 are the middle. Text with 360 of its 420 ink pixels there has a
  // share of 0.86 and passes as Latin.
  const auto from = static_cast<int>(box.height() * kMiddleFrom);
  const auto to = static_cast<int>(std::ceil(box.height() * kMiddleTo));
  long middle = 0, all = 0;
  for (int y = 0; y < box.height(); ++y) {
    all += rows[y];
    if (y >= from && y < to) middle += rows[y];
  }
  return all > 0 && middle > kLatinShare * all;
}

// An empty box is not skipped: joining {} with a box that starts at 10, 10 gives one that starts
// at 0, 0.
PixelBox unionOf(const PixelBox& a, const PixelBox& b) {
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
          std::max(a.bottom, b.bottom)};
}

}  // namespace tarnwick::ocr
