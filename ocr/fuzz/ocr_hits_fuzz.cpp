// Fuzz target: arbitrary recognizer output (texts of any bytes, boxes and
// confidences of any value, observations of either kind) through the
// completion handler, reading order and the JSON encoder. Whatever the
// recognizer says, every hit is well formed, the order holds, and the answer
// is one line that reads back as exactly the hits, or encoding fails where
// the protocol says it does.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ocr_hit.h"
#include "ocr_json.h"
#include "text_trimming.h"
#include "utf8.h"

namespace {

using namespace tarnwick::ocr;
using nlohmann::json;

[[noreturn]] void broken(const char* what) {
  std::fprintf(stderr, "broken: %s\n", what);
  std::abort();
}

// Any double, NaN and the infinities included, from raw bits.
double anyDouble(FuzzedDataProvider& input) {
  const auto bits = input.ConsumeIntegral<std::uint64_t>();
  double value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Mostly a normalised coordinate, sometimes any double at all.
double boxValue(FuzzedDataProvider& input) {
  return input.ConsumeBool() ? input.ConsumeFloatingPointInRange(-0.5, 1.5) : anyDouble(input);
}

float confidence(FuzzedDataProvider& input) {
  if (input.ConsumeBool()) return input.ConsumeFloatingPointInRange(0.0f, 1.0f);
  const auto bits = input.ConsumeIntegral<std::uint32_t>();
  float value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

Observation observation(FuzzedDataProvider& input) {
  Observation made;
  made.kind = input.ConsumeIntegralInRange(0, 15) == 0 ? ObservationKind::other
                                                       : ObservationKind::recognizedText;
  made.boundingBox = {boxValue(input), boxValue(input), boxValue(input), boxValue(input)};
  const int candidates = input.ConsumeIntegralInRange(0, 3);
  for (int i = 0; i < candidates; ++i) {
    made.candidates.push_back({input.ConsumeRandomLengthString(64), confidence(input)});
  }
  return made;
}

void checkHits(const std::vector<OcrHit>& hits) {
  for (const OcrHit& hit : hits) {
    if (hit.text.empty()) broken("an empty text");
    if (trimWhitespaceAndNewlines(hit.text) != hit.text) broken("an untrimmed text");
    if (hit.w < 1 || hit.h < 1) broken("a box below one pixel");
  }
  if (!std::is_sorted(hits.begin(), hits.end(), readsBefore)) broken("out of reading order");
}

void checkJson(const std::vector<OcrHit>& hits) {
  const bool allFinite = std::all_of(
      hits.begin(), hits.end(), [](const OcrHit& hit) { return std::isfinite(hit.confidence); });
  const auto encoded = encodeHits(hits);
  if (encoded.has_value() != allFinite) broken("encoding fails exactly on a non-finite confidence");
  if (!encoded) return;
  if (encoded->find('\n') != std::string::npos) broken("a line feed inside the answer");
  if (!isValidUtf8(*encoded)) return;  // the run reports "Failed to encode OCR JSON"
  const json parsed = json::parse(*encoded, nullptr, false);
  if (!parsed.is_array() || parsed.size() != hits.size()) broken("the answer does not read back");
  for (std::size_t i = 0; i < hits.size(); ++i) {
    const json& hit = parsed[i];
    if (hit.size() != 6 || hit["text"].get<std::string>() != hits[i].text ||
        hit["x"].get<std::int64_t>() != hits[i].x || hit["y"].get<std::int64_t>() != hits[i].y ||
        hit["w"].get<std::int64_t>() != hits[i].w || hit["h"].get<std::int64_t>() != hits[i].h ||
        hit["confidence"].get<double>() != hits[i].confidence) {
      broken("a hit does not read back as written");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const double width = input.ConsumeIntegralInRange<std::uint32_t>(1, 100'000);
  const double height = input.ConsumeIntegralInRange<std::uint32_t>(1, 100'000);
  std::optional<std::vector<Observation>> results;
  if (input.ConsumeIntegralInRange(0, 15) != 0) {
    results.emplace();
    const int count = input.ConsumeIntegralInRange(0, 12);
    for (int i = 0; i < count && input.remaining_bytes() > 0; ++i) {
      results->push_back(observation(input));
    }
  }
  std::vector<OcrHit> hits;
  appendHits(results, width, height, hits);
  sortInReadingOrder(hits);
  checkHits(hits);
  checkJson(hits);
  return 0;
}
