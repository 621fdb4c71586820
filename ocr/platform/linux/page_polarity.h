// Screenshots mix light and dark areas: dark themes, title bars, buttons,
// selected rows, chat bubbles. The engine finds and reads lines best as dark
// text on a white page, so every area is brought to that form before it
// sees the image.
#pragma once

#include <leptonica/allheaders.h>

namespace tarnwick::ocr {

// A new 8-bit grey image of the same size as `source` (any depth, colour
// map or transparency, blended over white) in which every area's background
// is white and its text dark: areas whose background is darker than the
// middle grey are inverted, and each area is scaled so that its background
// reaches white. Positions do not change. Null when Leptonica fails.
PIX* darkTextOnWhite(PIX* source);

}  // namespace tarnwick::ocr
