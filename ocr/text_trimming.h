// Trimming of recognized lines.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick::ocr {

// True for the white-space-and-newline set: Unicode general category Z
// (space, line and paragraph separators), U+0009 to U+000D and U+0085.
bool isWhitespaceOrNewline(char32_t codePoint);

// `text` without leading and trailing white space and line breaks; inner
// characters are kept as they are. Invalid UTF-8 is never trimmed away.
std::string trimWhitespaceAndNewlines(std::string_view text);

}  // namespace tarnwick::ocr
