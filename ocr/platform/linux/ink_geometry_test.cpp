#include "platform/linux/ink_geometry.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace tarnwick::ocr {
namespace {

// An image of `width` x `height` white pixels, with the given boxes filled
// in `colour`.
RgbImage imageWith(int width, int height, std::initializer_list<PixelBox> boxes,
                   std::uint8_t colour = 30, std::uint8_t background = 255) {
  RgbImage image{
      width, height,
      std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3, background)};
  for (const PixelBox& box : boxes) {
    for (int y = box.top; y < box.bottom; ++y) {
      for (int x = box.left; x < box.right; ++x) {
        std::uint8_t* p = image.pixels.data() + (static_cast<std::size_t>(y) * width + x) * 3;
        p[0] = p[1] = p[2] = colour;
      }
    }
  }
  return image;
}

TEST(LineInkBox, HugsTheLineAndLeavesTheNextLineOut) {
  // A line of ink in rows 10-19 (a dot above it in rows 7-8, one blank row
  // between), and the next line from row 24; the detector's core is rows
  // 12-17, its grown box rows 2-27.
  const RgbImage image = imageWith(100, 40, {{10, 10, 60, 20}, {20, 7, 22, 9}, {10, 24, 50, 34}});
  const InkMask mask = inkWithin(image, {0, 2, 100, 28});
  EXPECT_EQ(lineInkBox(mask, {12, 12, 58, 18}), (PixelBox{10, 7, 60, 20}));
}

TEST(InkWithin, FindsLightTextOnADarkBandAsInk) {
  const RgbImage image = imageWith(60, 20, {{10, 5, 40, 15}}, 250, 40);
  const InkMask mask = inkWithin(image, {0, 0, 60, 20});
  EXPECT_TRUE(mask.at(20, 10));
  EXPECT_FALSE(mask.at(5, 10));
  EXPECT_EQ(lineInkBox(mask, {12, 8, 38, 12}), (PixelBox{10, 5, 40, 15}));
}

TEST(LooksLatin, TellsLowerCaseTextFromHanBlocks) {
  // Lower-case text: most ink between the x-height (row 6) and the baseline
  // (row 16), ascenders and descenders thin.
  const RgbImage latin = imageWith(40, 20, {{0, 6, 40, 16}, {2, 0, 4, 6}, {20, 16, 22, 20}});
  EXPECT_TRUE(looksLatin(inkWithin(latin, {0, 0, 40, 20}), {0, 0, 40, 20}));
  // Han characters: strokes spread over the whole height.
  const RgbImage han =
      imageWith(40, 20, {{0, 0, 40, 2}, {0, 9, 40, 11}, {0, 18, 40, 20}, {19, 0, 21, 20}});
  EXPECT_FALSE(looksLatin(inkWithin(han, {0, 0, 40, 20}), {0, 0, 40, 20}));
}

}  // namespace
}  // namespace tarnwick::ocr
