/*
 * Decodes UTF-8 forwards from an offset or backwards from an end, and builds validation and repair
 * on the forward decoder. decodeUtf8At holds the rules for a valid sequence; the other functions
 * move by the length it returns, so they agree on where a sequence ends.
 */
#include "utf8.h"

namespace tarnwick::ocr {
namespace {

constexpr std::size_t kMaxSequenceLength = 4;

bool isContinuationByte(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Length of the sequence a lead byte announces, or 0 for a byte that cannot
// start one.
std::size_t sequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  // 0xC0 and 0xC1 could only start overlong two-byte forms. Refusing them here is why the later
  // overlong check looks at lengths 3 and 4 alone.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

std::optional<DecodedCodePoint> decodeUtf8At(std::string_view text, std::size_t offset) {
  if (offset >= text.size()) return std::nullopt;
  const auto lead = static_cast<unsigned char>(text[offset]);
  const std::size_t length = sequenceLength(lead);
  if (length == 0 || offset + length > text.size()) return std::nullopt;
  if (length == 1) return DecodedCodePoint{lead, 1};

  // The mask keeps the lead's payload bits: for length 3 it is 0x0F, so E4 B8 AD starts as 4 and
  // ends as 0x4E2D.
  char32_t value = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[offset + i]);
    if (!isContinuationByte(byte)) return std::nullopt;
    value = (value << 6) | (byte & 0x3F);
  }
  const bool overlong = (length == 3 && value < 0x800) || (length == 4 && value < 0x10000);
  const bool surrogate = value >= 0xD800 && value <= 0xDFFF;
  if (overlong || surrogate || value > 0x10FFFF) return std::nullopt;
  return DecodedCodePoint{value, length};
}

std::optional<DecodedCodePoint> decodeUtf8Before(std::string_view text, std::size_t end) {
  // Walk back over at most three continuation bytes to the lead byte.
  for (std::size_t length = 1; length <= kMaxSequenceLength && length <= end; ++length) {
    const std::size_t start = end - length;
    if (isContinuationByte(static_cast<unsigned char>(text[start]))) continue;
    auto decoded = decodeUtf8At(text, start);
    // The lengths must agree: in "a" followed by a stray 0x80 the walk reaches "a", which decodes
    // to one byte where two were covered, so the result is none.
    if (decoded && decoded->length == length) return decoded;
    return std::nullopt;
  }
  return std::nullopt;
}

bool isValidUtf8(std::string_view text) {
  for (std::size_t offset = 0; offset < text.size();) {
    auto decoded = decodeUtf8At(text, offset);
    if (!decoded) return false;
    offset += decoded->length;
  }
  return true;
}

std::string repairUtf8(std::string_view text) {
  static constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";
  std::string repaired;
  repaired.reserve(text.size());
  for (std::size_t offset = 0; offset < text.size();) {
    if (auto decoded = decodeUtf8At(text, offset)) {
      repaired.append(text.substr(offset, decoded->length));
      offset += decoded->length;
    } else {
      repaired.append(kReplacementCharacter);
      // Moving one byte, not a whole sequence, keeps a good character that follows a bad lead
      // byte.
      offset += 1;
    }
  }
  return repaired;
}

}  // namespace tarnwick::ocr
