#include "platform/linux/text_runs.h"

#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>

namespace tarnwick::ocr {
namespace {

// A gap wider than this many line heights separates two runs. Word spaces
// are about a third of a line height, the gap after a full-width comma
// about two thirds, between two full-width marks (？（) up to 1.25; the
// narrowest gaps between a form's label and its field, or between table
// cells, are about two line heights.
constexpr double kWideGapInLineHeights = 1.4;

// A space in Chinese text is about 0.3 em of blank between the inks, glyphs
// set solid leave 0.05 to 0.15 em, a few up to a quarter. So between a
// Chinese character and a Latin one a blank of a fifth of the ink height is
// a space; between two Chinese characters, where spaces are rare, only one
// of nearly half.
constexpr double kSpaceBesideLatinInInkHeights = 0.18;
constexpr double kSpaceBetweenHanInInkHeights = 0.45;
// Between two Latin letters a word space is about a quarter of an em, the
// blank between the letters of a word rarely above a tenth; an ink height
// (ascender to descender) is about an em.
constexpr double kSpaceBetweenLatinInInkHeights = 0.35;

// A pixel is ink when one of its channels differs from the background's by
// more than this share of the region's strongest difference, and by at least
// kFaintestInk: anti-aliased edges count as half ink, noise in a flat area
// not at all.
constexpr double kInkShareOfContrast = 0.4;
constexpr int kFaintestInk = 40;

std::vector<UChar32> codePoints(const std::string& text) {
  std::vector<UChar32> points;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (c >= 0) points.push_back(c);
  }
  return points;
}

// Characters set without spaces between them: Han, kana, and the full-width
// punctuation and forms used with them.
bool isSetSolid(UChar32 c) {
  UErrorCode status = U_ZERO_ERROR;
  const UScriptCode script = uscript_getScript(c, &status);
  if (script == USCRIPT_HAN || script == USCRIPT_HIRAGANA || script == USCRIPT_KATAKANA) {
    return true;
  }
  return (c >= 0x3000 && c <= 0x303f) || (c >= 0xff00 && c <= 0xffef);
}

int centreOf(const PixelBox& box) { return (box.left + box.right) / 2; }

// The widest run of columns without ink from `from` up to `to`.
int widestBlank(const std::vector<bool>& inkColumns, int from, int to) {
  int widest = 0, current = 0;
  for (int x = std::max(0, from); x < std::min<int>(to, static_cast<int>(inkColumns.size())); ++x) {
    current = inkColumns[x] ? 0 : current + 1;
    widest = std::max(widest, current);
  }
  return widest;
}

// How far a glyph's anti-aliased edge may reach into its neighbour cell on
// a grid of cells.
double cellEdgeSlack(const InkProfile& ink) { return std::max(1.0, 0.15 * ink.cellPitch); }

// Whether columns `from` up to `to` of a run hold a space: on a grid of
// cells an empty cell, whatever the script and however wide the blank a
// narrow character leaves in its own cell; otherwise a blank at least
// `space` columns wide.
bool imageHasSpaceBetween(const InkProfile& ink, int from, int to, double space) {
  return ink.cellPitch > 0 ? holdsEmptyCells(ink, from, to, 1)
                           : widestBlank(ink.inkColumns, from, to) >= space;
}

// The full-width form of ASCII punctuation that Chinese text uses, or 0.
UChar32 fullWidthPunctuation(UChar32 c) {
  switch (c) {
    case ',':
      return 0xff0c;
    case ':':
      return 0xff1a;
    case ';':
      return 0xff1b;
    case '!':
      return 0xff01;
    case '?':
      return 0xff1f;
    case '(':
      return 0xff08;
    case ')':
      return 0xff09;
    default:
      return 0;
  }
}

bool isHan(UChar32 c) {
  UErrorCode status = U_ZERO_ERROR;
  return uscript_getScript(c, &status) == USCRIPT_HAN;
}

void appendUtf8(std::string& text, UChar32 c) {
  char bytes[U8_MAX_LENGTH];
  int32_t length = 0;
  UBool error = false;
  U8_APPEND(bytes, length, U8_MAX_LENGTH, c, error);
  if (!error) text.append(bytes, static_cast<std::size_t>(length));
}

// The ASCII form of a full-width mark that has one, or 0.
UChar32 asciiPunctuation(UChar32 c) {
  for (const UChar32 ascii : {',', ':', ';', '!', '?', '(', ')'}) {
    if (fullWidthPunctuation(ascii) == c) return ascii;
  }
  return 0;
}

// The engine's models read Chinese punctuation as its ASCII look-alike;
// next to a Han character it is the full-width mark. With `endsOnly`, only
// a mark at either end of the text is changed (those inside were set from
// the image).
// The text with each closing square bracket that closes a corner bracket
// as the corner bracket (啟用「滑鼠按鍵] → 啟用「滑鼠按鍵」: the recognizer
// reads a thin 」 at a line's end as ]), and the other way round.
std::vector<UChar32> withCornerBracketsPaired(std::vector<UChar32> points) {
  std::vector<UChar32> open;
  for (UChar32& c : points) {
    if (c == 0x300c || c == '[') {
      open.push_back(c);
    } else if ((c == 0x300d || c == ']') && !open.empty()) {
      c = open.back() == 0x300c ? 0x300d : ']';
      open.pop_back();
    }
  }
  return points;
}

std::string withChinesePunctuation(const std::vector<UChar32>& points, bool endsOnly = false) {
  std::string text;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const UChar32 wide = fullWidthPunctuation(points[i]);
    const bool besideHan =
        (i > 0 && isHan(points[i - 1])) || (i + 1 < points.size() && isHan(points[i + 1]));
    const bool atAnEnd = i == 0 || i + 1 == points.size();
    appendUtf8(text, wide != 0 && besideHan && (atAnEnd || !endsOnly) ? wide : points[i]);
  }
  return text;
}

