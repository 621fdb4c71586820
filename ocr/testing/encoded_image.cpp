/*
 * Encodes images in memory with Leptonica and returns the bytes as a std::string, a copy that lets
 * the library's buffer be freed at once.
 */
#include "testing/encoded_image.h"

namespace tarnwick::ocr::testing {
namespace {

std::string takenBytes(l_uint8* data, size_t size) {
  std::string bytes(reinterpret_cast<char*>(data), size);
  // Leptonica allocated the buffer, so its own lept_free releases it.
  lept_free(data);
  return bytes;
}

}  // namespace

std::string pngOf(PIX* pix) {
  l_uint8* data = nullptr;
  size_t size = 0;
  pixWriteMemPng(&data, &size, pix, 0.0f);
  return takenBytes(data, size);
}

std::string jpegOf(const std::string& path, int quality) {
  PIX* pix = pixRead(path.c_str());
  l_uint8* data = nullptr;
  size_t size = 0;
  pixWriteMemJpeg(&data, &size, pix, quality, 0);
  pixDestroy(&pix);
  return takenBytes(data, size);
}

}  // namespace tarnwick::ocr::testing
