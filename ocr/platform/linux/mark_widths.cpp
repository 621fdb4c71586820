#include "platform/linux/mark_widths.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>

#include "platform/linux/text_characters.h"

namespace tarnwick::ocr {
namespace {

int centreOf(const PlacedCharacter& c) { return (c.left + c.right) / 2; }

bool isInk(const InkProfile& ink, int x) {
  return x >= 0 && x < static_cast<int>(ink.inkColumns.size()) && ink.inkColumns[x];
}

// The one code point of a placed character, or 0.
UChar32 soleCodePoint(const PlacedCharacter& c) {
  const std::vector<UChar32> points = codePoints(c.text);
  return points.size() == 1 ? points[0] : 0;
}

bool isLatinLetter(UChar32 c) { return c != 0 && u_isalpha(c) && !isSetSolid(c); }

bool isCurlyQuote(UChar32 c) { return c >= 0x2018 && c <= 0x201f; }

// Whether a character's ink shows where its cell ends: a Han character's,
// a letter's or a digit's. A mark's stands anywhere in its cell (a
// full-width one's, a curly quote's in a cell of an em), but for a
// monospace face's, centred in its cell like any of its glyphs.
bool showsItsCell(UChar32 c, double latinPitch) {
  return c != 0 &&
         (isHan(c) || u_isalnum(c) || (latinPitch > 0 && !isSetSolid(c) && !isCurlyQuote(c)));
}

// Han glyphs fill their em but for a twenty-fifth on each side.
constexpr double kHanBearing = 0.04;

double medianOf(std::vector<double> values) {
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

double quantileOf(std::vector<double> values, double share) {
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(share * static_cast<double>(values.size() - 1))];
}

// The middle of the widest blank in columns [from, to), or none.
std::optional<double> middleOfWidestBlank(const InkProfile& ink, int from, int to) {
  int widest = 0, widestEnd = 0, current = 0;
  for (int x = std::max(0, from); x < std::min<int>(to, static_cast<int>(ink.inkColumns.size()));
       ++x) {
    current = ink.inkColumns[x] ? 0 : current + 1;
    if (current > widest) widest = current, widestEnd = x + 1;
  }
  if (widest == 0) return std::nullopt;
  return widestEnd - widest / 2.0;
}

// The columns [first, last] of a run of ink.
struct InkRun {
  int first = 0;
  int last = 0;
  double centre() const { return (first + last + 1) / 2.0; }
  int width() const { return last - first + 1; }
};

InkRun runThrough(const InkProfile& ink, int x) {
  InkRun run{x, x};
  while (isInk(ink, run.first - 1)) --run.first;
  while (isInk(ink, run.last + 1)) ++run.last;
  return run;
}

// The run of ink nearest to column `x` within [from, to), or none.
std::optional<InkRun> nearestRun(const InkProfile& ink, int x, int from, int to) {
  for (int reach = 0; x - reach >= from || x + reach < to; ++reach) {
    for (const int at : {x - reach, x + reach}) {
      if (at >= from && at < to && isInk(ink, at)) return runThrough(ink, at);
    }
  }
  return std::nullopt;
}

// How far a glyph's cell reaches past its ink on the side of `run`: a Han
// character's by kHanBearing; a monospace face centres a Latin glyph in its
// cell; a proportional one leaves a small bearing.
double bearingOf(UChar32 c, const InkRun& run, double hanAdvance, double latinPitch) {
  constexpr double kProportionalBearing = 0.06;
  if (isHan(c)) return kHanBearing * hanAdvance;
  if (latinPitch > 0) return std::max(0.0, (latinPitch - run.width()) / 2.0);
  return kProportionalBearing * hanAdvance;
}

// The middle of the ink of character `at`: of the columns between the
// blanks that part it from its neighbours (none where it touches one).
std::optional<double> inkMiddleOf(const std::vector<PlacedCharacter>& characters, std::size_t at,
                                  const InkProfile& ink) {
  const int centre = centreOf(characters[at]);
  const auto left = at == 0 ? std::optional<double>(0)
                            : middleOfWidestBlank(ink, centreOf(characters[at - 1]), centre);
  const auto right = at + 1 == characters.size()
                         ? std::optional<double>(ink.inkColumns.size())
                         : middleOfWidestBlank(ink, centre, centreOf(characters[at + 1]));
  if (!left || !right) return std::nullopt;
  int first = static_cast<int>(std::ceil(*left)), last = static_cast<int>(*right) - 1;
  while (first <= last && !isInk(ink, first)) ++first;
  while (last >= first && !isInk(ink, last)) --last;
  if (first > last) return std::nullopt;
  return (first + last + 1) / 2.0;
}

}  // namespace

double hanAdvanceOf(const std::vector<PlacedCharacter>& characters, const InkProfile& ink) {
  constexpr std::size_t kSamplesNeeded = 1;
  const auto han = [&](std::size_t i) { return isHan(soleCodePoint(characters[i])); };
  // Best, the blanks on either side of a Han character between two others;
  // else the middles of the ink of two side by side, which Han glyphs
  // centre in their em.
  std::vector<double> advances, pairs;
  for (std::size_t i = 0; i + 1 < characters.size(); ++i) {
    if (!han(i) || !han(i + 1) || characters[i + 1].spaceBefore) continue;
    const auto first = inkMiddleOf(characters, i, ink);
    const auto second = inkMiddleOf(characters, i + 1, ink);
    if (first && second) pairs.push_back(*second - *first);
    if (i == 0 || !han(i - 1) || characters[i].spaceBefore) continue;
    const auto left =
        middleOfWidestBlank(ink, centreOf(characters[i - 1]), centreOf(characters[i]));
    const auto right =
        middleOfWidestBlank(ink, centreOf(characters[i]), centreOf(characters[i + 1]));
    if (left && right) advances.push_back(*right - *left);
  }
  if (advances.empty()) advances = pairs;
  if (advances.size() < kSamplesNeeded) return 0;
  // A Han character's em is about as wide as the line's ink is high (its
  // own ink, or a Latin face's ascenders and descenders); one measured far
  // from that came from a misread or a character split by a blank.
  constexpr double kNarrowestEm = 0.75, kWidestEm = 1.35;
  const double advance = medianOf(advances);
  return advance >= kNarrowestEm * ink.inkHeight && advance <= kWidestEm * ink.inkHeight ? advance
                                                                                         : 0;
}

double latinPitchOf(const std::vector<PlacedCharacter>& characters, const InkProfile& ink) {
  // Enough pairs of letters side by side, whose ink centres stand this
  // close to one distance, but for one in ten: a proportional face spreads
  // them by a third.
  // (Its digits share one width: they tell nothing.)
  constexpr std::size_t kPairsNeeded = 6;
  constexpr double kSpreadOfAPitch = 0.08;
  constexpr int kReach = 2;
  std::vector<double> distances;
  for (std::size_t i = 1; i < characters.size(); ++i) {
    // Capitals are about as wide as each other in most faces: a pair tells
    // only with a small letter in it.
    const UChar32 left = soleCodePoint(characters[i - 1]), right = soleCodePoint(characters[i]);
    if (characters[i].spaceBefore || !isLatinLetter(left) || !isLatinLetter(right) ||
        !(u_islower(left) || u_islower(right)))
      continue;
    const int a = centreOf(characters[i - 1]), b = centreOf(characters[i]);
    const auto first = nearestRun(ink, a, a - kReach, a + kReach + 1);
    const auto second = nearestRun(ink, b, b - kReach, b + kReach + 1);
    if (!first || !second || first->first == second->first) continue;
    distances.push_back(second->centre() - first->centre());
  }
  if (distances.size() < kPairsNeeded) return 0;
  const double pitch = medianOf(distances);
  const double spread = quantileOf(distances, 0.9) - quantileOf(distances, 0.1);
  return spread <= std::max(1.0, kSpreadOfAPitch * pitch) ? pitch : 0;
}

std::optional<MarkSlot> markSlotOf(const std::vector<PlacedCharacter>& characters, std::size_t at,
                                   const InkProfile& ink, double hanAdvance, double latinPitch) {
  if (at == 0 || at + 1 >= characters.size() || hanAdvance <= 0) return std::nullopt;
  const UChar32 before = soleCodePoint(characters[at - 1]);
  const UChar32 after = soleCodePoint(characters[at + 1]);
  if (!showsItsCell(before, latinPitch) || !showsItsCell(after, latinPitch)) return std::nullopt;
  const int a = centreOf(characters[at - 1]), b = centreOf(characters[at + 1]);
  const auto mark = nearestRun(ink, centreOf(characters[at]), a + 1, b);
  if (!mark || mark->first <= a || mark->last >= b) return std::nullopt;
  int beforeEnd = mark->first - 1;
  while (beforeEnd >= a && !isInk(ink, beforeEnd)) --beforeEnd;
  int afterStart = mark->last + 1;
  while (afterStart <= b && !isInk(ink, afterStart)) ++afterStart;
  if (beforeEnd < a || afterStart > b) return std::nullopt;
  const double left =
      beforeEnd + 1 + bearingOf(before, runThrough(ink, beforeEnd), hanAdvance, latinPitch);
  const double right =
      afterStart - bearingOf(after, runThrough(ink, afterStart), hanAdvance, latinPitch);
  if (right <= left) return std::nullopt;
  return MarkSlot{right - left, mark->centre() - left, static_cast<double>(mark->width())};
}

DrawnWidth drawnWidthOf(char32_t fullWidthForm, const MarkSlot& slot, double hanAdvance,
                        double latinPitch) {
  const double cells = slot.width / hanAdvance;
  const double place = slot.inkCentre / slot.width;
  // A full-width dash is drawn across most of its em, a hyphen a quarter.
  if (fullWidthForm == U'－') {
    constexpr double kFullDash = 0.55, kHyphen = 0.45;
    const double inkWidth = slot.inkWidth / hanAdvance;
    return inkWidth >= kFullDash ? DrawnWidth::fullWidth
           : inkWidth < kHyphen  ? DrawnWidth::ascii
                                 : DrawnWidth::either;
  }
  // Whether two Latin cells of the line's face make one Han cell: an ASCII
  // mark and its space then fill the room of a full-width mark.
  constexpr double kHalfCellTolerance = 0.1;
  const bool halfCells =
      latinPitch > 0 && std::abs(2 * latinPitch - hanAdvance) <= kHalfCellTolerance * hanAdvance;
  if (latinPitch > 0 && !halfCells) {
    // A monospace Latin face of another width: the mark and its spaces
    // fill whole Latin cells, a full-width mark one Han cell.
    double nearestLatin = slot.width;
    for (int k = 1; k <= 3; ++k) {
      nearestLatin = std::min(nearestLatin, std::abs(slot.width - k * latinPitch));
    }
    if (nearestLatin < std::abs(slot.width - hanAdvance)) return DrawnWidth::ascii;
  }
  // Narrower than an em, an ASCII mark alone or with a space of a
  // proportional face; wider than an em and a half, one with spaces on
  // both sides (上 - 已). The glyphs beside a full-width mark leave it
  // up to a fifth more.
  constexpr double kNarrowestCell = 0.8, kWidestCell = 1.5;
  if (cells < kNarrowestCell || cells > kWidestCell) return DrawnWidth::ascii;
  // Where a full-width form puts its ink in its em: the marks that end a
  // clause at the left (simplified) or in the middle (traditional), the
  // brackets against what they enclose.
  const auto within = [place](double from, double to) { return place >= from && place <= to; };
  const bool asFullWidth = fullWidthForm == U'（'   ? within(0.62, 1.0)
                           : fullWidthForm == U'）' ? within(0.0, 0.38)
                                                    : within(0.08, 0.62);
  if (!asFullWidth) return DrawnWidth::ascii;
  // An ASCII mark in the left of two Latin cells with a space after it, or
  // in the right after a space, stands where some full-width forms do.
  const bool spaceAfter = within(0.12, 0.38), spaceBefore = within(0.62, 0.88);
  if (!spaceAfter && !spaceBefore) return DrawnWidth::fullWidth;
  if (latinPitch > 0 && !halfCells) return DrawnWidth::fullWidth;
  // A space before the mark in a monospace face wider than half a Han cell
  // (whose pitch the line has too few letters to show) makes the room
  // wider than an em and the glyphs beside it leave; so does one after a
  // closing bracket. (A full-width comma or colon sits where an ASCII one
  // with its space after it does, and the glyphs beside it widen its room
  // as much.)
  constexpr double kWiderThanAnEm = 1.12;
  const bool bracket = fullWidthForm == U'（' || fullWidthForm == U'）';
  if (!halfCells && (spaceBefore || (bracket && spaceAfter)) && cells > kWiderThanAnEm)
    return DrawnWidth::ascii;
  return DrawnWidth::either;
}

namespace {

// The middle of the ink run at or next to the middle of a character, where
// the run is no wider than `widest` (wider, it holds a neighbour's ink too).
std::optional<double> inkCentreOf(const PlacedCharacter& character, const InkProfile& ink,
                                  double widest) {
  constexpr int kReach = 2;
  const int centre = centreOf(character);
  const auto run = nearestRun(ink, centre, centre - kReach, centre + kReach + 1);
  if (!run || run->width() > widest) return std::nullopt;
  return run->centre();
}

}  // namespace

std::optional<bool> spacedOnLatinCells(const std::vector<PlacedCharacter>& characters,
                                       std::size_t at, const InkProfile& ink, double latinPitch) {
  constexpr double kCellsApart = 1.5;
  if (latinPitch <= 0 || at == 0) return std::nullopt;
  const UChar32 a = soleCodePoint(characters[at - 1]), b = soleCodePoint(characters[at]);
  if (a == 0 || b == 0 || isSetSolid(a) || isSetSolid(b)) return std::nullopt;
  const auto first = inkCentreOf(characters[at - 1], ink, latinPitch);
  const auto second = inkCentreOf(characters[at], ink, latinPitch);
  if (!first || !second || *second <= *first) return std::nullopt;
  return *second - *first >= kCellsApart * latinPitch;
}

std::optional<bool> spacedBesideADigit(const std::vector<PlacedCharacter>& characters,
                                       std::size_t at, const InkProfile& ink, double hanAdvance) {
  // Digits are 0.55 to 0.64 em wide, spaces 0.22 to 0.32 em.
  constexpr double kHalfADigit = 0.28, kHalfASpace = 0.1;
  if (hanAdvance <= 0 || at == 0) return std::nullopt;
  const UChar32 a = soleCodePoint(characters[at - 1]), b = soleCodePoint(characters[at]);
  const bool digitAfter = isHan(a) && u_isdigit(b), digitBefore = u_isdigit(a) && isHan(b);
  if (!digitAfter && !digitBefore) return std::nullopt;
  const PlacedCharacter& digit = characters[digitAfter ? at : at - 1];
  const auto centre = inkCentreOf(digit, ink, 2 * kHalfADigit * hanAdvance);
  if (!centre) return std::nullopt;
  // The Han character's ink edge facing the digit, and the blank to it.
  const int step = digitAfter ? -1 : 1;
  int x = static_cast<int>(digitAfter ? std::floor(*centre - kHalfADigit * hanAdvance)
                                      : std::ceil(*centre + kHalfADigit * hanAdvance));
  const int limit = static_cast<int>(ink.inkColumns.size());
  int blank = 0;
  while (x >= 0 && x < limit && !isInk(ink, x)) x += step, ++blank;
  if (x < 0 || x >= limit) return std::nullopt;
  return blank - kHanBearing * hanAdvance >= kHalfASpace * hanAdvance;
}

std::optional<bool> spacedBesideAFullWidthMark(const std::vector<PlacedCharacter>& characters,
                                               std::size_t at, const InkProfile& ink,
                                               double hanAdvance, double latinPitch) {
  constexpr double kSpaceInEms = 0.12;
  if (hanAdvance <= 0 || at == 0) return std::nullopt;
  const auto fullWidthMark = [](UChar32 c) { return c != 0 && isSetSolid(c) && !isHan(c); };
  // The Latin side must show where its cell ends; after the mark, an ASCII
  // mark's ink does too but for a hyphen's, narrow in the middle of its cell.
  const auto other = [latinPitch](UChar32 c, bool afterTheMark) {
    return c != 0 && !isSetSolid(c) &&
           (showsItsCell(c, latinPitch) || (afterTheMark && c != '-' && !isCurlyQuote(c)));
  };
  const UChar32 a = soleCodePoint(characters[at - 1]), b = soleCodePoint(characters[at]);
  const bool markFirst = fullWidthMark(a) && other(b, true);
  const bool markSecond = other(a, false) && fullWidthMark(b);
  if (!markFirst && !markSecond) return std::nullopt;
  const std::size_t mark = markFirst ? at - 1 : at;
  const std::size_t neighbour = markFirst ? at : at - 1;
  if ((markFirst && mark == 0) || (!markFirst && mark + 1 >= characters.size()))
    return std::nullopt;
  const std::size_t far = markFirst ? mark - 1 : mark + 1;
  const UChar32 farPoint = soleCodePoint(characters[far]);
  if (farPoint == 0 || !(isHan(farPoint) || u_isalnum(farPoint))) return std::nullopt;
  // The mark's ink, between the middles of the characters on its sides.
  const int low = centreOf(characters[std::min(far, neighbour)]);
  const int high = centreOf(characters[std::max(far, neighbour)]);
  const auto ownInk = nearestRun(ink, centreOf(characters[mark]), low + 1, high);
  if (!ownInk || ownInk->first <= low || ownInk->last >= high) return std::nullopt;
  // The ink edges of the far character and of the neighbour facing the mark.
  int farEdge = markFirst ? ownInk->first - 1 : ownInk->last + 1;
  int neighbourEdge = markFirst ? ownInk->last + 1 : ownInk->first - 1;
  const int farStep = markFirst ? -1 : 1, neighbourStep = -farStep;
  while (farEdge > low && farEdge < high && !isInk(ink, farEdge)) farEdge += farStep;
  while (neighbourEdge > low && neighbourEdge < high && !isInk(ink, neighbourEdge))
    neighbourEdge += neighbourStep;
  if (!isInk(ink, farEdge) || !isInk(ink, neighbourEdge)) return std::nullopt;
  const double farBearing = bearingOf(farPoint, runThrough(ink, farEdge), hanAdvance, latinPitch);
  const double neighbourBearing = bearingOf(soleCodePoint(characters[neighbour]),
                                            runThrough(ink, neighbourEdge), hanAdvance, latinPitch);
  const double gap =
      markFirst ? (neighbourEdge - neighbourBearing) - (farEdge + 1 + farBearing + hanAdvance)
                : (farEdge - farBearing - hanAdvance) - (neighbourEdge + 1 + neighbourBearing);
  return gap >= kSpaceInEms * hanAdvance;
}

std::optional<SpacesBeside> spacesBesideOf(const MarkSlot& slot, double hanAdvance,
                                           double latinPitch) {
  constexpr double kMarkAndASpace = 0.8;
  const bool inkAtTheLeft = slot.inkCentre < slot.width / 2;
  if (slot.width < kMarkAndASpace * hanAdvance) return std::nullopt;
  if (latinPitch <= 0) {
    // Without the face's pitch: a slot of about an em holds the mark and
    // one space, on the side away from its ink, or a space on either side
    // of ink in its middle (a proportional face's - between spaces); one
    // of an em and a half, a space on either side.
    constexpr double kMarkAndTwoSpaces = 1.5;
    constexpr double kMiddleFrom = 0.38, kMiddleTo = 0.62;
    const double cells = slot.width / hanAdvance;
    const double place = slot.inkCentre / slot.width;
    if (cells > kMarkAndTwoSpaces || (place >= kMiddleFrom && place <= kMiddleTo))
      return SpacesBeside{true, true};
    return SpacesBeside{!inkAtTheLeft, inkAtTheLeft};
  }
  const long spaces = std::clamp(std::lround(slot.width / latinPitch) - 1, 0L, 2L);
  if (spaces == 2) return SpacesBeside{true, true};
  if (spaces == 0) return SpacesBeside{};
  return SpacesBeside{!inkAtTheLeft, inkAtTheLeft};
}

}  // namespace tarnwick::ocr