// A full-width mark stands in a cell of one em, most of it blank (a comma
// or a colon at the left or in the middle of the cell, a bracket at the
// side of what it encloses); an ASCII mark is a fifth of an em wide, with a
// space of a quarter beside it at most. Between its neighbours, the blanks
// on either side of a full-width mark come to three quarters of an ink
// height or more, those of an ASCII one (with its space) to just over half
// at most.
constexpr double kFullWidthBlanksInInkHeights = 0.65;

bool isFullWidthPunctuation(UChar32 c);

bool besideChinese(const std::vector<UChar32>& points) {
  return !points.empty() && (isHan(points.front()) || isFullWidthPunctuation(points.front()) ||
                             isHan(points.back()) || isFullWidthPunctuation(points.back()));
}

// The characters with each mark that has an ASCII and a full-width form,
// and stands between two characters beside Chinese text, in the form its
// blanks show.
std::vector<PlacedCharacter> withMarksAsDrawn(const std::vector<PlacedCharacter>& characters,
                                              const InkProfile& ink) {
  std::vector<PlacedCharacter> drawn = characters;
  const auto centre = [](const PlacedCharacter& c) { return (c.left + c.right) / 2; };
  for (std::size_t i = 1; i + 1 < drawn.size(); ++i) {
    const std::vector<UChar32> points = codePoints(drawn[i].text);
    if (points.size() != 1) continue;
    const UChar32 ascii =
        fullWidthPunctuation(points[0]) != 0 ? points[0] : asciiPunctuation(points[0]);
    if (ascii == 0) continue;
    if (!besideChinese(codePoints(drawn[i - 1].text)) &&
        !besideChinese(codePoints(drawn[i + 1].text)))
      continue;
    const int blanks = widestBlank(ink.inkColumns, centre(drawn[i - 1]), centre(drawn[i])) +
                       widestBlank(ink.inkColumns, centre(drawn[i]), centre(drawn[i + 1]));
    bool fullWidth = blanks >= kFullWidthBlanksInInkHeights * ink.inkHeight;
    // On a terminal's grid a full-width mark takes two cells, and one drawn
    // at the left of its em leaves the second blank: an ASCII mark with its
    // space. Chinese text sets no space after its own marks, so an empty
    // cell between the mark and a neighbour that is not Chinese is a space,
    // and the mark beside it ASCII (a label's colon before its number).
    if (fullWidth && ink.cellPitch > 0) {
      const auto spaceTowards = [&](std::size_t neighbour) {
        const int from = std::min(centre(drawn[i]), centre(drawn[neighbour]));
        const int to = std::max(centre(drawn[i]), centre(drawn[neighbour]));
        return !besideChinese(codePoints(drawn[neighbour].text)) &&
               holdsEmptyCells(ink, from, to, 1);
      };
      fullWidth = !spaceTowards(i - 1) && !spaceTowards(i + 1);
    }
    drawn[i].text.clear();
    appendUtf8(drawn[i].text, fullWidth ? fullWidthPunctuation(ascii) : ascii);
  }
  return drawn;
}

// Marks that take no space on the side facing their text: full-width
// punctuation carries its own blank, and brackets and quotes hug what they
// enclose.
bool opensTowardsTheRight(UChar32 c) {
  return c == '(' || c == '[' || c == '{' || c == 0x201c || c == 0x2018;
}
bool closesTowardsTheLeft(UChar32 c) {
  return c == ')' || c == ']' || c == '}' || c == 0x201d || c == 0x2019;
}
bool isFullWidthPunctuation(UChar32 c) {
  return (c >= 0x3000 && c <= 0x303f) || (c >= 0xff00 && c <= 0xffef && !u_isalnum(c));
}

