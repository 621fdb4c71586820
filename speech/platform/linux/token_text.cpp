/*
 * Loads a tokenizer.json into two tables indexed by token id, one of output bytes and one of
 * spellings, and answers lookups from them. The decoder's type selects one of two decodings for
 * the whole vocabulary; added tokens are read afterwards and replace vocabulary entries with the
 * same id. Tokens are joined as raw bytes and filtered as UTF-8 only then, because one character
 * may be spread over several tokens. Types are checked before values are read, since the JSON
 * library throws on a mismatch.
 */
#include "platform/linux/token_text.h"

#include <array>
#include <nlohmann/json.hpp>
#include <unordered_map>

namespace tarnwick::speech::platform {

namespace {

using nlohmann::json;

// A model's vocabulary never comes near this; a larger id is a damaged file.
constexpr int64_t kMostTokens = 1 << 20;

// GPT-2's byte-level alphabet: the printable bytes stand for themselves, the
// others for the code points from 256 up, in byte order.
std::unordered_map<char32_t, uint8_t> byteLevelAlphabet() {
  std::unordered_map<char32_t, uint8_t> alphabet;
  char32_t next = 256;
  for (int byte = 0; byte < 256; ++byte) {
    const bool printable = (byte >= '!' && byte <= '~') || (byte >= 0xA1 && byte <= 0xAC) ||
                           (byte >= 0xAE && byte <= 0xFF);
    // `next` advances only for bytes that are not printable, so the order of the loop fixes the
    // mapping. Byte 0 becomes U+0100, and the space, the 33rd such byte, becomes U+0120, "Ġ".
    alphabet[printable ? static_cast<char32_t>(byte) : next++] = static_cast<uint8_t>(byte);
  }
  return alphabet;
}

// The code points of UTF-8 text; nullopt where it is not UTF-8.
std::optional<std::u32string> codePointsOf(std::string_view text) {
  std::u32string points;
  for (size_t at = 0; at < text.size();) {
    const auto lead = static_cast<uint8_t>(text[at]);
    const int length = static_cast<int>(utf8SequenceLength(lead));
    if (length == 0 || at + length > text.size()) return std::nullopt;
    // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
    // E4 BD A0 starts as 4, becomes 0x13D and ends as 0x4F60.
    char32_t point = length == 1 ? lead : lead & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
      const auto next = static_cast<uint8_t>(text[at + i]);
      // A continuation byte has the top bits 10, so shifted down by six it must equal 2.
      if ((next >> 6) != 2) return std::nullopt;
      point = (point << 6) | (next & 0x3F);
    }
    points.push_back(point);
    at += length;
  }
  return points;
}

// A byte-level piece's bytes; nullopt where a character is outside the alphabet.
std::optional<std::string> byteLevelBytes(std::string_view piece,
                                          const std::unordered_map<char32_t, uint8_t>& alphabet) {
  // The piece is UTF-8 in the file, but each of its code points stands for one byte: "Ġworld"
  // gives the six bytes of " world".
  const std::optional<std::u32string> points = codePointsOf(piece);
  if (!points) return std::nullopt;
  std::string bytes;
  for (char32_t point : *points) {
    const auto found = alphabet.find(point);
    if (found == alphabet.end()) return std::nullopt;
    bytes.push_back(static_cast<char>(found->second));
  }
  return bytes;
}

// The value of a hex digit in either case, or -1 for another character, which makes
// wordStartBytes() treat the piece as ordinary text.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A word-start piece's bytes: "▁" is a space, "<0xAB>" the byte AB.
std::string wordStartBytes(std::string_view piece) {
  // Only this exact six-character shape is a raw byte; something like "<0xZZ>" falls through and
  // keeps its spelling.
  if (piece.size() == 6 && piece.substr(0, 3) == "<0x" && piece[5] == '>') {
    const int high = hexDigit(piece[3]);
    const int low = hexDigit(piece[4]);
    if (high >= 0 && low >= 0) return std::string(1, static_cast<char>(high * 16 + low));
  }
  static constexpr std::string_view kWordStart = "\xE2\x96\x81";  // ▁
  std::string bytes;
  for (size_t at = 0; at < piece.size();) {
    // Near the end substr() returns fewer than three bytes, which simply fails to match. "▁Go"
    // becomes " Go".
    if (piece.substr(at, kWordStart.size()) == kWordStart) {
      bytes.push_back(' ');
      at += kWordStart.size();
    } else {
      bytes.push_back(piece[at++]);
    }
  }
  return bytes;
}

// `tokenizer` must be an object, as value() throws on other types. A missing or odd decoder counts
// as not byte-level, so the vocabulary is then read as word-start pieces.
bool isByteLevel(const json& tokenizer) {
  const json& decoder = tokenizer.value("decoder", json::object());
  if (!decoder.is_object()) return false;
  // A member of another type than the default's would throw.
  const json& type = decoder.value("type", json());
  return type.is_string() && type.get<std::string>() == "ByteLevel";
}

}  // namespace

