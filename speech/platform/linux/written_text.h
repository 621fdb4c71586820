#pragma once

#include <vector>

#include "platform/linux/pocketsphinx_decoder.h"

namespace tarnwick::speech::platform {

// The words of one utterance as a person writes them, by a small fixed set of
// rules (docs/speech-linux.md lists them):
// - the first word starts with a capital, and so do "I" and its contractions
//   and the names of months and weekdays;
// - numbers are written in digits where a writer would ("25", "1,200",
//   "21st", "5%", "$20", "10 meters", "in 1999", "3:30 PM") and stay words
//   where a writer would keep them ("three cats", "first") or where the rules
//   are unsure ("a hundred ways", "the nineteen hundreds").
// Digits are written only for words that read back exactly as the words said,
// so no word is lost. Each token written spans the words it was written from:
// from the first word's start to the last word's end.
//
// The same words always give the same tokens, so partial and closing results
// of an utterance agree on case.
std::vector<RecognizedWord> writtenWords(const std::vector<RecognizedWord>& spoken);

}  // namespace tarnwick::speech::platform