// Whether a space goes between the last character before a word boundary
// and the first after it. Between Latin characters `latinHasSpace` decides.
// Beside a Chinese character, the engine's own
// word boundaries mean nothing: a space goes there only where the image has
// one (`imageHasSpace`), and never beside full-width punctuation or curly
// quotes, or inside brackets and quotes.
// With `marksAsDrawn`, the marks already have the form the image shows;
// otherwise an ASCII mark beside Chinese text stands for a full-width one.
// `onGrid`: the text stands on a terminal's cells, whose empty cells are
// its spaces.
template <typename LatinHasSpace, typename ImageHasSpace>
bool spaceBetween(const std::vector<UChar32>& before, const std::vector<UChar32>& after,
                  LatinHasSpace latinHasSpace, ImageHasSpace imageHasSpace,
                  bool marksAsDrawn = false, bool onGrid = false) {
  const UChar32 left = before.back(), right = after.front();
  const auto besideHan = [](const std::vector<UChar32>& points, std::size_t neighbour) {
    return neighbour < points.size() && isHan(points[neighbour]);
  };
  const bool leftIsChinesePunctuation =
      isFullWidthPunctuation(left) || (!marksAsDrawn && fullWidthPunctuation(left) != 0 &&
                                       before.size() > 1 && isHan(before[before.size() - 2]));
  const bool rightIsChinesePunctuation =
      isFullWidthPunctuation(right) ||
      (!marksAsDrawn && fullWidthPunctuation(right) != 0 && besideHan(after, 1));
  const bool solid = isSetSolid(left) || isSetSolid(right) || leftIsChinesePunctuation ||
                     rightIsChinesePunctuation;
  if (!solid)
    return !(opensTowardsTheRight(left) && closesTowardsTheLeft(right)) && latinHasSpace();
  if (leftIsChinesePunctuation || rightIsChinesePunctuation) return false;
  if (opensTowardsTheRight(left) || closesTowardsTheLeft(right)) return false;
  // Curly quotes are Chinese text's own: set solid outside too, though a
  // Chinese face draws them at the inner side of a cell of one em, a blank
  // as wide as a space outside. (A terminal's cells show its spaces.)
  const auto curly = [](UChar32 c) { return c >= 0x2018 && c <= 0x201d; };
  if (!onGrid && ((isHan(left) && curly(right)) || (curly(left) && isHan(right)))) return false;
  return imageHasSpace();
}

bool isWhiteSpace(UChar32 c) { return u_isUWhiteSpace(c) != 0; }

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
  for (int y = region.top + 1; y + 1 < region.bottom; ++y) {
    count(region.left, y);
    count(region.right - 1, y);
  }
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
  if (clipped.width() <= 0 || clipped.height() <= 0) return {};
  return clipped;
}

