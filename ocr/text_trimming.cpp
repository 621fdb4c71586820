#include "text_trimming.h"

#include <algorithm>
#include <array>

#include "utf8.h"

namespace tarnwick::ocr {

bool isWhitespaceOrNewline(char32_t codePoint) {
  // Category Z of the Unicode Character Database: every Zs, plus U+2028 (Zl)
  // and U+2029 (Zp). The set has been stable for many Unicode versions.
  static constexpr std::array<char32_t, 19> kSeparators = {
      0x0020, 0x00A0, 0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006,
      0x2007, 0x2008, 0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  if ((codePoint >= 0x0009 && codePoint <= 0x000D) || codePoint == 0x0085) return true;
  return std::find(kSeparators.begin(), kSeparators.end(), codePoint) != kSeparators.end();
}

std::string trimWhitespaceAndNewlines(std::string_view text) {
  std::size_t begin = 0;
  while (auto decoded = decodeUtf8At(text, begin)) {
    if (!isWhitespaceOrNewline(decoded->value)) break;
    begin += decoded->length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    auto decoded = decodeUtf8Before(text, end);
    if (!decoded || !isWhitespaceOrNewline(decoded->value)) break;
    end -= decoded->length;
  }
  return std::string(text.substr(begin, end - begin));
}

}  // namespace tarnwick::ocr
