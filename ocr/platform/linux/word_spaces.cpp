#include "platform/linux/word_spaces.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>
#include <string_view>

#include "platform/linux/mark_widths.h"
#include "platform/linux/text_characters.h"

namespace tarnwick::ocr {

int widestBlank(const std::vector<bool>& inkColumns, int from, int to) {
  int widest = 0, current = 0;
  for (int x = std::max(0, from); x < std::min<int>(to, static_cast<int>(inkColumns.size())); ++x) {
    current = inkColumns[x] ? 0 : current + 1;
    widest = std::max(widest, current);
  }
  return widest;
}

int blankBetween(const PlacedCharacter& a, const PlacedCharacter& b, const InkProfile& ink) {
  return widestBlank(ink.inkColumns, (a.left + a.right) / 2, (b.left + b.right) / 2);
}

namespace {

// Between two Latin letters a word space is about a quarter of an em, the
// blank between the letters of a word rarely above a tenth; an ink height
// (ascender to descender) is about an em.
constexpr double kSpaceBetweenLatinInInkHeights = 0.35;

int centreOf(const PixelBox& box) { return (box.left + box.right) / 2; }

// Whether columns `from` up to `to` of a run hold a space: on a grid of
// cells an empty cell, whatever the script and however wide the blank a
// narrow character leaves in its own cell; otherwise a blank at least
// `space` columns wide.
bool imageHasSpaceBetween(const InkProfile& ink, int from, int to, double space) {
  return ink.cellPitch > 0 ? holdsEmptyCells(ink, from, to, 1)
                           : widestBlank(ink.inkColumns, from, to) >= space;
}

bool anyHan(const std::vector<PlacedCharacter>& characters) {
  return std::any_of(characters.begin(), characters.end(),
                     [](const PlacedCharacter& c) { return containsHan(c.text); });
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

// The ASCII form of a full-width mark that has one, or 0.
UChar32 asciiPunctuation(UChar32 c) {
  for (const UChar32 ascii : {',', ':', ';', '!', '?', '(', ')'}) {
    if (fullWidthPunctuation(ascii) == c) return ascii;
  }
  return 0;
}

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

// Whether the closing bracket at `at` closes an ASCII opening one.
bool closesAnAsciiBracket(const std::vector<UChar32>& points, std::size_t at) {
  int depth = 0;
  for (std::size_t i = at; i-- > 0;) {
    if (points[i] == ')' || points[i] == 0xff09) ++depth;
    if (points[i] == '(' || points[i] == 0xff08) {
      if (depth == 0) return points[i] == '(';
      --depth;
    }
  }
  return false;
}

// The engine's models read Chinese punctuation as its ASCII look-alike;
// next to a Han character it is the full-width mark. With `endsOnly`, only
// a mark at either end of the text is changed (those inside were set from
// the image), and a closing bracket there keeps the form of the one it
// closes (如果鍵盤上有的話) after an ASCII one).
std::string withChinesePunctuation(const std::vector<UChar32>& points, bool endsOnly = false) {
  std::string text;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const UChar32 wide = fullWidthPunctuation(points[i]);
    const bool closing = points[i] == ')' || points[i] == 0xff09;
    if (endsOnly && closing && i + 1 == points.size() && closesAnAsciiBracket(points, i)) {
      text += ')';
      continue;
    }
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

// The full-width form a mark's slot is judged by: those with an ASCII
// twin, and the full stop and the dash, whose full-width forms the
// recognizer reads for an ASCII one with its spaces (1．请, 上 - 已).
UChar32 fullWidthFormOf(UChar32 c) {
  if (fullWidthPunctuation(c) != 0) return fullWidthPunctuation(c);
  if (asciiPunctuation(c) != 0) return c;
  if (c == '.' || c == 0xff0e) return 0xff0e;
  if (c == '-' || c == 0xff0d) return 0xff0d;
  return 0;
}

// The characters with their marks in the form the image shows, and the
// spaces beside the marks that their slots decide (by index of the
// character after the space; none where the blanks decide).
struct MarksAsDrawn {
  std::vector<PlacedCharacter> characters;
  std::vector<std::optional<bool>> spaceBefore;
  double hanAdvance = 0;  // of the line (hanAdvanceOf), 0 where unknown
  double latinPitch = 0;  // of its monospace Latin face (latinPitchOf), or 0
};

// The characters with each mark that has an ASCII and a full-width form,
// and stands between two characters beside Chinese text, in the form its
// blanks show.
MarksAsDrawn withMarksAsDrawn(const std::vector<PlacedCharacter>& characters,
                              const InkProfile& ink) {
  MarksAsDrawn result{characters, std::vector<std::optional<bool>>(characters.size())};
  std::vector<PlacedCharacter>& drawn = result.characters;
  // In a line without a Chinese character a Latin face drew every mark: the
  // recognizer, trained on Chinese text, reads some as full-width (Mon，3).
  if (!anyHan(drawn)) {
    for (PlacedCharacter& character : drawn) {
      const std::vector<UChar32> points = codePoints(character.text);
      if (points.size() != 1 || asciiPunctuation(points[0]) == 0) continue;
      character.text.clear();
      appendUtf8(character.text, asciiPunctuation(points[0]));
    }
    return result;
  }
  const auto centre = [](const PlacedCharacter& c) { return (c.left + c.right) / 2; };
  const bool onGrid = ink.cellPitch > 0;
  const double hanAdvance = onGrid ? 0 : hanAdvanceOf(drawn, ink);
  const double latinPitch = onGrid ? 0 : latinPitchOf(drawn, ink);
  result.hanAdvance = hanAdvance;
  result.latinPitch = latinPitch;
  const auto write = [&](std::size_t i, UChar32 mark) {
    drawn[i].text.clear();
    appendUtf8(drawn[i].text, mark);
  };
  // An ASCII mark told by its slot, with the spaces the slot shows.
  const auto writeAscii = [&](std::size_t i, UChar32 ascii, const MarkSlot& slot) {
    write(i, ascii);
    if (const auto spaces = spacesBesideOf(slot, hanAdvance, latinPitch)) {
      result.spaceBefore[i] = spaces->before;
      result.spaceBefore[i + 1] = spaces->after;
    }
  };
  for (std::size_t i = 1; i + 1 < drawn.size(); ++i) {
    const std::vector<UChar32> points = codePoints(drawn[i].text);
    if (points.size() != 1) continue;
    const UChar32 wideForm = fullWidthFormOf(points[0]);
    if (wideForm == 0) continue;
    const UChar32 ascii = wideForm == 0xff0e   ? '.'
                          : wideForm == 0xff0d ? '-'
                                               : asciiPunctuation(wideForm);
    const bool readWide = points[0] == wideForm;
    const bool amongChinese = besideChinese(codePoints(drawn[i - 1].text)) ||
                              besideChinese(codePoints(drawn[i + 1].text));
    // Where the mark's ink stands between its neighbours' cells tells its
    // width, and in a monospace face the spaces beside it too.
    const auto slot = markSlotOf(drawn, i, ink, hanAdvance, latinPitch);
    const DrawnWidth width =
        slot ? drawnWidthOf(static_cast<char32_t>(wideForm), *slot, hanAdvance, latinPitch)
             : DrawnWidth::either;
    if (width == DrawnWidth::fullWidth) {
      write(i, wideForm);
      continue;
    }
    if (width == DrawnWidth::ascii) {
      writeAscii(i, ascii, *slot);
      continue;
    }
    // Where the ink could be either, its blanks decide, as they do where
    // the slot cannot be measured; but Chinese text sets its full stop as
    // 。 and its dashes as ——, so a full-width stop or dash is the ASCII
    // one (1. 请) wherever its ink could be that.
    if (wideForm == 0xff0e || wideForm == 0xff0d) {
      if (slot && readWide) writeAscii(i, ascii, *slot);
      continue;
    }
    const int blanks =
        blankBetween(drawn[i - 1], drawn[i], ink) + blankBetween(drawn[i], drawn[i + 1], ink);
    bool fullWidth = blanks >= kFullWidthBlanksInInkHeights * ink.inkHeight;
    // Between two characters that are not Chinese (malloc: %s) a mark read
    // full-width is the ASCII one where its blanks say so; one read ASCII
    // stays, since a monospace cell and its space leave blanks as wide as
    // a full-width mark's.
    if (!amongChinese) {
      if (readWide && !fullWidth) write(i, ascii);
      continue;
    }
    // On a terminal's grid a full-width mark takes two cells, and one drawn
    // at the left of its em leaves the second blank: an ASCII mark with its
    // space. Chinese text sets no space after its own marks, so an empty
    // cell between the mark and a neighbour that is not Chinese is a space,
    // and the mark beside it ASCII (a label's colon before its number).
    if (fullWidth && onGrid) {
      const auto spaceTowards = [&](std::size_t neighbour) {
        const int from = std::min(centre(drawn[i]), centre(drawn[neighbour]));
        const int to = std::max(centre(drawn[i]), centre(drawn[neighbour]));
        return !besideChinese(codePoints(drawn[neighbour].text)) &&
               holdsEmptyCells(ink, from, to, 1);
      };
      fullWidth = !spaceTowards(i - 1) && !spaceTowards(i + 1);
    }
    write(i, fullWidth ? fullWidthPunctuation(ascii) : ascii);
  }
  return result;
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

}  // namespace

namespace {

// A mark that English sets after a word without a space: a comma, a stop,
// a colon, a closing bracket.
bool trailsAWord(UChar32 c) {
  return c == ',' || c == '.' || c == ';' || c == ':' || c == '!' || c == '?' ||
         closesTowardsTheLeft(c);
}

// Whether the pair of characters `left`, `right` is one whose blank tells a
// word space from the gap between two letters of a word: letters and digits,
// or a comma, semicolon or closing bracket before one. Other marks carry
// blanks of their own (a full stop's, a quote's side bearing).
bool spacingPair(const std::string& left, const std::string& right) {
  const std::vector<UChar32> a = codePoints(left), b = codePoints(right);
  if (a.size() != 1 || b.size() != 1 || isSetSolid(a[0]) || isSetSolid(b[0])) return false;
  const bool leftFits = u_isalnum(a[0]) || a[0] == ',' || a[0] == ';' || a[0] == ')';
  return leftFits && u_isalnum(b[0]);
}

// Whether a blank between `left` and `right` may be a word space the
// recognizer dropped: between a spacing pair, after the mark that ends a
// sentence before its next one's capital, or before an opening bracket.
bool mayBeSpaced(const std::string& left, const std::string& right) {
  if (spacingPair(left, right)) return true;
  const std::vector<UChar32> a = codePoints(left), b = codePoints(right);
  if (a.size() != 1 || b.size() != 1) return false;
  const bool endsSentence = a[0] == '.' || a[0] == '!' || a[0] == '?' || a[0] == ':';
  return (endsSentence && u_isupper(b[0])) || (u_isalpha(a[0]) && b[0] == '(');
}

int quantileOf(std::vector<int> values, double share) {
  const auto at = values.begin() + static_cast<std::ptrdiff_t>(share * (values.size() - 1));
  std::nth_element(values.begin(), at, values.end());
  return *at;
}

// Whether the pair is one of a Latin stretch of a Chinese line whose blank
// may be a word space: letters, digits, and the ASCII marks commands and
// options bring (git commit -m "…", RSA (…)), never two marks.
bool mayBeSpacedInChineseLine(const std::string& left, const std::string& right) {
  const std::vector<UChar32> a = codePoints(left), b = codePoints(right);
  if (a.size() != 1 || b.size() != 1 || isSetSolid(a[0]) || isSetSolid(b[0])) return false;
  const auto among = [](UChar32 c, std::u32string_view marks) {
    return marks.find(static_cast<char32_t>(c)) != std::u32string_view::npos;
  };
  const bool leftMark = !u_isalnum(a[0]), rightMark = !u_isalnum(b[0]);
  if (leftMark && rightMark) return false;
  return (!leftMark || among(a[0], U")]>\"',;:!?\u2019\u201d")) &&
         (!rightMark || among(b[0], U"([<-\"'\u2018\u201c"));
}

}  // namespace

int latinSpaceOfChineseLine(const std::vector<PlacedCharacter>& characters, const InkProfile& ink) {
  // Latin words in a Chinese line are few: their letter gaps, when there
  // are enough to tell, else the ink height (the Chinese characters') tells
  // the font's size, whose space is about a fifth of it; a Chinese face's
  // Latin letters stand up to that far apart too (I D, V IM), so the blank
  // must be wider than a fifth.
  constexpr std::size_t kLetterGapsNeeded = 4;
  constexpr int kAboveTheLetterGaps = 2;
  constexpr double kSpaceInInkHeights = 0.22;
  constexpr double kSpaceWithoutLetterGaps = 0.25;
  if (ink.cellPitch > 0 || !anyHan(characters)) return 0;
  std::vector<int> letterGaps;
  for (std::size_t i = 1; i < characters.size(); ++i) {
    if (!characters[i].spaceBefore && spacingPair(characters[i - 1].text, characters[i].text))
      letterGaps.push_back(blankBetween(characters[i - 1], characters[i], ink));
  }
  const int least = static_cast<int>(std::ceil(kSpaceInInkHeights * ink.inkHeight));
  if (letterGaps.size() < kLetterGapsNeeded)
    return static_cast<int>(std::ceil(kSpaceWithoutLetterGaps * ink.inkHeight));
  return std::max(least, quantileOf(letterGaps, 0.9) + kAboveTheLetterGaps);
}

bool hasSpaceInChineseLine(const std::vector<PlacedCharacter>& characters, std::size_t at,
                           int latinSpace, const InkProfile& ink) {
  if (latinSpace <= 0 || at == 0 ||
      !mayBeSpacedInChineseLine(characters[at - 1].text, characters[at].text))
    return false;
  // A straight quote opens when those before it on the line are even in
  // number, and a space goes only before one that opens (and after one that
  // closes); a mark that ends the line opens nothing. A monospace face sets
  // a quote in the middle of its cell, a blank as wide as a space beside it.
  const auto quotesBefore = [&](std::size_t end) {
    return std::count_if(characters.begin(), characters.begin() + static_cast<std::ptrdiff_t>(end),
                         [](const PlacedCharacter& c) { return c.text == "\"" || c.text == "'"; });
  };
  const std::string& right = characters[at].text;
  const std::string& left = characters[at - 1].text;
  const bool rightMark = right.size() == 1 && !std::isalnum(static_cast<unsigned char>(right[0]));
  if (rightMark && at + 1 == characters.size()) return false;
  if ((right == "\"" || right == "'") && quotesBefore(at) % 2 == 1) return false;
  if ((left == "\"" || left == "'") && quotesBefore(at - 1) % 2 == 0) return false;
  // A capital after a letter is most often a word of capitals or a name
  // set solid (HOME, GIMP, iPod), whose stems leave the widest letter gaps:
  // a space before it is a blank of nearly a third of an ink height.
  constexpr double kSpaceBeforeACapital = 0.3;
  const std::vector<UChar32> a = codePoints(left), b = codePoints(right);
  const bool beforeACapital = u_isalpha(a[0]) && u_isupper(b[0]);
  const int needed =
      beforeACapital
          ? std::max(latinSpace, static_cast<int>(std::ceil(kSpaceBeforeACapital * ink.inkHeight)))
          : latinSpace;
  return blankBetween(characters[at - 1], characters[at], ink) >= needed;
}

LineSpacing spacingOfLine(const std::vector<PlacedCharacter>& characters, const InkProfile& ink) {
  // Enough of both to tell the line's letter spacing from its word spaces.
  constexpr std::size_t kWordSpacesNeeded = 3;
  constexpr std::size_t kLetterGapsNeeded = 8;
  // A space is set well apart from the line's letter gaps: wider than nearly
  // all of them, and most of the way from their usual width to its spaces'.
  constexpr double kLetterGapsBelow = 0.9;
  constexpr double kWayToTheWordSpace = 0.6;
  constexpr double kLeastInInkHeights = 0.15;
  if (ink.cellPitch > 0) return {};
  std::vector<int> letterGaps, wordSpaces;
  for (std::size_t i = 1; i < characters.size(); ++i) {
    if (!spacingPair(characters[i - 1].text, characters[i].text)) continue;
    (characters[i].spaceBefore ? wordSpaces : letterGaps)
        .push_back(blankBetween(characters[i - 1], characters[i], ink));
  }
  if (wordSpaces.size() < kWordSpacesNeeded || letterGaps.size() < kLetterGapsNeeded) return {};
  const int usualGap = quantileOf(letterGaps, 0.5);
  const int widestGap = quantileOf(letterGaps, kLetterGapsBelow);
  const int space = quantileOf(wordSpaces, 0.5);
  const double between = usualGap + kWayToTheWordSpace * (space - usualGap);
  const int threshold = static_cast<int>(
      std::ceil(std::max({between, widestGap + 1.0, kLeastInInkHeights * ink.inkHeight})));
  // Spaces no wider than the letter gaps tell nothing.
  if (threshold > space) return {};
  return {threshold, usualGap};
}

bool hasSpaceBefore(const std::vector<PlacedCharacter>& characters, std::size_t at,
                    const LineSpacing& line, const InkProfile& ink) {
  // The letter gaps of the two words the blank would part, this many of
  // each at most.
  constexpr std::size_t kGapsOfAWord = 4;
  if (line.space <= 0 || at == 0 || !mayBeSpaced(characters[at - 1].text, characters[at].text))
    return false;
  std::vector<int> gaps;
  // Takes the gap before character i; false where a word ends there.
  const auto take = [&](std::size_t i) {
    const int blank = blankBetween(characters[i - 1], characters[i], ink);
    if (characters[i].spaceBefore || blank >= line.space) return false;
    if (spacingPair(characters[i - 1].text, characters[i].text)) gaps.push_back(blank);
    return true;
  };
  for (std::size_t i = at - 1; i >= 1 && gaps.size() < kGapsOfAWord && take(i); --i) {
  }
  const std::size_t before = gaps.size();
  for (std::size_t i = at + 1;
       i < characters.size() && gaps.size() < before + kGapsOfAWord && take(i); ++i) {
  }
  // A monospace word inside the line sets its letters wider apart (a narrow
  // letter keeps its cell): its spaces are that much wider too.
  const int local = gaps.empty() ? line.letterGap : quantileOf(gaps, 0.5);
  const int needed = line.space + std::max(0, local - line.letterGap);
  return blankBetween(characters[at - 1], characters[at], ink) >= needed;
}

std::string spacedText(const std::vector<PlacedCharacter>& read, const InkProfile& ink) {
  const MarksAsDrawn marks = withMarksAsDrawn(read, ink);
  const std::vector<PlacedCharacter>& characters = marks.characters;
  const LineSpacing lineSpacing = spacingOfLine(characters, ink);
  const int latinSpace = latinSpaceOfChineseLine(characters, ink);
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
      // Beside a digit a Han character's space is told from the digit's
      // cell, not its blank: faces give the 1 a wide bearing.
      const auto imageHasSpace = [&] {
        if (const auto digit = spacedBesideADigit(characters, at, ink, marks.hanAdvance))
          return *digit;
        return imageHasSpaceBetween(ink, from, to, space);
      };
      // The recognizer drops some spaces of long lines of text set
      // narrowly (a serif face at 16 px): a blank as wide as the line's own
      // spaces is one too. A monospace face's spaces are empty cells.
      const auto latinHasSpace = [&] {
        if (onGrid) return imageHasSpace();
        if (const auto cells = spacedOnLatinCells(characters, at, ink, marks.latinPitch))
          return *cells;
        return character.spaceBefore || imageHasSpace() ||
               hasSpaceBefore(characters, at, lineSpacing, ink) ||
               hasSpaceInChineseLine(characters, at, latinSpace, ink);
      };
      // Between Latin characters no space goes before a mark that trails a
      // word, however wide the blank: a narrow mark in its monospace cell
      // leaves one as wide as a space. A path's ./ or ../ after a space (a
      // command's argument) keeps it.
      const bool pathStart = character.text == "." && at + 1 < characters.size() &&
                             (characters[at + 1].text == "/" || characters[at + 1].text == ".");
      const bool trailing = !onGrid && !han && trailsAWord(points.front()) && !pathStart;
      // Beside a full-width mark only a blank beyond the mark's em is a
      // space.
      const auto besideWideMark = [&]() -> std::optional<bool> {
        if (onGrid || &characters[at - 1] != previous) return std::nullopt;
        return spacedBesideAFullWidthMark(characters, at, ink, marks.hanAdvance, marks.latinPitch);
      };
      const std::optional<bool> decided =
          marks.spaceBefore[at] ? marks.spaceBefore[at] : besideWideMark();
      const bool spaced = decided ? *decided
                                  : !trailing && spaceBetween(before, points, latinHasSpace,
                                                              imageHasSpace, true, onGrid);
      if (spaced) {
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

}  // namespace tarnwick::ocr