InkMask inkWithin(const RgbImage& image, const PixelBox& wanted) {
  InkMask mask;
  mask.region = clippedTo(wanted, image.width, image.height);
  const PixelBox& region = mask.region;
  mask.ink.assign(static_cast<std::size_t>(region.width()) * region.height(), false);
  if (mask.ink.empty()) return mask;
  const Rgb background = edgeBackground(image, region);
  int strongest = 0;
  for (int y = region.top; y < region.bottom; ++y) {
    for (int x = region.left; x < region.right; ++x) {
      strongest = std::max(strongest, differenceFrom(background, image.at(x, y)));
    }
  }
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

PixelBox lineInkBox(const InkMask& mask, const PixelBox& core) {
  const PixelBox& region = mask.region;
  const int left = std::max(region.left, core.left), right = std::min(region.right, core.right);
  int top = std::max(region.top, core.top), bottom = std::min(region.bottom, core.bottom);
  if (left >= right || top >= bottom) return core;
  // A blank row of this height inside the line's ink (between an i and its
  // dot, say) does not end the line; line spacing is wider.
  constexpr int kLargestGapInLine = 1;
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

bool looksLatin(const InkMask& mask, const PixelBox& wanted) {
  // Of Latin lines on interface screenshots, nineteen in twenty have more
  // than 0.57 of their ink in these rows, median 0.71; of Han lines, 99 in
  // 100 less than 0.62, median 0.52.
  constexpr double kMiddleFrom = 0.3, kMiddleTo = 0.75, kLatinShare = 0.63;
  const PixelBox box = clippedTo(wanted, mask.region.right, mask.region.bottom);
  if (box.height() < 3 || box.left < mask.region.left || box.top < mask.region.top) return false;
  std::vector<int> rows(box.height(), 0);
  for (int y = box.top; y < box.bottom; ++y) {
    for (int x = box.left; x < box.right; ++x) rows[y - box.top] += mask.at(x, y);
  }
  const auto from = static_cast<int>(box.height() * kMiddleFrom);
  const auto to = static_cast<int>(std::ceil(box.height() * kMiddleTo));
  long middle = 0, all = 0;
  for (int y = 0; y < box.height(); ++y) {
    all += rows[y];
    if (y >= from && y < to) middle += rows[y];
  }
  return all > 0 && middle > kLatinShare * all;
}

std::vector<std::pair<int, int>> runsAtWideGaps(const InkProfile& ink) {
  std::vector<std::pair<int, int>> runs;
  const double wideGap = kWideGapInLineHeights * ink.inkHeight;
  const int width = static_cast<int>(ink.inkColumns.size());
  int blankFrom = -1;
  for (int x = 0; x < width; ++x) {
    if (!ink.inkColumns[x]) {
      if (blankFrom < 0) blankFrom = x;
      continue;
    }
    const bool wide = blankFrom >= 0 && (ink.cellPitch > 0 ? holdsEmptyCells(ink, blankFrom, x, 3)
                                                           : x - blankFrom > wideGap);
    if (runs.empty() || wide) {
      runs.push_back({x, x + 1});
    } else {
      runs.back().second = x + 1;
    }
    blankFrom = -1;
  }
  return runs;
}

std::vector<Column> columnStarts(const std::vector<PixelBox>& runs) {
  constexpr int kSameColumn = 3;  // pixels between the left edges of a column's cells
  constexpr std::size_t kRowsOfAColumn = 3;
  std::vector<std::size_t> byLeft(runs.size());
  for (std::size_t i = 0; i < runs.size(); ++i) byLeft[i] = i;
  std::sort(byLeft.begin(), byLeft.end(),
            [&](std::size_t a, std::size_t b) { return runs[a].left < runs[b].left; });
  const auto sameRow = [](const PixelBox& a, const PixelBox& b) {
    const int overlap = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
    return 2 * overlap > std::min(a.height(), b.height());
  };
  // A cell stands apart when nothing comes before it on its row, or the
  // nearest run before it ends a wide gap before it.
  constexpr double kApartInHeights = 1.0;
  constexpr std::size_t kCellsApart = 2;
  const auto standsApart = [&](std::size_t i) {
    const PixelBox& cell = runs[i];
    int gap = -1;
    for (const PixelBox& other : runs) {
      if (&other == &cell || other.right > cell.left || !sameRow(other, cell)) continue;
      gap = gap < 0 ? cell.left - other.right : std::min(gap, cell.left - other.right);
    }
    return gap < 0 || gap >= kApartInHeights * cell.height();
  };
  std::vector<Column> columns;
  for (std::size_t from = 0; from < byLeft.size();) {
    std::size_t to = from + 1;
    while (to < byLeft.size() && runs[byLeft[to]].left - runs[byLeft[to - 1]].left <= 1 &&
           runs[byLeft[to]].left - runs[byLeft[from]].left <= kSameColumn)
      ++to;
    std::vector<PixelBox> rows;
    for (std::size_t k = from; k < to; ++k) {
      const PixelBox& box = runs[byLeft[k]];
      if (std::none_of(rows.begin(), rows.end(),
                       [&](const PixelBox& r) { return sameRow(r, box); }))
        rows.push_back(box);
    }
    // Where a column's cells stand apart from the cells before them: a
    // terminal's text lines up on its grid everywhere, one cell apart.
    std::size_t apart = 0;
    for (std::size_t k = from; k < to; ++k) apart += standsApart(byLeft[k]);
    if (rows.size() >= kRowsOfAColumn && apart >= kCellsApart) {
      Column column{runs[byLeft[from]].left, {}};
      for (std::size_t k = from; k < to; ++k) column.cells.push_back(runs[byLeft[k]]);
      columns.push_back(std::move(column));
    }
    from = to;
  }
  return columns;
}

std::vector<std::pair<int, int>> cutAtColumns(const InkProfile& ink, int left,
                                              std::pair<int, int> run, const PixelBox& rows,
                                              const std::vector<Column>& columns) {
  // A cell gap is a word space at least; a neighbouring row of the list
  // within three of its rows.
  const int gapAtLeast = std::max(3, static_cast<int>(0.25 * ink.inkHeight + 0.5));
  // A cell is a few characters at least (an icon before a text is no cell),
  // the last one a short word at least (Off, No).
  const int cellAtLeast = 2 * std::max(2, ink.inkHeight);
  const int lastCellAtLeast = std::max(4, ink.inkHeight);
  const int reach = 3 * std::max(1, rows.height());
  // The column has a cell in a row near this one, and this row stands on
  // the pitch of the column's rows (a heading above a list does not).
  const auto nearby = [&](const Column& column) {
    std::vector<int> tops;
    for (const PixelBox& cell : column.cells) {
      if (cell.top != rows.top) tops.push_back(cell.top);
    }
    std::sort(tops.begin(), tops.end());
    const auto nearest = std::min_element(tops.begin(), tops.end(), [&](int a, int b) {
      return std::abs(a - rows.top) < std::abs(b - rows.top);
    });
    if (nearest == tops.end() || std::abs(*nearest - rows.top) > reach + rows.height())
      return false;
    // The list's row pitch: the least step between its cells' rows.
    int pitch = 0;
    for (std::size_t k = 1; k < tops.size(); ++k) {
      const int step = tops[k] - tops[k - 1];
      if (2 * step > rows.height() && (pitch == 0 || step < pitch)) pitch = step;
    }
    if (pitch <= 0) return true;
    const int off = std::abs(rows.top - *nearest) % pitch;
    return std::min(off, pitch - off) <= std::max(2, pitch / 6);
  };
  // A terminal's columns stand three cells apart at least: its runs are cut
  // there already, and a single cell apart is a word space.
  if (ink.cellPitch > 0) return {run};
  std::vector<std::pair<int, int>> pieces;
  int from = run.first;
  for (const Column& column : columns) {
    const int at = column.left - left;
    if (at - from < cellAtLeast || run.second - at < lastCellAtLeast || !nearby(column)) continue;
    // The cell's first ink, within a pixel or two of the column's start.
    int first = -1;
    for (int x = std::max(from, at - 2); x <= std::min(run.second - 1, at + 2); ++x) {
      if (ink.inkColumns[x]) {
        first = x;
        break;
      }
    }
    if (first < 0) continue;
    int blank = 0;
    while (first - blank - 1 >= from && !ink.inkColumns[first - blank - 1]) ++blank;
    if (blank < gapAtLeast) continue;
    pieces.push_back({from, first - blank});
    from = first;
  }
  pieces.push_back({from, run.second});
  return pieces;
}

std::vector<CtcCharacter> greedyCtc(std::span<const float> probabilities, int steps, int classes) {
  std::vector<CtcCharacter> characters;
  int previous = 0;
  for (int t = 0; t < steps; ++t) {
    const float* row = probabilities.data() + static_cast<std::size_t>(t) * classes;
    const int best = static_cast<int>(std::max_element(row, row + classes) - row);
    if (best != 0 && best == previous) {
      characters.back().lastStep = t;
    } else if (best != 0) {
      characters.push_back({best, t, t, row[best]});
    }
    previous = best;
  }
  return characters;
}

std::vector<std::pair<int, float>> alternativesOf(std::span<const float> probabilities, int classes,
                                                  const CtcCharacter& character,
                                                  std::size_t count) {
  std::vector<std::pair<int, float>> best;  // likeliest first, at most count
  const auto consider = [&](int c, float p) {
    if (c == 0 || c == character.classIndex) return;
    const auto same =
        std::find_if(best.begin(), best.end(), [c](const auto& a) { return a.first == c; });
    if (same != best.end()) {
      if (same->second >= p) return;
      best.erase(same);
    } else if (best.size() == count && best.back().second >= p) {
      return;
    }
    if (best.size() == count) best.pop_back();
    best.insert(std::find_if(best.begin(), best.end(), [p](const auto& a) { return a.second < p; }),
                {c, p});
  };
  for (int t = character.firstStep; t <= character.lastStep; ++t) {
    const float* row = probabilities.data() + static_cast<std::size_t>(t) * classes;
    for (int c = 0; c < classes; ++c) {
      if (count > 0 && (best.size() < count || row[c] > best.back().second)) consider(c, row[c]);
    }
  }
  return best;
}

namespace {

// A mark that English sets after a word without a space: a comma, a stop,
// a colon, a closing bracket.
bool trailsAWord(UChar32 c) {
  return c == ',' || c == '.' || c == ';' || c == ':' || c == '!' || c == '?' ||
         closesTowardsTheLeft(c);
}

}  // namespace

std::string spacedText(const std::vector<PlacedCharacter>& read, const InkProfile& ink) {
  const std::vector<PlacedCharacter> characters = withMarksAsDrawn(read, ink);
  std::string text;
  const PlacedCharacter* previous = nullptr;
  std::vector<UChar32> before;
  for (std::size_t at = 0; at < characters.size(); ++at) {
    const PlacedCharacter& character = characters[at];
    const std::vector<UChar32> points = codePoints(character.text);
    if (points.empty() || std::all_of(points.begin(), points.end(), isWhiteSpace)) continue;
    if (previous != nullptr) {
      const bool han = isSetSolid(before.back()) || isSetSolid(points.front());
      const bool bothHan = isHan(before.back()) && isHan(points.front());
      const double space = (bothHan ? kSpaceBetweenHanInInkHeights
                            : han   ? kSpaceBesideLatinInInkHeights
                                    : kSpaceBetweenLatinInInkHeights) *
                           ink.inkHeight;
      const int from = (previous->left + previous->right) / 2;
      const int to = (character.left + character.right) / 2;
      const bool onGrid = ink.cellPitch > 0;
      const auto imageHasSpace = [&] { return imageHasSpaceBetween(ink, from, to, space); };
      const auto latinHasSpace = [&] {
        return onGrid ? imageHasSpace() : character.spaceBefore || imageHasSpace();
      };
      // Between Latin characters no space goes before a mark that trails a
      // word, however wide the blank: a narrow mark in its monospace cell
      // leaves one as wide as a space. A path's ./ or ../ after a space (a
      // command's argument) keeps it.
      const bool pathStart = character.text == "." && at + 1 < characters.size() &&
                             (characters[at + 1].text == "/" || characters[at + 1].text == ".");
      const bool trailing = !onGrid && !han && trailsAWord(points.front()) && !pathStart;
      if (!trailing && spaceBetween(before, points, latinHasSpace, imageHasSpace, true, onGrid)) {
        text += ' ';
        before.push_back(' ');
      }
    }
    text += character.text;
    before.insert(before.end(), points.begin(), points.end());
    previous = &character;
  }
  return withChinesePunctuation(withCornerBracketsPaired(codePoints(text)), true);
}

WithoutSpaces withoutSpaces(const std::vector<std::string>& characters) {
  WithoutSpaces unspaced;
  for (std::size_t i = 0; i < characters.size(); ++i) {
    if (characters[i] == " ") continue;
    unspaced.characters.push_back(characters[i]);
    unspaced.placeOf.push_back(i);
  }
  return unspaced;
}

std::vector<CharacterEdit> alignment(const std::vector<std::string>& from,
                                     const std::vector<std::string>& to) {
  const std::size_t n = from.size(), m = to.size();
  std::vector<std::vector<int>> cost(n + 1, std::vector<int>(m + 1));
  for (std::size_t i = 0; i <= n; ++i) cost[i][0] = static_cast<int>(i);
  for (std::size_t j = 0; j <= m; ++j) cost[0][j] = static_cast<int>(j);
  for (std::size_t i = 1; i <= n; ++i) {
    for (std::size_t j = 1; j <= m; ++j) {
      cost[i][j] = std::min({cost[i - 1][j] + 1, cost[i][j - 1] + 1,
                             cost[i - 1][j - 1] + (from[i - 1] != to[j - 1])});
    }
  }
  std::vector<CharacterEdit> edits;
  std::size_t i = n, j = m;
  while (i > 0 || j > 0) {
    const int here = cost[i][j];
    const int at = static_cast<int>(i) - 1, atTo = static_cast<int>(j) - 1;
    if (i > 0 && j > 0 && here == cost[i - 1][j - 1] + (from[i - 1] != to[j - 1])) {
      edits.push_back(
          {from[i - 1] == to[j - 1] ? CharacterEdit::same : CharacterEdit::substitute, at, atTo});
      --i, --j;
    } else if (i > 0 && here == cost[i - 1][j] + 1) {
      edits.push_back({CharacterEdit::remove, at, atTo});
      --i;
    } else {
      edits.push_back({CharacterEdit::insert, at, atTo});
      --j;
    }
  }
  std::reverse(edits.begin(), edits.end());
  return edits;
}

namespace {

// The class of characters that look like `c` in interface fonts, or 0:
// 1 for O, o and 0, 2 for I, l, 1 and |.
int lookAlikeClass(const std::string& c) {
  if (c == "O" || c == "o" || c == "0") return 1;
  if (c == "I" || c == "l" || c == "1" || c == "|") return 2;
  return 0;
}

}  // namespace

bool hasWordOfBothKinds(const std::string& text) {
  std::string word;
  for (const char c : text + " ") {
    if (c != ' ') {
      word += c;
      continue;
    }
    const auto has = [&](int (*is)(int)) {
      return std::any_of(word.begin(), word.end(),
                         [is](char d) { return is(static_cast<unsigned char>(d)) != 0; });
    };
    const bool lookAlike = std::any_of(
        word.begin(), word.end(), [](char c) { return lookAlikeClass(std::string(1, c)) != 0; });
    if (has(std::isdigit) && has(std::isalpha) && lookAlike) return true;
    word.clear();
  }
  return false;
}

std::string withLookAlikesFrom(const std::string& text,
                               const std::vector<PlacedCharacter>& recognized) {
  std::vector<std::string> all = utf8Characters(text), theirs;
  const WithoutSpaces unspaced = withoutSpaces(all);
  const std::vector<std::string>& mine = unspaced.characters;
  const std::vector<std::size_t>& placeOf = unspaced.placeOf;
  for (const PlacedCharacter& character : recognized) {
    if (!character.text.empty() && character.text != " ") theirs.push_back(character.text);
  }
  // The word of each compared character: its first and last index in mine.
  std::vector<std::pair<std::size_t, std::size_t>> wordOf(mine.size());
  for (std::size_t k = 0, first = 0; k < mine.size(); ++k) {
    if (k > 0 && placeOf[k] != placeOf[k - 1] + 1) first = k;
    wordOf[k].first = first;
  }
  for (std::size_t k = mine.size(), last = 0; k-- > 0;) {
    if (k + 1 == mine.size() || placeOf[k + 1] != placeOf[k] + 1) last = k;
    wordOf[k].second = last;
  }
  const auto isDigit = [](const std::string& c) {
    return std::isdigit(static_cast<unsigned char>(c[0])) != 0;
  };
  const auto isLetter = [](const std::string& c) {
    return std::isalpha(static_cast<unsigned char>(c[0])) != 0;
  };
  // Whether another character of k's word is a digit (or a letter).
  const auto wordHasOther = [&](std::size_t k, auto is) {
    for (std::size_t o = wordOf[k].first; o <= wordOf[k].second; ++o) {
      if (o != k && is(mine[o])) return true;
    }
    return false;
  };
  for (const CharacterEdit& edit : alignment(mine, theirs)) {
    if (edit.kind != CharacterEdit::substitute) continue;
    // Only a digit against a letter (neither reader tells O from o by its
    // shape alone, nor I from l in most interface fonts), and only where the
    // word has another of the recognizer's kind: a digit in a word with
    // digits (prcl0 → prc10), a letter in a word with letters (0K → OK),
    // not IO → 10.
    const std::string &a = mine[edit.from], &b = theirs[edit.to];
    const int kind = lookAlikeClass(a);
    if (kind == 0 || kind != lookAlikeClass(b) || isDigit(a) == isDigit(b)) continue;
    const auto k = static_cast<std::size_t>(edit.from);
    if (isDigit(b) ? wordHasOther(k, isDigit) : wordHasOther(k, isLetter)) all[placeOf[k]] = b;
  }
  std::string result;
  for (const std::string& character : all) result += character;
  return result;
}

namespace {

// A word's characters made to agree: see withWordsOfOneKind. Punctuation
// inside the word (10,000, 2026/12/18) is neither letter nor digit.
void makeOfOneKind(std::string& word) {
  // A slashed or dotted zero (monospace faces draw one) read as a Greek
  // theta or a Scandinavian o, in a word of Latin letters and digits.
  const std::vector<std::string> characters = utf8Characters(word);
  const auto isZeroLookAlike = [](const std::string& c) {
    return c == "θ" || c == "Θ" || c == "ø" || c == "Ø";
  };
  const bool latinOtherwise =
      std::all_of(characters.begin(), characters.end(),
                  [&](const std::string& c) { return isZeroLookAlike(c) || c.size() == 1; }) &&
      std::any_of(characters.begin(), characters.end(), [](const std::string& c) {
        return c.size() == 1 && std::isalnum(static_cast<unsigned char>(c[0])) != 0;
      });
  if (latinOtherwise) {
    std::string zeros;
    for (const std::string& c : characters) zeros += isZeroLookAlike(c) ? "0" : c;
    word = zeros;
  }
  bool digit = false, otherLetter = false, otherScript = false;
  for (const char c : word) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x80) otherScript = true;
    if (std::isdigit(u)) digit = true;
    if (std::isalpha(u) && lookAlikeClass(std::string(1, c)) == 0) otherLetter = true;
  }
  if (otherScript) return;
  if (digit && !otherLetter) {
    for (char& c : word) {
      if (const int kind = lookAlikeClass(std::string(1, c))) c = kind == 1 ? '0' : '1';
    }
  }
}

}  // namespace

