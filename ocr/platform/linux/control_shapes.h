// What the ink of a lone mark on a screen is: the round and square widgets
// of interfaces (radio buttons, check boxes, switches, a window's buttons,
// sidebar icons) against the characters they get read as (o, 0, x, 口).
// Decided by the ink's shape, size and stroke, and by what the reader saw.
#pragma once

#include <string>

#include "platform/linux/ink_geometry.h"

namespace tarnwick::ocr {

// The ink of one mark: the connected ink that meets a run's box, in the
// tight box of that ink, rows top to bottom.
struct InkShape {
  int width = 0;
  int height = 0;
  std::vector<bool> ink;

  bool at(int x, int y) const {
    return x >= 0 && y >= 0 && x < width && y < height &&
           ink[static_cast<std::size_t>(y) * width + x];
  }
};

// The shape of the ink of `mask` that is connected (diagonals included) to
// ink inside `box`: the whole of a ring or a check box whose run box the
// line's rows cut short. Empty when `box` holds no ink.
InkShape shapeMeeting(const InkMask& mask, const PixelBox& box);

enum class ControlShape {
  none,           // nothing a widget draws: a character's strokes
  ring,           // an outline circle: a radio button
  ringWithDot,    // a circle with a dot at its centre: a chosen radio button
  disc,           // a filled circle: a window's coloured button
  outlineSquare,  // a square outline with straight sides: a check box, a
                  // window's maximise button, a sidebar icon
  filledSquare,   // a solid square, a tick cut out of it: a ticked check box
  cross,          // a thin symmetric cross filling a square: a close button
  switchTrack,    // a rounded bar about twice as wide as high: a switch
  bar,            // a short solid dash: a window's minimise button
};

ControlShape controlShapeOf(const InkShape& shape);

// Whether a reading of one character, `character`, over ink of `shape` is a
// widget rather than text. `rowTextHeight` is the ink height of the text
// beside it on its row (0 when none): a radio button's ring is as high as
// the text, a letter o only as high as its x-height; a minimise dash is
// shorter than a Chinese 一 of the row's size.
bool isControl(const std::string& character, const InkShape& shape, int rowTextHeight);

}  // namespace tarnwick::ocr
