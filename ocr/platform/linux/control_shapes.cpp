#include "platform/linux/control_shapes.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <utility>

#include "platform/linux/text_characters.h"

namespace tarnwick::ocr {

namespace {

// Pixels of a rectangle of the shape that are ink.
int inkIn(const InkShape& shape, int left, int top, int right, int bottom) {
  int count = 0;
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) count += shape.at(x, y);
  }
  return count;
}

// The connected parts of the shape's ink (diagonals connect), each as the
// box of its pixels.
std::vector<PixelBox> partsOf(const InkShape& shape) {
  std::vector<bool> seen(shape.ink.size(), false);
  std::vector<PixelBox> parts;
  for (int y0 = 0; y0 < shape.height; ++y0) {
    for (int x0 = 0; x0 < shape.width; ++x0) {
      const std::size_t i0 = static_cast<std::size_t>(y0) * shape.width + x0;
      if (!shape.ink[i0] || seen[i0]) continue;
      PixelBox box{x0, y0, x0 + 1, y0 + 1};
      std::vector<std::pair<int, int>> stack{{x0, y0}};
      seen[i0] = true;
      while (!stack.empty()) {
        const auto [x, y] = stack.back();
        stack.pop_back();
        box = unionOf(box, {x, y, x + 1, y + 1});
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) {
            const int nx = x + dx, ny = y + dy;
            if (!shape.at(nx, ny)) continue;
            const std::size_t n = static_cast<std::size_t>(ny) * shape.width + nx;
            if (seen[n]) continue;
            seen[n] = true;
            stack.emplace_back(nx, ny);
          }
        }
      }
      parts.push_back(box);
    }
  }
  return parts;
}

// The share of the shape's box that is blank but enclosed by ink (not
// reached from outside the box through blank pixels, sideways only): the
// inside of a ring or an outline square.
double enclosedShare(const InkShape& shape) {
  const int w = shape.width + 2, h = shape.height + 2;  // a blank frame around
  std::vector<bool> outside(static_cast<std::size_t>(w) * h, false);
  std::vector<std::pair<int, int>> stack{{0, 0}};
  outside[0] = true;
  while (!stack.empty()) {
    const auto [x, y] = stack.back();
    stack.pop_back();
    constexpr std::array<std::pair<int, int>, 4> kSteps{{{1, 0}, {-1, 0}, {0, 1}, {0, -1}}};
    for (const auto& [dx, dy] : kSteps) {
      const int nx = x + dx, ny = y + dy;
      if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
      const std::size_t n = static_cast<std::size_t>(ny) * w + nx;
      if (outside[n] || shape.at(nx - 1, ny - 1)) continue;
      outside[n] = true;
      stack.emplace_back(nx, ny);
    }
  }
  int enclosed = 0;
  for (int y = 0; y < shape.height; ++y) {
    for (int x = 0; x < shape.width; ++x) {
      enclosed += !shape.at(x, y) && !outside[static_cast<std::size_t>(y + 1) * w + x + 1];
    }
  }
  return static_cast<double>(enclosed) / (shape.width * shape.height);
}

// The measures the rules below compare.
struct Measures {
  double aspect = 0;     // width over height
  double fill = 0;       // share of the box that is ink
  double enclosed = 0;   // share of the box enclosed by ink
  int cutCorners = 0;    // corners of the box without ink (rounded ones)
  double flatSides = 0;  // the least share of a side's length on the box's edge
  double fullEdges = 0;  // the least share of ink along one of the box's edges
  std::vector<PixelBox> parts;
};

Measures measuresOf(const InkShape& shape) {
  Measures m;
  const int w = shape.width, h = shape.height;
  m.aspect = static_cast<double>(w) / h;
  m.fill = static_cast<double>(inkIn(shape, 0, 0, w, h)) / (w * h);
  m.enclosed = enclosedShare(shape);
  for (const auto& [x, y] : {std::pair{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}}) {
    m.cutCorners += !shape.at(x, y);
  }
  // A side is flat where many rows (or columns) have ink on the box's very
  // edge: all along a square's sides, only around the middle of a circle's.
  int left = 0, right = 0, top = 0, bottom = 0;
  for (int y = 0; y < h; ++y) {
    left += shape.at(0, y);
    right += shape.at(w - 1, y);
  }
  for (int x = 0; x < w; ++x) {
    top += shape.at(x, 0);
    bottom += shape.at(x, h - 1);
  }
  m.flatSides = std::min(static_cast<double>(std::min(left, right)) / h,
                         static_cast<double>(std::min(top, bottom)) / w);
  const int edge = std::min({inkIn(shape, 0, 0, w, 1) * h, inkIn(shape, 0, h - 1, w, h) * h,
                             inkIn(shape, 0, 0, 1, h) * w, inkIn(shape, w - 1, 0, w, h) * w});
  m.fullEdges = static_cast<double>(edge) / (w * h);
  m.parts = partsOf(shape);
  return m;
}