void settleLookAlikes(std::vector<PlacedCharacter>& characters) {
  const auto isAlnum = [](const std::string& c) {
    return c.size() == 1 && std::isalnum(static_cast<unsigned char>(c[0])) != 0;
  };
  for (std::size_t i = 0; i + 1 < characters.size(); ++i) {
    PlacedCharacter& c = characters[i];
    if (c.text != "0" && c.text != "1") continue;
    const bool startsWord = i == 0 || c.spaceBefore || !isAlnum(characters[i - 1].text);
    const std::string& next = characters[i + 1].text;
    if (!startsWord || next.size() != 1 || !std::isalpha(static_cast<unsigned char>(next[0])))
      continue;
    for (const auto& [other, probability] : c.alternatives) {
      if (probability >= kSeenAsAlternative && lookAlikeClass(other) == lookAlikeClass(c.text) &&
          std::isalpha(static_cast<unsigned char>(other[0]))) {
        c.text = other;
        break;
      }
    }
  }
}

std::string withWordsOfOneKind(const std::string& text) {
  std::string result, word;
  const auto flush = [&] {
    makeOfOneKind(word);
    result += word;
    word.clear();
  };
  for (const char c : text) {
    if (c == ' ') {
      flush();
      result += c;
    } else {
      word += c;
    }
  }
  flush();
  return result;
}

