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

// A line drawn glyph by glyph: each glyph's cell width and where its ink
// stands in the cell (columns from the cell's left edge), and what the
// recognizer read there; a glyph read as nothing is a space.
struct Glyph {
  std::string text;
  int cell;
  int inkFrom;
  int inkTo;
};

struct DrawnLine {
  std::vector<PlacedCharacter> characters;
  InkProfile ink;
};

inline DrawnLine drawn(const std::vector<Glyph>& glyphs, int inkHeight = 16) {
  DrawnLine line{{}, {{}, inkHeight}};
  int x = 0;
  for (const Glyph& glyph : glyphs) {
    line.ink.inkColumns.resize(x + glyph.cell, false);
    for (int c = glyph.inkFrom; c < glyph.inkTo; ++c) line.ink.inkColumns[x + c] = true;
    if (!glyph.text.empty()) {
      const int middle = x + (glyph.inkFrom + glyph.inkTo) / 2;
      line.characters.push_back({glyph.text, middle - 1, middle + 1});
    }
    x += glyph.cell;
  }
  return line;
}

// Han characters 16 columns wide, ink over all but the outer column on
// either side; Latin letters of a monospace face `cell` wide.
inline Glyph han(const char* text) { return {text, 16, 1, 15}; }
inline Glyph letter(const char* text, int cell = 8) { return {text, cell, 1, cell - 1}; }
inline Glyph space(int cell = 8) { return {"", cell, 0, 0}; }

}  // namespace tarnwick::ocr