bool between(double value, double low, double high) { return value >= low && value <= high; }

// A circle's box is square, give or take a pixel of anti-aliasing on
// larger ones.
bool roundAspect(const InkShape& shape, const Measures& m) {
  return between(m.aspect, 0.88, 1.14) ||
         (shape.height >= 12 && std::abs(shape.width - shape.height) <= 1);
}

// How well the shape matches itself mirrored left to right, and top to
// bottom: the share of its ink that the mirror image covers.
double mirrorAgreement(const InkShape& shape) {
  int ink = 0, sideways = 0, upsideDown = 0;
  for (int y = 0; y < shape.height; ++y) {
    for (int x = 0; x < shape.width; ++x) {
      if (!shape.at(x, y)) continue;
      ++ink;
      // A pixel either way: anti-aliasing rounds the two halves apart.
      const int mx = shape.width - 1 - x, my = shape.height - 1 - y;
      sideways += shape.at(mx, y) || shape.at(mx - 1, y) || shape.at(mx + 1, y);
      upsideDown += shape.at(x, my) || shape.at(x, my - 1) || shape.at(x, my + 1);
    }
  }
  return ink == 0 ? 0 : static_cast<double>(std::min(sideways, upsideDown)) / ink;
}

// Two strokes corner to corner, crossing at the centre, and nothing at the
// middle of the box's sides: × drawn as a close button (or the letter x of a
// sans face, which no rule here can tell from it).
bool isCross(const InkShape& shape, const Measures& m) {
  const int w = shape.width, h = shape.height;
  if (w < 5 || h < 5 || !between(m.aspect, 0.75, 1.34) || m.fill > 0.7) return false;
  const int kx = std::max(2, w / 4), ky = std::max(2, h / 4);
  const bool corners = inkIn(shape, 0, 0, kx, ky) > 0 && inkIn(shape, w - kx, 0, w, ky) > 0 &&
                       inkIn(shape, 0, h - ky, kx, h) > 0 && inkIn(shape, w - kx, h - ky, w, h) > 0;
  const bool centre = inkIn(shape, w / 2 - 1, h / 2 - 1, w / 2 + 1, h / 2 + 1) > 0;
  const bool sidesBlank = inkIn(shape, w / 2 - 1, 0, w / 2 + 1, 1) == 0 &&
                          inkIn(shape, w / 2 - 1, h - 1, w / 2 + 1, h) == 0 &&
                          inkIn(shape, 0, h / 2 - 1, 1, h / 2 + 1) == 0 &&
                          inkIn(shape, w - 1, h / 2 - 1, w, h / 2 + 1) == 0;
  return corners && centre && sidesBlank && m.parts.size() == 1 && mirrorAgreement(shape) >= 0.8;
}

// A ring around a separate dot at its centre.
bool isRingWithDot(const InkShape& shape, const Measures& m) {
  if (m.parts.size() != 2 || !roundAspect(shape, m) || m.cutCorners < 4) return false;
  const PixelBox& outer = m.parts[0].width() >= m.parts[1].width() ? m.parts[0] : m.parts[1];
  const PixelBox& dot = &outer == &m.parts[0] ? m.parts[1] : m.parts[0];
  const double centreX = (dot.left + dot.right) / 2.0, centreY = (dot.top + dot.bottom) / 2.0;
  return outer.width() == shape.width && outer.height() == shape.height &&
         std::abs(centreX - shape.width / 2.0) <= 0.15 * shape.width &&
         std::abs(centreY - shape.height / 2.0) <= 0.15 * shape.height &&
         between(static_cast<double>(dot.width()) / shape.width, 0.15, 0.7);
}

}  // namespace

InkShape shapeMeeting(const InkMask& mask, const PixelBox& box) {
  const PixelBox& region = mask.region;
  const int w = region.width(), h = region.height();
  std::vector<bool> taken(mask.ink.size(), false);
  std::vector<std::pair<int, int>> stack;
  for (int y = std::max(box.top, region.top); y < std::min(box.bottom, region.bottom); ++y) {
    for (int x = std::max(box.left, region.left); x < std::min(box.right, region.right); ++x) {
      const std::size_t i = static_cast<std::size_t>(y - region.top) * w + (x - region.left);
      if (mask.ink[i] && !taken[i]) {
        taken[i] = true;
        stack.emplace_back(x - region.left, y - region.top);
      }
    }
  }
  if (stack.empty()) return {};
  PixelBox extent{w, h, 0, 0};
  while (!stack.empty()) {
    const auto [x, y] = stack.back();
    stack.pop_back();
    extent = {std::min(extent.left, x), std::min(extent.top, y), std::max(extent.right, x + 1),
              std::max(extent.bottom, y + 1)};
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        const int nx = x + dx, ny = y + dy;
        if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
        const std::size_t n = static_cast<std::size_t>(ny) * w + nx;
        if (!mask.ink[n] || taken[n]) continue;
        taken[n] = true;
        stack.emplace_back(nx, ny);
      }
    }
  }
  InkShape shape{extent.width(), extent.height(), {}};
  shape.ink.assign(static_cast<std::size_t>(shape.width) * shape.height, false);
  for (int y = extent.top; y < extent.bottom; ++y) {
    for (int x = extent.left; x < extent.right; ++x) {
      shape.ink[static_cast<std::size_t>(y - extent.top) * shape.width + (x - extent.left)] =
          taken[static_cast<std::size_t>(y) * w + x];
    }
  }
  return shape;
}