bool isLatinText(const std::string& text) {
  const std::vector<UChar32> points = codePoints(text);
  return std::all_of(points.begin(), points.end(), [](UChar32 c) {
    UErrorCode status = U_ZERO_ERROR;
    const UScriptCode script = uscript_getScript(c, &status);
    return U_SUCCESS(status) &&
           (script == USCRIPT_LATIN || script == USCRIPT_COMMON || script == USCRIPT_INHERITED) &&
           !isSetSolid(c);
  });
}

std::vector<std::size_t> cellStarts(const std::vector<PlacedCharacter>& characters,
                                    const InkProfile& ink) {
  // A space between two Chinese characters is rare, and narrower than
  // this; beside a Latin one a space is about a third of an ink height, a
  // terminal's one cell two thirds.
  constexpr double kCellGapBetweenHan = 0.9;
  constexpr double kCellGapBesideHan = 0.9;
  // A single character before a blank this wide at the start of a run is an
  // icon (a square read as 口) before its text.
  constexpr double kIconGap = 0.6;
  // A cell gap is also far wider than the run's widest blank between Latin
  // characters: in a terminal every space is a whole cell, as wide as the
  // blank a Chinese character leaves beside a Latin one.
  constexpr double kCellGapOfWordSpace = 1.5;
  // On a grid of cells the runs are cut at wide blanks already, and any
  // narrower blank is a run of spaces.
  if (ink.cellPitch > 0) return {};
  const auto blankBetween = [&](std::size_t i) {
    return widestBlank(ink.inkColumns, (characters[i - 1].left + characters[i - 1].right) / 2,
                       (characters[i].left + characters[i].right) / 2);
  };
  std::vector<int> wordSpaces;
  for (std::size_t i = 1; i < characters.size(); ++i) {
    const std::vector<UChar32> left = codePoints(characters[i - 1].text);
    const std::vector<UChar32> right = codePoints(characters[i].text);
    if (left.empty() || right.empty() || isSetSolid(left.back()) || isSetSolid(right.front()))
      continue;
    const int blank = blankBetween(i);
    if (blank >= kSpaceBesideLatinInInkHeights * ink.inkHeight) wordSpaces.push_back(blank);
  }
  const double wordSpace =
      wordSpaces.empty() ? 0 : *std::max_element(wordSpaces.begin(), wordSpaces.end());
  std::vector<std::size_t> starts;
  for (std::size_t i = 1; i < characters.size(); ++i) {
    const std::vector<UChar32> left = codePoints(characters[i - 1].text);
    const std::vector<UChar32> right = codePoints(characters[i].text);
    if (left.empty() || right.empty()) continue;
    const bool leftHan = isHan(left.back()), rightHan = isHan(right.front());
    if (!leftHan && !rightHan) continue;
    // Punctuation beside Chinese text is mostly full-width, whatever the
    // recognizer read, and carries a blank of its own up to two thirds of an
    // ink height (brackets and quotes on their outer side): no cell starts
    // or ends at one, nor at a degree sign (Taiwan's centred 。 read).
    const auto mark = [](UChar32 c) { return u_ispunct(c) || c == 0xb0; };
    if (mark(left.back()) || mark(right.front())) continue;
    const double gap =
        i == 1 ? kIconGap * ink.inkHeight
               : std::max(
                     (leftHan && rightHan ? kCellGapBetweenHan : kCellGapBesideHan) * ink.inkHeight,
                     kCellGapOfWordSpace * wordSpace);
    if (blankBetween(i) >= gap) starts.push_back(i);
  }
  return starts;
}

