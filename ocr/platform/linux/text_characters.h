// The characters of UTF-8 text: its code points and their scripts, the
// characters as strings, two readings aligned character by character, and
// whether a text is Chinese or Latin.
#pragma once

#include <unicode/umachine.h>

#include <cstddef>
#include <string>
#include <vector>

namespace tarnwick::ocr {

// The code points of UTF-8 text (ill-formed sequences left out).
std::vector<UChar32> codePoints(const std::string& text);

// Characters set without spaces between them: Han, kana, and the full-width
// punctuation and forms used with them.
bool isSetSolid(UChar32 c);

// True for a Han character.
bool isHan(UChar32 c);

// Appends the UTF-8 bytes of `c` to the text.
void appendUtf8(std::string& text, UChar32 c);

// True for white space.
bool isWhiteSpace(UChar32 c);

// True when the text holds a Han character.
bool containsHan(const std::string& text);

// True when every character of the text is Latin script, a digit, a
// punctuation mark or a symbol: text the eng model is made for.
bool isLatinText(const std::string& text);

// The characters (code points) of UTF-8 text, each as its UTF-8 bytes.
std::vector<std::string> utf8Characters(const std::string& text);

// The characters of a text (as utf8Characters gives them) other than its
// spaces, and the place of each among all of them: two readings compared
// character by character, whose spaces fall in different places.
struct WithoutSpaces {
  std::vector<std::string> characters;
  std::vector<std::size_t> placeOf;
};
WithoutSpaces withoutSpaces(const std::vector<std::string>& characters);

// One step of turning one sequence of characters into another: the
// character `from` (an index of the first) kept, substituted or removed, or
// the character `to` (of the second) inserted after `from` (-1: at the
// start).
struct CharacterEdit {
  enum Kind { same, substitute, insert, remove } kind;
  int from;
  int to;
};

// The edits turning `from` into `to` at the least cost, in order (the
// textbook edit-distance table walked back from its end).
std::vector<CharacterEdit> alignment(const std::vector<std::string>& from,
                                     const std::vector<std::string>& to);

}  // namespace tarnwick::ocr
