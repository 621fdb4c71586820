/*
 * Builds the answer by appending to one string, with no JSON library. Strings are escaped byte by
 * byte and numbers are formatted independently of the locale. A confidence that cannot be written
 * abandons the whole array. Text is not checked for valid UTF-8 here, so that remains with the
 * caller.
 */
#include "ocr_json.h"

#include <array>
#include <charconv>
#include <cmath>

namespace tarnwick::ocr {
namespace {

constexpr std::string_view kHexDigits = "0123456789abcdef";

void appendEscapedControl(std::string& out, unsigned char byte) {
  switch (byte) {
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default:
      out += "\\u00";
      out += kHexDigits[byte >> 4];
      out += kHexDigits[byte & 0x0F];
  }
}

void appendInteger(std::string& out, std::int64_t value) { out += std::to_string(value); }

}  // namespace

void appendJsonString(std::string& out, std::string_view text) {
  out += '"';
  for (const char c : text) {
    // Where char is signed, UTF-8 bytes from 0x80 up are negative and would pass for control
    // characters without this cast.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\' || c == '/') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      appendEscapedControl(out, byte);
    } else {
      out += c;
    }
  }
  out += '"';
}

std::optional<std::string> jsonNumber(double value) {
  // Needed because to_chars would succeed and write inf or nan.
  if (!std::isfinite(value)) return std::nullopt;
  std::array<char, 32> buffer{};
  const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  if (error != std::errc{}) return std::nullopt;
  return std::string(buffer.data(), end);
}

std::optional<std::string> encodeHits(std::span<const OcrHit> hits) {
  std::string out = "[";
  for (const OcrHit& hit : hits) {
    const auto confidence = jsonNumber(hit.confidence);
    if (!confidence) return std::nullopt;
    // Anything beyond the opening bracket means a hit was already written.
    if (out.size() > 1) out += ',';
    out += "{\"text\":";
    appendJsonString(out, hit.text);
    out += ",\"x\":";
    appendInteger(out, hit.x);
    out += ",\"y\":";
    appendInteger(out, hit.y);
    out += ",\"w\":";
    appendInteger(out, hit.w);
    out += ",\"h\":";
    appendInteger(out, hit.h);
    out += ",\"confidence\":";
    out += *confidence;
    out += '}';
  }
  out += ']';
  return out;
}

}  // namespace tarnwick::ocr