std::vector<std::string> utf8Characters(const std::string& text) {
  std::vector<std::string> characters;
  for (const UChar32 c : codePoints(text)) {
    characters.emplace_back();
    appendUtf8(characters.back(), c);
  }
  return characters;
}

PixelBox unionOf(const PixelBox& a, const PixelBox& b) {
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
          std::max(a.bottom, b.bottom)};
}

std::string joinedText(const std::vector<ReadWord>& words, const InkProfile& ink) {
  std::string text;
  const ReadWord* previous = nullptr;
  for (const ReadWord& word : words) {
    const std::vector<UChar32> points = codePoints(word.text);
    if (points.empty()) continue;
    if (previous != nullptr) {
      const std::vector<UChar32> before = codePoints(previous->text);
      const double space = (isHan(before.back()) && isHan(points.front()))
                               ? kSpaceBetweenHanInInkHeights * ink.inkHeight
                               : kSpaceBesideLatinInInkHeights * ink.inkHeight;
      const int from = centreOf(previous->box), to = centreOf(word.box);
      // On a grid of cells the engine's word splits are checked against
      // the cells: it splits a word at the wide blank a narrow character
      // leaves in its cell.
      const bool onGrid = ink.cellPitch > 0;
      const auto imageHasSpace = [&] { return imageHasSpaceBetween(ink, from, to, space); };
      const auto latinHasSpace = [&] { return !onGrid || imageHasSpace(); };
      if (spaceBetween(before, points, latinHasSpace, imageHasSpace, false, onGrid)) text += ' ';
    }
    text += word.text;
    previous = &word;
  }
  return withChinesePunctuation(codePoints(text));
}

