// The decoded image as the Leptonica decoder produces it; read by backends
// that work on its pixels.
#pragma once

#include <leptonica/allheaders.h>

#include <cstdint>
#include <optional>
#include <span>

#include "platform/image_decoding.h"
#include "platform/linux/ink_geometry.h"

namespace tarnwick::ocr {

// The number of pixels an image file's header announces, read without
// decoding any pixel; none when the header cannot be read. For GIF it is the
// larger of the logical screen and the sum of all frames, since the codec
// under Leptonica allocates every frame.
std::optional<std::uint64_t> announcedPixelCount(std::span<const std::byte> data);

struct NativeImage {
  explicit NativeImage(PIX* decoded) : pix(decoded) {}
  ~NativeImage() { pixDestroy(&pix); }
  NativeImage(const NativeImage&) = delete;
  NativeImage& operator=(const NativeImage&) = delete;

  PIX* pix;  // owned
};

// The decoded image as 8-bit RGB; an image with alpha as seen on white.
// Throws std::bad_alloc when memory runs out.
RgbImage rgbPixelsOf(const NativeImage& image);

}  // namespace tarnwick::ocr
