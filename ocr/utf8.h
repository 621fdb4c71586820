// Small UTF-8 helpers for the texts the helper passes through: recognized
// lines and the path it echoes in a failure line.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::ocr {

struct DecodedCodePoint {
  char32_t value;
  std::size_t length;  // bytes taken from the input, at least 1
};

// Decodes the code point that starts at `offset`. Gives none for an invalid
// or truncated sequence, an overlong form, a surrogate or a value above
// U+10FFFF.
std::optional<DecodedCodePoint> decodeUtf8At(std::string_view text, std::size_t offset);

// Decodes the code point that ends just before `end`; none when the bytes
// there do not form one valid sequence.
std::optional<DecodedCodePoint> decodeUtf8Before(std::string_view text, std::size_t end);

bool isValidUtf8(std::string_view text);

// Replaces every invalid sequence with U+FFFD, so that text made from raw
// bytes (a path from the command line) can be shown as UTF-8.
std::string repairUtf8(std::string_view text);

}  // namespace tarnwick::ocr