bool containsHan(const std::string& text) {
  const std::vector<UChar32> points = codePoints(text);
  return std::any_of(points.begin(), points.end(), isHan);
}

bool isPlainNoise(const std::string& text, const PixelBox& box, float confidence) {
  // Below this the engine's reading is garbage more often than not.
  constexpr float kHopeless = 0.25f;
  // A character is at most about one and a half line heights wide; a line
  // is at most about two characters of its own high.
  constexpr int kWidestCharacterInHeights = 3;
  constexpr int kHighestLineInCharacterWidths = 5;
  // Lower than this is a rule or a border, not text.
  constexpr int kShortestText = 6;
  std::vector<UChar32> points = codePoints(text);
  const std::size_t withSpaces = points.size();
  std::erase_if(points, isWhiteSpace);
  if (points.empty() || box.height() < kShortestText) return true;
  // A window's buttons or a menu's dots: round shapes set apart by blanks
  // (a password's dots are set solid).
  const auto round = [](UChar32 c) {
    return c == 0x25cf /* ● */ || c == 0x25cb /* ○ */ || c == 0x2022 /* • */ ||
           c == 0x2b24 /* ⬤ */ || c == 0x25c9 /* ◉ */;
  };
  if (points.size() >= 2 && withSpaces > points.size() &&
      std::all_of(points.begin(), points.end(), round))
    return true;
  // A check box, ticked or not, or a square icon, read on its own.
  constexpr UChar32 kIconReadings[] = {0x53e3 /* 口 */, 0x221a /* √ */, 0x2713, 0x2714,
                                       0x25a1,          0x25a0,         0x2610, 0x2611};
  if (points.size() == 1 && std::find(std::begin(kIconReadings), std::end(kIconReadings),
                                      points[0]) != std::end(kIconReadings)) {
    return true;
  }
  if (confidence < kHopeless) return true;
  // Characters far wider than the line is high, or a box far higher than
  // its characters are wide, hold no line of text.
  const auto characters = static_cast<int>(points.size());
  if (box.width() > kWidestCharacterInHeights * box.height() * characters) return true;
  return characters >= 3 && box.height() * characters > kHighestLineInCharacterWidths * box.width();
}

}  // namespace tarnwick::ocr
