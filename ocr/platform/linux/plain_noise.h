// Readings that are plainly not text: stray characters, rules and borders,
// icons and buttons, and garbage the engine itself hardly believes.
#pragma once

#include <string>

#include "platform/linux/ink_geometry.h"

namespace tarnwick::ocr {

// True for a reading that is plainly not text: a single character in a box
// far wider than a character, a lone tick or ballot box read as a
// character, round shapes set apart (a window's buttons), or garbage the
// engine itself hardly believes.
bool isPlainNoise(const std::string& text, const PixelBox& box, float confidence);

}  // namespace tarnwick::ocr
