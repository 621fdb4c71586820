#include "platform/linux/quote_shapes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

namespace tarnwick::ocr {
namespace {

// A connected mark of ink: its pixels' label and bounding box.
struct Stroke {
  int label = 0;
  PixelBox box;
  double centre() const { return (box.left + box.right) / 2.0; }
};

// The 8-connected marks of a mask, each pixel labelled 1.. (0: no ink).
std::pair<std::vector<int>, std::vector<Stroke>> strokesOf(const InkMask& mask) {
  const PixelBox& region = mask.region;
  const int width = region.width(), height = region.height();
  std::vector<int> labels(mask.ink.size(), 0);
  std::vector<Stroke> strokes;
  std::vector<int> pending;
  for (int start = 0; start < static_cast<int>(mask.ink.size()); ++start) {
    if (!mask.ink[start] || labels[start] != 0) continue;
    Stroke stroke{static_cast<int>(strokes.size()) + 1,
                  {width, height, -1, -1}};  // in region columns until the end
    labels[start] = stroke.label;
    pending.assign(1, start);
    while (!pending.empty()) {
      const int at = pending.back();
      pending.pop_back();
      const int x = at % width, y = at / width;
      stroke.box = {std::min(stroke.box.left, x), std::min(stroke.box.top, y),
                    std::max(stroke.box.right, x + 1), std::max(stroke.box.bottom, y + 1)};
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          const int nx = x + dx, ny = y + dy;
          if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
          const int next = ny * width + nx;
          if (mask.ink[next] && labels[next] == 0) {
            labels[next] = stroke.label;
            pending.push_back(next);
          }
        }
      }
    }
    stroke.box = {stroke.box.left + region.left, stroke.box.top + region.top,
                  stroke.box.right + region.left, stroke.box.bottom + region.top};
    strokes.push_back(stroke);
  }
  return {std::move(labels), std::move(strokes)};
}

// How a stroke leans (how far the middle of its upper half stands right of
// its lower half's, in stroke heights) and where its weight lies (above
// less below, of the whole): pixels of other strokes left out, its own
// anti-aliased edges in.
struct Lean {
  double slant = 0;
  double heaviness = 0;
};

Lean leanOf(const Stroke& stroke, const InkWeights& weights, const std::vector<int>& labels,
            const PixelBox& region) {
  const int height = stroke.box.height(), half = height / 2;
  double massTop = 0, massBottom = 0, momentTop = 0, momentBottom = 0;
  for (int y = stroke.box.top; y < stroke.box.bottom; ++y) {
    const bool top = y < stroke.box.top + half, bottom = y >= stroke.box.bottom - half;
    if (!top && !bottom) continue;
    for (int x = std::max(region.left, stroke.box.left - 1);
         x < std::min(region.right, stroke.box.right + 1); ++x) {
      const int label =
          labels[static_cast<std::size_t>(y - region.top) * region.width() + (x - region.left)];
      if (label != 0 && label != stroke.label) continue;
      const double w = weights.at(x, y);
      (top ? massTop : massBottom) += w;
      (top ? momentTop : momentBottom) += w * x;
    }
  }
  if (massTop <= 0 || massBottom <= 0) return {};
  return {(momentTop / massTop - momentBottom / massBottom) / height,
          (massTop - massBottom) / (massTop + massBottom)};
}

}  // namespace

int quoteStrokes(const std::string& text) {
  if (text == "'" || text == "\u2018" || text == "\u2019" || text == "`") return 1;
  if (text == "\"" || text == "\u201c" || text == "\u201d") return 2;
  return 0;
}

QuoteShape quoteShapeAt(const RgbImage& image, const PixelBox& line, int left, int right,
                        int strokes) {
  // A quote mark hangs from the top of the line (its cap height) down to
  // about the middle of its x-height: its strokes start in the upper third
  // of the line's ink and end above six tenths of it, where letters go on.
  constexpr double kStartsWithin = 0.3, kRegionDepth = 0.6, kTallest = 0.5;
  constexpr int kShortest = 3;
  const int lineHeight = line.height();
  const int pad = std::max(2, lineHeight / 3);
  const PixelBox region =
      clippedTo({left - pad, line.top, right + pad,
                 line.top + static_cast<int>(std::ceil(kRegionDepth * lineHeight))},
                image.width, image.height);
  if (region.width() <= 0 || lineHeight < 2 * kShortest || strokes < 1) return QuoteShape::unknown;
  const InkMask mask = inkWithin(image, region);
  auto [labels, found] = strokesOf(mask);
  const double middle = (left + right) / 2.0;
  std::vector<Stroke> marks;
  for (const Stroke& stroke : found) {
    const PixelBox& box = stroke.box;
    if (box.bottom >= region.bottom || box.top > line.top + kStartsWithin * lineHeight ||
        box.height() < kShortest || box.height() > kTallest * lineHeight ||
        2 * box.width() > 3 * box.height() || std::abs(stroke.centre() - middle) > pad)
      continue;
    marks.push_back(stroke);
  }
  if (static_cast<int>(marks.size()) < strokes) return QuoteShape::unknown;
  std::sort(marks.begin(), marks.end(), [&](const Stroke& a, const Stroke& b) {
    return std::abs(a.centre() - middle) < std::abs(b.centre() - middle);
  });
  marks.resize(strokes);
  const InkWeights weights = inkWeightsWithin(image, region);
  double slant = 0, heaviness = 0;
  for (const Stroke& stroke : marks) {
    const Lean lean = leanOf(stroke, weights, labels, region);
    slant += lean.slant / strokes;
    heaviness += lean.heaviness / strokes;
  }
  // Curly quotes put a fifth or more of their weight more at their head
  // (closing) or foot (opening); most faces lean them by a seventh of their
  // height. A straight quote stands upright with its weight even, a grave
  // accent leans back by a third or more.
  constexpr double kGraveSlant = -0.25, kCurlySlant = 0.1, kCurlyWeight = 0.08,
                   kOpeningWeight = -0.1, kUpright = 0.04, kEven = 0.07;
  if (strokes == 1 && slant <= kGraveSlant) return QuoteShape::grave;
  if (heaviness <= kOpeningWeight && slant > kGraveSlant) return QuoteShape::opening;
  if (slant >= kCurlySlant && heaviness >= kCurlyWeight) return QuoteShape::closing;
  if (std::abs(slant) <= kUpright && std::abs(heaviness) <= kEven) return QuoteShape::straight;
  return QuoteShape::unknown;
}

std::string quoteInShape(const std::string& read, QuoteShape shape) {
  const int strokes = quoteStrokes(read);
  if (strokes == 0) return read;
  const bool single = strokes == 1;
  switch (shape) {
    case QuoteShape::straight:
      return single ? "'" : "\"";
    case QuoteShape::opening:
      return single ? "\u2018" : "\u201c";
    case QuoteShape::closing:
      return single ? "\u2019" : "\u201d";
    case QuoteShape::grave:
      return single ? "`" : read;
    case QuoteShape::unknown:
      break;
  }
  return read;
}

}  // namespace tarnwick::ocr
