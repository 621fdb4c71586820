// One recognized line of text, how recognition results become such lines,
// and the order in which they are reported.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/text_recognition.h"

namespace tarnwick::ocr {

// A recognized line: trimmed text (never empty), the centre and size of its
// box in pixels from the image's top-left corner, and a confidence from 0 to
// 1 rounded to two decimals. Plain value, never changed once made.
struct OcrHit {
  std::string text;
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t w = 0;
  std::int64_t h = 0;
  double confidence = 0;

  bool operator==(const OcrHit&) const = default;
};

// Rounds to the nearest integer, halves away from zero, and converts; none
// for a value that is not finite or lies outside the signed 64-bit range.
std::optional<std::int64_t> roundToPixel(double value);

// The engine's single-precision confidence, widened to double and rounded to
// two decimals, halves away from zero (0.125 gives 0.13, 0.995f gives 1).
double roundConfidence(float confidence);

// Appends one hit per usable observation, in the recognizer's order. Adds
// nothing when `results` is none or holds any observation that is not
// recognized text. Skips observations without candidates, whose trimmed top
// candidate is empty, or whose box does not scale to finite 64-bit pixels.
void appendHits(const std::optional<std::vector<Observation>>& results, double imgWidth,
                double imgHeight, std::vector<OcrHit>& hits);

// The 12-pixel row band a hit's centre falls in, counted from the top edge.
std::int64_t rowBand(const OcrHit& hit);

// Reading order: lower band first, then smaller x within a band.
bool readsBefore(const OcrHit& a, const OcrHit& b);

// Sorts stably, so hits that compare equal keep the recognizer's order.
void sortInReadingOrder(std::vector<OcrHit>& hits);

}  // namespace tarnwick::ocr
