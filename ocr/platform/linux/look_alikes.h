// Characters that look alike, a digit against a letter (0 and O or o; 1
// and I, l or |): which of the two a word holds, from the other reader's
// reading or from the other characters of the word.
#pragma once

#include <string>
#include <vector>

#include "platform/linux/ctc_reading.h"
#include "platform/linux/ink_geometry.h"

namespace tarnwick::ocr {

// Whether the text has a word of letters and digits with a character that
// looks like one of the other kind (0, 1, o, O, l, I or |): where one
// reader's look-alikes are worth checking against the other's.
bool hasWordOfBothKinds(const std::string& text);

// Tesseract's reading of a Latin run, with the line recognizer's
// character (from `recognized`) wherever the two read characters that look
// alike, a digit against a letter (0 and O or o; 1 and I, l or |), at the
// same place: the recognizer reads each from its shape, where Tesseract's
// dictionary turns digits into letters and letters into digits (0K for OK).
// Tesseract's words and spaces stay.
std::string withLookAlikesFrom(const std::string& text,
                               const std::vector<PlacedCharacter>& recognized);

// The recognizer's characters with a 0 or a 1 that starts a word of
// letters as the letter it also saw there (0K → OK, 1D → ID): a word of
// letters rarely starts with a digit that looks like one.
void settleLookAlikes(std::vector<PlacedCharacter>& characters);

// The text with each word of digits made of digits only: where a word's
// only letters look like digits (o, O, l, I, |), they are the digits
// (10ooo → 10000, 2O26 → 2026). Words with other letters (1st, B10, x86, 0K
// or 1D, which may be either) or other scripts stay as read. A theta or ø
// in a word of Latin letters and digits is a monospace face's dotted zero.
std::string withWordsOfOneKind(const std::string& text);

// One line of text read on the page and its ink box.
struct PlacedText {
  std::string text;
  PixelBox box;
};

// The lines with each lone o or O in a column of numbers made a 0: a cell
// read as o (or O) alone, as high as a number in line with it above or
// below (its right or left edge, or its middle, where the other's is), is
// the 0 of that column. The letter o is only as high as the x-height.
void settleLoneZeros(std::vector<PlacedText>& lines);

}  // namespace tarnwick::ocr