ControlShape controlShapeOf(const InkShape& shape) {
  // Smaller than this, a mark is a dot or a stroke of a character.
  constexpr int kSmallest = 4;
  if (shape.width < kSmallest || shape.height < 3) return ControlShape::none;
  const Measures m = measuresOf(shape);
  // A dash: far wider than high, solid.
  if (shape.height <= std::max(3, shape.width / 3) && m.fill >= 0.75) return ControlShape::bar;
  if (shape.height < kSmallest) return ControlShape::none;
  if (isRingWithDot(shape, m)) return ControlShape::ringWithDot;
  if (m.parts.size() != 1) return ControlShape::none;
  // A switch: a track with round ends, flat along the top and bottom.
  if (between(m.aspect, 1.5, 2.8) && shape.height >= 6 && m.cutCorners == 4) {
    const int w = shape.width, h = shape.height;
    const bool flatTopAndBottom =
        inkIn(shape, 0, 0, w, 1) >= 0.4 * w && inkIn(shape, 0, h - 1, w, h) >= 0.4 * w;
    const bool roundEnds =
        inkIn(shape, 0, 0, 1, h) <= 0.7 * h && inkIn(shape, w - 1, 0, w, h) <= 0.7 * h;
    if (flatTopAndBottom && roundEnds) return ControlShape::switchTrack;
  }
  if (isCross(shape, m)) return ControlShape::cross;
  const bool squareish = between(m.aspect, 0.8, 1.25);
  // Sides on the box's edge for this share of their length are straight (a
  // square's, its corners rounded or not); below the other, round. A
  // circle's reach its box over less than half their length.
  constexpr double kFlat = 0.65, kRound = 0.6;
  // A square outline: straight sides along the whole box. Its corners are
  // sharp only where all four edges are solid ink and the box is square;
  // the 口 of a font is taller than wide, its sides running past its base.
  if (squareish && m.enclosed >= 0.25 && m.flatSides >= kFlat &&
      (m.cutCorners == 4 || (m.fullEdges >= 0.9 && std::abs(shape.width - shape.height) <=
                                                       std::max(1, shape.height / 10))))
    return ControlShape::outlineSquare;
  // A solid square with straight sides, a tick or nothing cut out of it.
  if (squareish && m.fill >= 0.7 && m.flatSides >= kFlat) return ControlShape::filledSquare;
  // Circles: a ring's sides touch its box only around their middles.
  if (roundAspect(shape, m) && m.cutCorners == 4 && m.flatSides < kRound) {
    if (m.enclosed >= 0.2) return ControlShape::ring;
    if (m.fill >= 0.65 && m.enclosed < 0.05) return ControlShape::disc;
  }
  return ControlShape::none;
}

bool isControl(const std::string& character, const InkShape& shape, int rowTextHeight) {
  // A ring as high as the text of its row is no letter o (as high as the
  // x-height) nor O (as high as the capitals, under the tallest letters);
  // alone on its row, only a reading as a ring says it.
  constexpr double kRingOfRowHeight = 0.9;
  // The Chinese 一 is about as wide as its line is high; a minimise dash
  // under two thirds of that.
  constexpr double kWidestDashOfRowHeight = 0.75;
  switch (controlShapeOf(shape)) {
    case ControlShape::none:
      return false;
    case ControlShape::ring:
      if (rowTextHeight > 0) return shape.height >= kRingOfRowHeight * rowTextHeight;
      return character == "○" || character == "◯" || character == "〇";
    case ControlShape::bar:
      // A dash read as a hyphen or a dash may be a table's empty cell.
      return character == "一" && rowTextHeight > 0 &&
             shape.width < kWidestDashOfRowHeight * rowTextHeight;
    case ControlShape::ringWithDot:
    case ControlShape::disc:
    case ControlShape::outlineSquare:
    case ControlShape::filledSquare:
    case ControlShape::cross:
    case ControlShape::switchTrack:
      return true;
  }
  return false;
}

}  // namespace tarnwick::ocr
