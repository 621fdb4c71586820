// libFuzzer target: a neural model's tokenizer.json as it may come damaged
// (cut, bit-flipped, another file entirely). Reading it never crashes and
// never reads out of bounds, and the text of any ids is valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/linux/token_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view json(reinterpret_cast<const char*>(data), size);
  std::string why;
  const auto tokens = tarnwick::speech::platform::TokenText::fromTokenizerJson(json, &why);
  if (!tokens) {
    if (why.empty()) __builtin_trap();  // a refusal always says why
    return 0;
  }
  // Every id the file has, and some it has not, in the order the bytes say.
  std::vector<int64_t> ids;
  for (size_t i = 0; i < size && ids.size() < 64; ++i) ids.push_back(int64_t(data[i]) * 37 - 5);
  for (size_t id = 0; id < tokens->size() && id < 4096; ++id) ids.push_back(int64_t(id));
  const std::string text = tokens->textOf(ids);
  if (tarnwick::speech::platform::validUtf8(text) != text) __builtin_trap();
  return 0;
}
