// Which Chinese script each line of a page is in, and a traditional line's
// text from both of its readings. The line recognizer's key list is mostly
// simplified: it writes many traditional characters in their simplified
// forms, and reads those it lacks as look-alikes or drops them, so its text
// alone cannot say which script a line is in. What it saw can: where it
// wrote a simplified form for a traditional glyph, the traditional form (when
// it has one) keeps a share of the probability that a simplified glyph
// leaves it without. The script's character tables come as functions, so
// that these rules need no converter of their own.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/linux/ctc_reading.h"
#include "platform/linux/ink_geometry.h"

namespace tarnwick::ocr {

using CharacterForms = std::function<std::string(const std::string&)>;

struct ChineseScriptTables {
  CharacterForms simplified;   // text with traditional characters in their simplified forms
  CharacterForms traditional;  // the reverse, with Taiwan's standard forms
  std::function<bool(const std::string&)> recognizerWrites;  // in the key list
};

// Characters of one line that tell its script.
struct ScriptVotes {
  int traditional = 0;
  int simplified = 0;
};

// The votes of a line read as `characters`: a traditional form read is one
// for traditional; a simplified form read, whose traditional form the
// recognizer has, is one for traditional when that form kept a share of the
// probability and one for simplified when it kept none; one whose
// traditional form it lacks, one for traditional when the recognizer
// doubted it and one for simplified when it was sure. Characters that are
// the same in both scripts say nothing, nor those in between.
ScriptVotes scriptVotesOf(const std::vector<PlacedCharacter>& characters,
                          const ChineseScriptTables& tables);

// Whether each line (given by its votes and its box) is traditional: by its
// own votes where they differ, else by the nearest lines so decided, the
// nearer the more (a page is seldom in one script for one line only, but
// may mix both), else not.
std::vector<bool> traditionalLines(const std::vector<ScriptVotes>& votes,
                                   const std::vector<PixelBox>& boxes);

// Taiwan's fonts set the full stop, the comma and the enumeration comma in
// the middle of their cell, where the recognizer, trained on simplified
// text, reads them as a middle dot, a degree sign, an apostrophe or a
// letter o. In a traditional line such a character beside a Chinese one is
// the Chinese mark when the recognizer saw that too. Returns whether any
// character changed.
bool withCentredMarks(std::vector<PlacedCharacter>& characters);

// The text of a traditional line from the line recognizer's reading
// (`first`, of `characters`) and Tesseract's traditional model's (`again`):
// the first in Taiwan's forms, except a character the tables would change
// whose other form the recognizer has but did not see; a traditional
// character the recognizer saw nearly as well as a doubted one it wrote
// instead; and the second reading's character where the first could not be
// right: one the recognizer lacks, dropped, saw too (or its simplified
// form), hardly believed, or a variant of the same character. Spaces,
// punctuation and Latin text stay the first reading's.
std::string traditionalReading(const std::string& first,
                               const std::vector<PlacedCharacter>& characters,
                               const std::string& again, const ChineseScriptTables& tables);

}  // namespace tarnwick::ocr
