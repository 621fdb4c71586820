#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::speech::platform {

// The text of a neural recognizer's output tokens, read from the model's
// tokenizer.json (the Hugging Face tokenizers format). Two spellings of the
// pieces are understood: byte-level pieces (each byte drawn as one printable
// character, as Whisper's tokenizer does) and word-start pieces ("▁" for a
// space, "<0xAB>" for a raw byte, as Moonshine's does). Special tokens have
// no text.
//
// Threads: immutable once made; any thread.
class TokenText {
 public:
  // Null, with the reason in `why`, when the text is no tokenizer of either kind.
  static std::optional<TokenText> fromTokenizerJson(std::string_view json, std::string* why);

  // The UTF-8 text of `tokens`, with a leading space dropped. Bytes that do
  // not form UTF-8 (a character cut between tokens at the end) are left out.
  std::string textOf(const std::vector<int64_t>& tokens) const;

  // The id of a special or ordinary token spelled `piece`, if there is one.
  std::optional<int64_t> idOf(std::string_view piece) const;

  size_t size() const { return bytes_.size(); }

 private:
  std::vector<std::string> bytes_;   // each token's bytes, by id
  std::vector<std::string> pieces_;  // each token's spelling in the file, by id
};

// The length of the UTF-8 sequence that `lead` starts: 1 to 4, or 0 for a
// byte that starts none (a continuation byte, 0xF8 and above).
size_t utf8SequenceLength(unsigned char lead);

// The longest prefix of `bytes` that is whole UTF-8 characters, with
// malformed sequences inside it removed.
std::string validUtf8(std::string_view bytes);

}  // namespace tarnwick::speech::platform
