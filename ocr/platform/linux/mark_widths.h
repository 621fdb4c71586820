// Whether a punctuation mark of a Chinese line is drawn full-width or
// ASCII, told from where its ink stands between its neighbours: a
// full-width mark fills a cell as wide as a Han character, with its ink at
// the place its form has in that cell; an ASCII mark is narrower, and with
// its spaces it fills one, two or three cells of a Latin face.
#pragma once

#include <optional>
#include <vector>

#include "platform/linux/ctc_reading.h"
#include "platform/linux/ink_geometry.h"

namespace tarnwick::ocr {

// The advance of the line's Han characters, in columns: the distance
// between the blanks on either side of a Han character that stands between
// two others. 0 when the line has too few such characters to tell.
double hanAdvanceOf(const std::vector<PlacedCharacter>& characters, const InkProfile& ink);

// The pitch of the line's Latin letters where a monospace face sets them,
// in columns: the distance between the ink of two letters side by side,
// the same for every pair. 0 for a proportional face (or too few letters).
double latinPitchOf(const std::vector<PlacedCharacter>& characters, const InkProfile& ink);

// The room a mark has between its neighbours (in columns): from the edge
// of the cell of the character before it to that of the one after, the
// side bearings of their glyphs taken off their ink; and where the mark's
// own ink stands in that room.
struct MarkSlot {
  double width = 0;
  double inkCentre = 0;  // from the slot's left edge
  double inkWidth = 0;
};

// The slot of the mark at `at` (a character with one on either side), given
// the line's Han advance and Latin pitch; none where the mark's ink or a
// neighbour's cannot be found between the neighbours' middles.
std::optional<MarkSlot> markSlotOf(const std::vector<PlacedCharacter>& characters, std::size_t at,
                                   const InkProfile& ink, double hanAdvance, double latinPitch);

// How a mark that has both forms stands in its slot, told from its ink
// (`fullWidthForm` its full-width code point: ，：；！？．（）－) and the line's
// Han advance and Latin pitch (0: proportional or unknown): full-width,
// ASCII, or either (its ink as a full-width mark's, or as an ASCII mark's
// beside a space in a face whose two Latin cells make one Han cell).
enum class DrawnWidth { fullWidth, ascii, either };
DrawnWidth drawnWidthOf(char32_t fullWidthForm, const MarkSlot& slot, double hanAdvance,
                        double latinPitch);

// The spaces set beside an ASCII mark in its slot: in a monospace face the
// slot holds the mark's cell and one cell for each space, on the side of
// the mark's ink away from them; without the face's pitch (0), the slot is
// measured in Han advances. None for a slot under 0.8 em, whose spaces a
// proportional face's narrow marks leave to the blanks.
struct SpacesBeside {
  bool before = false;
  bool after = false;
};
std::optional<SpacesBeside> spacesBesideOf(const MarkSlot& slot, double hanAdvance,
                                           double latinPitch);

// Whether a space stands before character `at` where a monospace face of
// `latinPitch` sets it and the one before: their ink a cell and a half
// apart or more (an empty cell between them), however wide the blank a
// narrow letter leaves in its own cell (offi ce); none where either's ink
// cannot be found or either is Chinese.
std::optional<bool> spacedOnLatinCells(const std::vector<PlacedCharacter>& characters,
                                       std::size_t at, const InkProfile& ink, double latinPitch);

// Whether a space stands between a Han character and a digit beside it
// (character `at` and the one before): faces give their digits one
// advance, 0.55 to 0.64 of the Han one, with the glyph in its middle; a
// space (0.22 em or more) leaves a blank of a tenth of an em or more between
// that cell and the Han character's (2001年11月15日 stands solid, though a 1
// leaves a wide bearing).
// None for other pairs or where the ink cannot be found.
std::optional<bool> spacedBesideADigit(const std::vector<PlacedCharacter>& characters,
                                       std::size_t at, const InkProfile& ink, double hanAdvance);

// Whether a space stands between a full-width mark and the Latin character
// or ASCII mark beside it (character `at` and the one before): the mark's
// em runs on from the cell of the character on its other side, one Han
// advance, and a blank of an eighth of an em beyond it is a space (文本。 **,
// U ，恢复). None where the pair is no such pair or the ink cannot be found.
std::optional<bool> spacedBesideAFullWidthMark(const std::vector<PlacedCharacter>& characters,
                                               std::size_t at, const InkProfile& ink,
                                               double hanAdvance, double latinPitch);

}  // namespace tarnwick::ocr
