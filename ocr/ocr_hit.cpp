/*
 * Turns recognizer observations into pixel-based hits and orders them for reading. Each
 * observation passes through trimming, box scaling and confidence rounding, and drops out at the
 * first step that yields nothing. Appending leaves the hits in recognizer order, so sorting is a
 * separate call made afterwards.
 */
#include "ocr_hit.h"

#include <algorithm>
#include <cmath>

#include "text_trimming.h"

namespace tarnwick::ocr {
namespace {

constexpr std::int64_t kRowBandHeight = 12;

// 2^63 as a double: the first value past the signed 64-bit range.
constexpr double kInt64Limit = 9223372036854775808.0;

struct PixelBox {
  std::int64_t x, y, w, h;
};

// Centre and size in top-down pixels of a lower-left normalised box.
std::optional<PixelBox> toPixelBox(const NormalizedRect& box, double imgWidth, double imgHeight) {
  const auto x = roundToPixel((box.width * 0.5 + box.x) * imgWidth);
  // The box is measured from the bottom edge, so the centre is flipped: bottom 0.5 and height 0.05
  // on 500 pixels give (1 - 0.525) * 500 = 237.5, rounded to 238.
  const auto y = roundToPixel((1.0 - (box.height * 0.5 + box.y)) * imgHeight);
  const auto w = roundToPixel(box.width * imgWidth);
  const auto h = roundToPixel(box.height * imgHeight);
  if (!x || !y || !w || !h) return std::nullopt;
  // A box thinner than half a pixel still covers the pixel it lies on.
  return PixelBox{*x, *y, std::max<std::int64_t>(*w, 1), std::max<std::int64_t>(*h, 1)};
}

bool allRecognizedText(const std::vector<Observation>& observations) {
  return std::all_of(observations.begin(), observations.end(), [](const Observation& o) {
    return o.kind == ObservationKind::recognizedText;
  });
}

}  // namespace

std::optional<std::int64_t> roundToPixel(double value) {
  const double rounded = std::round(value);
  // The upper bound is exclusive because 2^63 itself does not fit, while -2^63 does. Casting a
  // double outside the range would be undefined behaviour.
  if (!std::isfinite(rounded) || rounded < -kInt64Limit || rounded >= kInt64Limit) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(rounded);
}

double roundConfidence(float confidence) {
  return std::round(static_cast<double>(confidence) * 100.0) / 100.0;
}

void appendHits(const std::optional<std::vector<Observation>>& results, double imgWidth,
                double imgHeight, std::vector<OcrHit>& hits) {
  // Checked over the whole list before the loop, so one foreign observation cannot leave a partly
  // filled `hits`.
  if (!results || !allRecognizedText(*results)) return;
  for (const Observation& observation : *results) {
    const auto candidates = observation.topCandidates(1);
    if (candidates.empty()) continue;
    std::string text = trimWhitespaceAndNewlines(candidates.front().string);
    if (text.empty()) continue;
    const auto box = toPixelBox(observation.boundingBox, imgWidth, imgHeight);
    if (!box) continue;
    hits.push_back(OcrHit{std::move(text), box->x, box->y, box->w, box->h,
                          roundConfidence(candidates.front().confidence)});
  }
}

std::int64_t rowBand(const OcrHit& hit) { return hit.y / kRowBandHeight; }

bool readsBefore(const OcrHit& a, const OcrHit& b) {
  const std::int64_t bandA = rowBand(a);
  const std::int64_t bandB = rowBand(b);
  // Comparing fixed bands keeps the order transitive, as sorting requires; a tolerance on the
  // distance in y would not.
  if (bandA != bandB) return bandA < bandB;
  return a.x < b.x;
}

void sortInReadingOrder(std::vector<OcrHit>& hits) {
  std::stable_sort(hits.begin(), hits.end(), readsBefore);
}

}  // namespace tarnwick::ocr
