// The decoded image as the Leptonica decoder produces it; read by backends
// that work on its pixels.
#pragma once

#include <leptonica/allheaders.h>

#include "platform/image_decoding.h"

namespace tarnwick::ocr {

struct NativeImage {
  explicit NativeImage(PIX* decoded) : pix(decoded) {}
  ~NativeImage() { pixDestroy(&pix); }
  NativeImage(const NativeImage&) = delete;
  NativeImage& operator=(const NativeImage&) = delete;

  PIX* pix;  // owned
};

}  // namespace tarnwick::ocr
