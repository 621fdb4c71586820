#include "platform/linux/character_grid.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tarnwick::ocr {

namespace {

// How far a glyph's anti-aliased edge may reach into its neighbour cell on
// a grid of cells.
double cellEdgeSlack(const InkProfile& ink) { return std::max(1.0, 0.15 * ink.cellPitch); }

}  // namespace

std::optional<CellGrid> cellGridOf(const std::vector<std::pair<int, const InkProfile*>>& lines) {
  // The blanks between the letters of a word are a pixel or two wide, and
  // in a monospace face they fall where one cell ends and the next begins.
  constexpr double kLetterGapInInkHeights = 0.25;
  // A terminal's cells are 0.57 to 0.67 of its lines' ink height; Chinese
  // text, set solid on its own em grid line by line, steps half an ink
  // height.
  constexpr double kNarrowestCell = 0.54, kWidestCell = 0.8;
  constexpr double kStep = 0.01;  // pixels between the pitches tried
  // How many letter gaps a grid needs (a few rows of text), and how closely
  // they must agree: on terminal windows the share of the gaps' pull that
  // points one way is 0.93 or more; on interface and running text at most
  // 0.53.
  constexpr std::size_t kFewestGaps = 60;
  constexpr double kLeastAgreement = 0.85;
  std::vector<int> heights;
  std::vector<double> gaps;
  for (const auto& [left, profile] : lines) {
    if (profile->inkHeight <= 0) continue;
    heights.push_back(profile->inkHeight);
    const std::vector<bool>& ink = profile->inkColumns;
    const int width = static_cast<int>(ink.size());
    for (int x = 0, from = -1; x < width; ++x) {
      if (!ink[x]) {
        if (from < 0) from = x;
        continue;
      }
      if (from > 0 && x - from <= kLetterGapInInkHeights * profile->inkHeight)
        gaps.push_back(left + (from + x) / 2.0);
      from = -1;
    }
  }
  if (gaps.size() < kFewestGaps) return std::nullopt;
  // A sample of a large page's gaps tells its grid as well as all of them,
  // in a bounded time (every pitch tried costs a pass over the gaps).
  constexpr std::size_t kMostGaps = 1500;
  if (gaps.size() > kMostGaps) {
    std::vector<double> sample;
    for (std::size_t k = 0; k < kMostGaps; ++k) sample.push_back(gaps[k * gaps.size() / kMostGaps]);
    gaps = std::move(sample);
  }
  std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
  const double height = heights[heights.size() / 2];
  CellGrid best;
  double bestAgreement = 0;
  for (double pitch = kNarrowestCell * height; pitch <= kWidestCell * height; pitch += kStep) {
    double c = 0, s = 0;
    for (const double x : gaps) {
      const double angle = 2 * std::numbers::pi * x / pitch;
      c += std::cos(angle);
      s += std::sin(angle);
    }
    const double agreement = std::hypot(c, s) / static_cast<double>(gaps.size());
    if (agreement > bestAgreement) {
      bestAgreement = agreement;
      double phase = std::atan2(s, c) / (2 * std::numbers::pi) * pitch;
      if (phase < 0) phase += pitch;
      best = {pitch, phase};
    }
  }
  if (bestAgreement < kLeastAgreement) return std::nullopt;
  return best;
}

InkProfile onGrid(InkProfile profile, const std::optional<CellGrid>& grid, int left) {
  if (grid) {
    profile.cellPitch = grid->pitch;
    profile.cellOrigin = grid->origin - left;
  }
  return profile;
}

InkProfile sliceOf(const InkProfile& profile, int first, int last) {
  InkProfile slice = profile;
  slice.inkColumns.assign(profile.inkColumns.begin() + first, profile.inkColumns.begin() + last);
  slice.cellOrigin -= first;
  return slice;
}

int lengthOnGrid(const InkProfile& ink) {
  if (ink.cellPitch <= 0) return 0;
  // A cell holds a character when ink reaches into it past the slack its
  // neighbours' edges may bleed in.
  const double slack = cellEdgeSlack(ink);
  const int width = static_cast<int>(ink.inkColumns.size());
  int length = 0;
  bool blankBefore = false;
  for (double k = std::floor(-ink.cellOrigin / ink.cellPitch);; ++k) {
    const double left = ink.cellOrigin + k * ink.cellPitch;
    if (left >= width) break;
    const int from = std::max(0, static_cast<int>(std::ceil(left + slack)));
    const int to = std::min(width, static_cast<int>(std::floor(left + ink.cellPitch - slack)));
    bool inked = false;
    for (int x = from; x < to && !inked; ++x) inked = ink.inkColumns[x];
    if (inked) {
      length += 1 + (blankBefore && length > 0);
      blankBefore = false;
    } else {
      blankBefore = true;
    }
  }
  return length;
}

bool holdsEmptyCells(const InkProfile& ink, int from, int to, int cells) {
  if (ink.cellPitch <= 0) return false;
  const double slack = cellEdgeSlack(ink);
  from = std::max(from, 0);
  to = std::min(to, static_cast<int>(ink.inkColumns.size()));
  for (int x = from; x < to;) {
    if (ink.inkColumns[x]) {
      ++x;
      continue;
    }
    int end = x;
    while (end < to && !ink.inkColumns[end]) ++end;
    // The whole cells between columns x and end.
    const double firstCell = std::ceil((x - ink.cellOrigin - slack) / ink.cellPitch);
    const double lastCell = std::floor((end - ink.cellOrigin + slack) / ink.cellPitch);
    if (lastCell - firstCell >= cells) return true;
    x = end;
  }
  return false;
}

}  // namespace tarnwick::ocr
