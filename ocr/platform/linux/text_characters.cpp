/*
 * Splits UTF-8 text into code points with ICU, sorts them by script, and aligns two character
 * sequences by edit distance. Text goes through codePoints first, so the script tests and
 * utf8Characters see the same decoding, without malformed bytes. The alignment works on lists of
 * one-character strings such as utf8Characters returns. The functions share no state.
 */
#include "platform/linux/text_characters.h"

#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

namespace tarnwick::ocr {

std::vector<UChar32> codePoints(const std::string& text) {
  std::vector<UChar32> points;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    // U8_NEXT moves i past an ill-formed sequence and gives a negative c; dropping it means
    // positions in the result need not match a count over the raw bytes.
    if (c >= 0) points.push_back(c);
  }
  return points;
}

bool isSetSolid(UChar32 c) {
  UErrorCode status = U_ZERO_ERROR;
  const UScriptCode script = uscript_getScript(c, &status);
  if (script == USCRIPT_HAN || script == USCRIPT_HIRAGANA || script == USCRIPT_KATAKANA) {
    return true;
  }
  // CJK punctuation and full-width forms mostly have the script Common, so the script test above
  // misses them: "。" (U+3002) counts only through this range.
  return (c >= 0x3000 && c <= 0x303f) || (c >= 0xff00 && c <= 0xffef);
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
  // A surrogate or a value above U+10FFFF sets error and leaves the text as it was.
  if (!error) text.append(bytes, static_cast<std::size_t>(length));
}

bool isWhiteSpace(UChar32 c) { return u_isUWhiteSpace(c) != 0; }

WithoutSpaces withoutSpaces(const std::vector<std::string>& characters) {
  WithoutSpaces unspaced;
  for (std::size_t i = 0; i < characters.size(); ++i) {
    if (characters[i] == " ") continue;
    unspaced.characters.push_back(characters[i]);
    // Keeps the index in the spaced list, so "a", " ", "b" gives places 0 and 2.
    unspaced.placeOf.push_back(i);
  }
  return unspaced;
}

// Fills a Levenshtein table, then walks it back from the far corner; time and memory grow with n
// times m. From "ab" to "b" the cost is 1: remove (0, -1), then same (1, 0).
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
    // On equal costs a pairing wins over a removal, and a removal over an insertion.
    if (i > 0 && j > 0 && here == cost[i - 1][j - 1] + (from[i - 1] != to[j - 1])) {
      edits.push_back(
          {from[i - 1] == to[j - 1] ? CharacterEdit::same : CharacterEdit::substitute, at, atTo});
      --i, --j;
    } else if (i > 0 && here == cost[i - 1][j] + 1) {
      edits.push_back({CharacterEdit::remove, at, atTo});
      --i;
    } else {
      // Here `at` is the character before the insertion, -1 at the start.
      edits.push_back({CharacterEdit::insert, at, atTo});
      --j;
    }
  }
  std::reverse(edits.begin(), edits.end());
  return edits;
}

// Digits, ASCII punctuation and combining marks pass as Common or Inherited; empty text passes
// too.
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

// One entry a code point, so a combining mark stands apart from its base letter.
std::vector<std::string> utf8Characters(const std::string& text) {
  std::vector<std::string> characters;
  for (const UChar32 c : codePoints(text)) {
    characters.emplace_back();
    appendUtf8(characters.back(), c);
  }
  return characters;
}

bool containsHan(const std::string& text) {
  const std::vector<UChar32> points = codePoints(text);
  return std::any_of(points.begin(), points.end(), isHan);
}

}  // namespace tarnwick::ocr
