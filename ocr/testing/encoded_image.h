// Images encoded with Leptonica, as the tests hand them to the helper.
#pragma once

#include <leptonica/allheaders.h>

#include <string>

namespace tarnwick::ocr::testing {

// The PNG bytes of `pix`, which stays the caller's.
std::string pngOf(PIX* pix);

// The image file at `path` encoded as a JPEG of `quality` (1..100).
std::string jpegOf(const std::string& path, int quality);

}  // namespace tarnwick::ocr::testing
