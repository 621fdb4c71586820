// The ink profiles, words and placed characters the tests of the
// recognizer's rules are made of.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/ctc_reading.h"
#include "platform/linux/ink_geometry.h"
#include "platform/linux/word_spaces.h"

namespace tarnwick::ocr {

// A run image 200 columns wide with ink everywhere except the given blanks.
inline InkProfile inkWithBlanks(std::initializer_list<std::pair<int, int>> blanks,
                                int inkHeight = 20) {
  InkProfile profile{std::vector<bool>(200, true), inkHeight};
  for (const auto& [from, to] : blanks) {
    for (int x = from; x < to; ++x) profile.inkColumns[x] = false;
  }
  return profile;
}

inline ReadWord word(const char* text, int left, int right) { return {text, {left, 0, right, 20}}; }

// The placed characters of `text` (one byte each, or Chinese ones of three
// bytes), each `pitch` columns wide, with the given extra blanks after the
// character at each index.
inline std::vector<PlacedCharacter> placed(const std::vector<std::string>& characters, int pitch,
                                           std::initializer_list<int> spacesBefore = {}) {
  std::vector<PlacedCharacter> result;
  int x = 0;
  for (std::size_t i = 0; i < characters.size(); ++i) {
    const bool space = std::find(spacesBefore.begin(), spacesBefore.end(), static_cast<int>(i)) !=
                       spacesBefore.end();
    result.push_back({characters[i], x, x + pitch, space});
    x += pitch;
  }
  return result;
}

}  // namespace tarnwick::ocr
