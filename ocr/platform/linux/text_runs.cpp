#include "platform/linux/text_runs.h"

#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

namespace tarnwick::ocr {
namespace {

// A gap wider than this many line heights separates two runs. Word spaces
// are about a third of a line height, the gap after a full-width comma
// about two thirds; the narrowest gaps between a form's label and its
// field, or between table cells, are about two line heights.
constexpr double kWideGapInLineHeights = 1.2;

// A space in Chinese text is about 0.3 em of blank between the inks, glyphs
// set solid leave 0.05 to 0.15 em, a few up to a quarter. So between a
// Chinese character and a Latin one a blank of a fifth of the ink height is
// a space; between two Chinese characters, where spaces are rare, only one
// of nearly half.
constexpr double kSpaceBesideLatinInInkHeights = 0.18;
constexpr double kSpaceBetweenHanInInkHeights = 0.45;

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

// The engine's models read Chinese punctuation as its ASCII look-alike;
// next to a Han character it is the full-width mark.
std::string withChinesePunctuation(const std::vector<UChar32>& points) {
  std::string text;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const UChar32 wide = fullWidthPunctuation(points[i]);
    const bool besideHan =
        (i > 0 && isHan(points[i - 1])) || (i + 1 < points.size() && isHan(points[i + 1]));
    appendUtf8(text, wide != 0 && besideHan ? wide : points[i]);
  }
  return text;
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
// and the first after it. Latin words are separated by one space, as the
// engine split them at spaces. Beside a Chinese character, the engine's own
// word boundaries mean nothing: a space goes there only where the image has
// one (`imageHasSpace`), and never beside full-width punctuation or inside
// brackets and quotes.
template <typename ImageHasSpace>
bool spaceBetween(const std::vector<UChar32>& before, const std::vector<UChar32>& after,
                  ImageHasSpace imageHasSpace) {
  const UChar32 left = before.back(), right = after.front();
  const auto besideHan = [](const std::vector<UChar32>& points, std::size_t neighbour) {
    return neighbour < points.size() && isHan(points[neighbour]);
  };
  // ASCII punctuation that stands for a full-width mark is read as one.
  const bool leftIsChinesePunctuation =
      isFullWidthPunctuation(left) ||
      (fullWidthPunctuation(left) != 0 && before.size() > 1 && isHan(before[before.size() - 2]));
  const bool rightIsChinesePunctuation =
      isFullWidthPunctuation(right) || (fullWidthPunctuation(right) != 0 && besideHan(after, 1));
  const bool solid = isSetSolid(left) || isSetSolid(right) || leftIsChinesePunctuation ||
                     rightIsChinesePunctuation;
  if (!solid) return true;
  if (leftIsChinesePunctuation || rightIsChinesePunctuation) return false;
  if (opensTowardsTheRight(left) || closesTowardsTheLeft(right)) return false;
  return imageHasSpace();
}

bool isWhiteSpace(UChar32 c) { return u_isUWhiteSpace(c) != 0; }

}  // namespace

PixelBox unionOf(const PixelBox& a, const PixelBox& b) {
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
          std::max(a.bottom, b.bottom)};
}

std::vector<PixelBox> splitAtWideGaps(const std::vector<PixelBox>& words, int lineHeight) {
  std::vector<PixelBox> runs;
  if (words.empty()) return runs;
  const double wideGap = kWideGapInLineHeights * lineHeight;
  runs.push_back(words.front());
  for (std::size_t i = 1; i < words.size(); ++i) {
    if (words[i].left - runs.back().right > wideGap) {
      runs.push_back(words[i]);
    } else {
      runs.back() = unionOf(runs.back(), words[i]);
    }
  }
  return runs;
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
      if (spaceBetween(before, points, [&] {
            return widestBlank(ink.inkColumns, centreOf(previous->box), centreOf(word.box)) >=
                   space;
          })) {
        text += ' ';
      }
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
  std::erase_if(points, isWhiteSpace);
  if (points.empty() || box.height() < kShortestText) return true;
  if (confidence < kHopeless) return true;
  // Characters far wider than the line is high, or a box far higher than
  // its characters are wide, hold no line of text.
  const auto characters = static_cast<int>(points.size());
  if (box.width() > kWidestCharacterInHeights * box.height() * characters) return true;
  return characters >= 3 && box.height() * characters > kHighestLineInCharacterWidths * box.width();
}

}  // namespace tarnwick::ocr