size_t utf8SequenceLength(unsigned char lead) {
  // The shifts leave just the marker bits: 110 is 6, 1110 is 14 and 11110 is 30.
  if (lead < 0x80) return 1;
  if ((lead >> 5) == 6) return 2;
  if ((lead >> 4) == 14) return 3;
  if ((lead >> 3) == 30) return 4;
  return 0;
}

std::string validUtf8(std::string_view bytes) {
  std::string text;
  for (size_t at = 0; at < bytes.size();) {
    const size_t length = utf8SequenceLength(static_cast<uint8_t>(bytes[at]));
    if (length == 0) {
      ++at;
      continue;
    }
    // The last sequence is cut off, so the text ends before it.
    if (at + length > bytes.size()) break;
    if (codePointsOf(bytes.substr(at, length))) {
      text.append(bytes.substr(at, length));
      at += length;
    } else {
      // Steps over the lead byte alone, since the bytes after it may start a character of their
      // own: in E4 41 BD A0 the 41 survives as "A".
      ++at;
    }
  }
  return text;
}

std::optional<TokenText> TokenText::fromTokenizerJson(std::string_view text, std::string* why) {
  const auto fail = [why](const std::string& reason) -> std::optional<TokenText> {
    if (why) *why = reason;
    return std::nullopt;
  };
  // With exceptions turned off, a parse failure yields a discarded value, which is not an object.
  // Valid JSON of another kind, such as a list, gets the same refusal.
  const json tokenizer = json::parse(text, nullptr, false);
  if (!tokenizer.is_object()) return fail("it is not JSON");
  const json& model = tokenizer.value("model", json::object());
  const json& vocabulary = model.is_object() ? model.value("vocab", json()) : json();
  if (!vocabulary.is_object() || vocabulary.empty()) return fail("it has no vocabulary");

  TokenText result;
  const bool byteLevel = isByteLevel(tokenizer);
  const auto alphabet = byteLevel ? byteLevelAlphabet() : std::unordered_map<char32_t, uint8_t>{};
  // Grows both tables together so that an id is in range for both. Ids come in no set order, and
  // those the file leaves out keep empty strings.
  const auto place = [&result](int64_t id) {
    if (static_cast<size_t>(id) >= result.bytes_.size()) {
      result.bytes_.resize(id + 1);
      result.pieces_.resize(id + 1);
    }
  };
  for (const auto& [piece, value] : vocabulary.items()) {
    if (!value.is_number_integer()) return fail("a token's id is not a number");
    const int64_t id = value.get<int64_t>();
    // Checked before place(), which would otherwise allocate a table as large as the id asks for.
    if (id < 0 || id >= kMostTokens) return fail("a token's id is out of range");
    place(id);
    result.pieces_[id] = piece;
    if (byteLevel) {
      std::optional<std::string> bytes = byteLevelBytes(piece, alphabet);
      if (!bytes) return fail("a byte-level token is spelled outside its alphabet");
      result.bytes_[id] = std::move(*bytes);
    } else {
      result.bytes_[id] = wordStartBytes(piece);
    }
  }
  // Read after the vocabulary, because a token such as "<s>" may be in both, and its entry here
  // must win.
  const json& added = tokenizer.value("added_tokens", json::array());
  if (!added.is_array()) return fail("its added tokens are no list");
  for (const json& token : added) {
    if (!token.is_object() || !token.value("id", json()).is_number_integer() ||
        !token.value("content", json()).is_string()) {
      return fail("an added token has no id or content");
    }
    const int64_t id = token["id"].get<int64_t>();
    if (id < 0 || id >= kMostTokens) return fail("a token's id is out of range");
    place(id);
    const std::string content = token["content"].get<std::string>();
    result.pieces_[id] = content;
    // A token without the mark counts as special and so gets no text.
    const json& special = token.value("special", json(true));
    if (!special.is_boolean()) return fail("an added token's special mark is not true or false");
    if (special.get<bool>()) {
      result.bytes_[id].clear();
    } else {
      // Content of an ordinary added token is taken literally, not through the byte-level alphabet
      // or the word-start rules.
      result.bytes_[id] = content;
    }
  }
  return result;
}

std::string TokenText::textOf(const std::vector<int64_t>& tokens) const {
  std::string bytes;
  for (int64_t token : tokens) {
    // Ids outside the table are skipped; the check for negatives comes first because the cast
    // would turn them into huge indexes.
    if (token >= 0 && static_cast<size_t>(token) < bytes_.size()) bytes += bytes_[token];
  }
  // Filtering happens after joining: tokens holding E4 BD and A0 form one character together, but
  // each alone would be dropped.
  std::string text = validUtf8(bytes);
  if (!text.empty() && text.front() == ' ') text.erase(0, 1);
  return text;
}

// A linear scan over the spellings, special tokens included; where two ids share a spelling, the
// lowest is returned.
std::optional<int64_t> TokenText::idOf(std::string_view piece) const {
  for (size_t id = 0; id < pieces_.size(); ++id) {
    if (pieces_[id] == piece) return static_cast<int64_t>(id);
  }
  return std::nullopt;
}

}  // namespace tarnwick::speech::platform
