/*
 * Runs small handwritten tokenizers of both kinds, a table of damaged ones, and raw byte strings
 * through the loader and the UTF-8 filter. Both good tokenizers include the character 你 split into
 * pieces, so that joining bytes across tokens is exercised in each spelling. Refusals are compared
 * by their exact reason, which shows which check stopped the load.
 */
#include "platform/linux/token_text.h"

#include <gtest/gtest.h>

namespace tarnwick::speech::platform {
namespace {

// Whisper's kind: bytes drawn as printable characters ("Ġ" a space, "ä½ł" 你).
constexpr const char* kByteLevel = R"({
  "model": {"type": "BPE", "vocab": {"Hello": 0, "Ġworld": 1, "ä½": 2, "ł": 3, "Ġ": 4, ".": 5}},
  "decoder": {"type": "ByteLevel"},
  "added_tokens": [{"id": 6, "content": "<|endoftext|>", "special": true},
                   {"id": 7, "content": "<|zh|>", "special": true}]
})";

// Moonshine's kind: "▁" starts a word, <0xAB> is a raw byte.
constexpr const char* kWordStart = R"({
  "model": {"type": "BPE", "vocab": {"<s>": 1, "</s>": 2, "▁Go": 3, "▁for": 4, "ward": 5,
                                     "<0xE4>": 6, "<0xBD>": 7, "<0xA0>": 8, ".": 9}},
  "decoder": {"type": "Sequence"},
  "added_tokens": [{"id": 1, "content": "<s>", "special": true},
                   {"id": 2, "content": "</s>", "special": true}]
})";

TEST(TokenText, SpellsBothKindsOfPiecesAsText) {
  const auto byteLevel = TokenText::fromTokenizerJson(kByteLevel, nullptr);
  ASSERT_TRUE(byteLevel);
  // Token 6 is special and adds nothing, while the "Ġ" of token 1 supplies the space between the
  // words.
  EXPECT_EQ(byteLevel->textOf({0, 1, 5, 6}), "Hello world.");
  // "ä", "½" and "ł" stand for the bytes E4, BD and A0. Token 4 puts a space in front, which is
  // dropped as the leading one.
  EXPECT_EQ(byteLevel->textOf({4, 2, 3}), "\xE4\xBD\xA0") << "a character split between tokens";
  // The space survives the UTF-8 filter but is then removed as the leading one, leaving nothing.
  EXPECT_EQ(byteLevel->textOf({4, 2}), "") << "half a character is left out";
  // Special tokens have no text but can still be found by their spelling.
  EXPECT_EQ(byteLevel->idOf("<|zh|>"), 7);
  EXPECT_EQ(byteLevel->idOf("<|fr|>"), std::nullopt);

  const auto wordStart = TokenText::fromTokenizerJson(kWordStart, nullptr);
  ASSERT_TRUE(wordStart);
  // Ids 1 and 2 are in the vocabulary with text and again as special added tokens, which clears
  // them. The rest joins to " Go forward." before the leading space goes.
  EXPECT_EQ(wordStart->textOf({1, 3, 4, 5, 9, 2}), "Go forward.");
  EXPECT_EQ(wordStart->textOf({6, 7, 8}), "\xE4\xBD\xA0") << "byte fallback";
  EXPECT_EQ(wordStart->textOf({3, 999, -1}), "Go") << "ids outside the vocabulary have no text";
}

TEST(TokenText, ADamagedTokenizerIsRefusedWithAReason) {
  // Where a case contains more than one oddity, the reason tells how far loading got. A decoder
  // type of 7 is no error in itself: that file is read as word-start pieces and refused later, at
  // its added tokens.
  const struct {
    const char* json;
    const char* reason;
  } cases[] = {
      {"", "it is not JSON"},
      {"{\"model\": {\"vocab\": {\"a\": 0}", "it is not JSON"},
      {"[1, 2]", "it is not JSON"},
      {"{\"model\": {}}", "it has no vocabulary"},
      {"{\"model\": {\"vocab\": {}}}", "it has no vocabulary"},
      {"{\"model\": {\"vocab\": {\"a\": \"zero\"}}}", "a token's id is not a number"},
      {"{\"model\": {\"vocab\": {\"a\": -4}}}", "a token's id is out of range"},
      {"{\"model\": {\"vocab\": {\"a\": 99999999999}}}", "a token's id is out of range"},
      {"{\"model\": {\"vocab\": {\"\\u0100\\u4e00\": 0}}, \"decoder\": {\"type\": \"ByteLevel\"}}",
       "a byte-level token is spelled outside its alphabet"},
      {"{\"model\": {\"vocab\": {\"a\": 0}}, \"added_tokens\": {}}",
       "its added tokens are no list"},
      {"{\"model\": {\"vocab\": {\"a\": 0}}, \"added_tokens\": [{\"id\": 1}]}",
       "an added token has no id or content"},
      // Members of another type than they should have (found by fuzzing).
      {"{\"model\": {\"vocab\": {\"a\": 0}}, \"added_tokens\": "
       "[{\"id\": 1, \"content\": \"<s>\", \"special\": \": \"}]}",
       "an added token's special mark is not true or false"},
      {"{\"model\": {\"vocab\": {\"\\u0100\": 0}}, \"decoder\": {\"type\": 7}, "
       "\"added_tokens\": {}}",
       "its added tokens are no list"},
  };
  for (const auto& c : cases) {
    // Fresh for each case, so a reason left from the one before cannot satisfy the comparison.
    std::string why;
    EXPECT_FALSE(TokenText::fromTokenizerJson(c.json, &why)) << c.json;
    EXPECT_EQ(why, c.reason) << c.json;
  }
}

TEST(ValidUtf8, KeepsWholeCharactersAndDropsMalformedBytes) {
  EXPECT_EQ(validUtf8("abc"), "abc");
  EXPECT_EQ(validUtf8("a\xE4\xBD"), "a") << "cut at the end";
  // The literal is split because a hex escape takes in every hex digit that follows, and "b" and
  // "c" are hex digits.
  EXPECT_EQ(validUtf8("a\xFF"
                      "b\x80"
                      "c"),
            "abc");
  // E4 announces three bytes but 41 does not continue it, so only E4 is skipped; BD and A0 then
  // start nothing and go too.
  EXPECT_EQ(validUtf8("\xE4\x41\xBD\xA0"), "A");
}

}  // namespace
}  // namespace tarnwick::speech::platform
