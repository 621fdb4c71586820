#include "platform/linux/page_polarity.h"

#include <algorithm>
#include <memory>

namespace tarnwick::ocr {
namespace {

struct PixDeleter {
  void operator()(PIX* pix) const { pixDestroy(&pix); }
};
using OwnedPix = std::unique_ptr<PIX, PixDeleter>;

// Interface backgrounds are flat colour. A pixel whose window holds nearly
// one grey value is flat; flat areas as wide as the wide window are
// background, since no stroke of text, even at 28 px in bold, is that wide.
// Background is also every flat pixel connected to such an area: this
// reaches into narrow bands (selected rows, bubbles, buttons) up to their
// edges and between their lines, while the flat insides of bold strokes,
// cut off from the background by their anti-aliased edges, stay text. The
// other pixels take the background of the nearest background pixel.
constexpr l_int32 kNarrowWindow = 3;
constexpr l_int32 kWideWindow = 9;
constexpr l_int32 kFlatRange = 12;
constexpr l_int32 kMiddleGrey = 128;

// The luminance of an image with alpha, as seen on white. Done here rather
// than with pixAlphaBlendUniform, which crashes when memory runs short.
OwnedPix greyOnWhiteOf(PIX* source) {
  const l_int32 width = pixGetWidth(source), height = pixGetHeight(source);
  OwnedPix grey(pixCreate(width, height, 8));
  if (!grey) return nullptr;
  for (l_int32 y = 0; y < height; ++y) {
    const l_uint32* pixel = pixGetData(source) + y * pixGetWpl(source);
    l_uint32* line = pixGetData(grey.get()) + y * pixGetWpl(grey.get());
    for (l_int32 x = 0; x < width; ++x) {
      l_int32 red = 0, green = 0, blue = 0, alpha = 0;
      extractRGBAValues(pixel[x], &red, &green, &blue, &alpha);
      const double luminance = L_RED_WEIGHT * red + L_GREEN_WEIGHT * green + L_BLUE_WEIGHT * blue;
      const double onWhite = (luminance * alpha + 255.0 * (255 - alpha)) / 255.0;
      SET_DATA_BYTE(line, x, static_cast<l_int32>(onWhite + 0.5));
    }
  }
  return grey;
}

OwnedPix greyOf(PIX* source) {
  if (pixGetDepth(source) == 32 && pixGetSpp(source) == 4) return greyOnWhiteOf(source);
  return OwnedPix(pixConvertTo8(source, 0));
}

// 1 where the pixel's window of `size` holds nearly one grey value.
OwnedPix flatPixels(PIX* grey, l_int32 size) {
  OwnedPix dilated(pixDilateGray(grey, size, size));
  OwnedPix eroded(pixErodeGray(grey, size, size));
  if (!dilated || !eroded) return nullptr;
  OwnedPix range(pixSubtractGray(nullptr, dilated.get(), eroded.get()));
  if (!range) return nullptr;
  return OwnedPix(pixThresholdToBinary(range.get(), kFlatRange));
}

// Each pixel's background grey: background pixels keep their own, the
// others take the nearest background pixel's. Null when there is none.
OwnedPix backgroundOf(PIX* grey) {
  OwnedPix narrow = flatPixels(grey, kNarrowWindow);
  OwnedPix wide = flatPixels(grey, kWideWindow);
  if (!narrow || !wide) return nullptr;
  OwnedPix ground(pixSeedfillBinary(nullptr, wide.get(), narrow.get(), 8));
  l_int32 empty = 1;
  if (!ground || pixZero(ground.get(), &empty) != 0 || empty) return nullptr;
  const l_int32 width = pixGetWidth(grey), height = pixGetHeight(grey);
  OwnedPix seeds(pixCreate(width, height, 8));
  if (!seeds) return nullptr;
  for (l_int32 y = 0; y < height; ++y) {
    const l_uint32* isGround = pixGetData(ground.get()) + y * pixGetWpl(ground.get());
    const l_uint32* value = pixGetData(grey) + y * pixGetWpl(grey);
    l_uint32* seed = pixGetData(seeds.get()) + y * pixGetWpl(seeds.get());
    for (l_int32 x = 0; x < width; ++x) {
      // Seeds are the nonzero pixels: black becomes 1.
      if (GET_DATA_BIT(isGround, x))
        SET_DATA_BYTE(seed, x, std::max<l_int32>(1, GET_DATA_BYTE(value, x)));
    }
  }
  return OwnedPix(pixSeedspread(seeds.get(), 4));
}

}  // namespace

PIX* darkTextOnWhite(PIX* source) {
  OwnedPix grey = greyOf(source);
  if (!grey) return nullptr;
  const l_int32 width = pixGetWidth(grey.get()), height = pixGetHeight(grey.get());
  OwnedPix background =
      width >= kWideWindow && height >= kWideWindow ? backgroundOf(grey.get()) : nullptr;
  if (!background) return grey.release();
  PIX* result = pixCreate(width, height, 8);
  if (result == nullptr) return nullptr;
  for (l_int32 y = 0; y < height; ++y) {
    const l_uint32* value = pixGetData(grey.get()) + y * pixGetWpl(grey.get());
    const l_uint32* ground = pixGetData(background.get()) + y * pixGetWpl(background.get());
    l_uint32* out = pixGetData(result) + y * pixGetWpl(result);
    for (l_int32 x = 0; x < width; ++x) {
      l_int32 pixel = GET_DATA_BYTE(value, x);
      l_int32 back = GET_DATA_BYTE(ground, x);
      if (back < kMiddleGrey) {
        pixel = 255 - pixel;
        back = 255 - back;
      }
      SET_DATA_BYTE(out, x, std::min<l_int32>(255, pixel * 255 / std::max<l_int32>(1, back)));
    }
  }
  return result;
}

}  // namespace tarnwick::ocr
