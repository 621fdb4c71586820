// The cases of the hit record that both the core's unit tests and the
// process tests of the run check: boxes scaled and rounded on a 1000 x 500
// image, confidences rounded to two decimals, and reading order.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "platform/text_recognition.h"

namespace tarnwick::ocr::testing {

constexpr double kCaseImageWidth = 1000;
constexpr double kCaseImageHeight = 500;

struct BoxCase {
  const char* name;
  NormalizedRect box;  // origin lower left, as the recognizer gives it
  std::int64_t x, y, w, h;
  friend void PrintTo(const BoxCase& c, std::ostream* os) { *os << c.name; }
};

inline const std::vector<BoxCase> kBoxCases{
    {"WholeImage", {0, 0, 1, 1}, 500, 250, 1000, 500},
    {"TopLeftCorner", {0, 0.9, 0.1, 0.1}, 50, 25, 100, 50},
    {"WorkedExample", {0.25, 0.5, 0.5, 0.05}, 500, 238, 500, 25},
    {"WidthBelowHalfPixelIsOne", {0.5, 0.5, 0.0004, 0.0004}, 500, 250, 1, 1},
    {"WidthAtHalfPixelRoundsToOne", {0.5, 0.5, 0.0005, 0.002}, 500, 250, 1, 1},
    {"CentreOnAHalfPixelRoundsAwayFromZero", {0.9, 0.5, 0.01, 0.01}, 905, 248, 10, 5},
    {"ZeroSizeIsOne", {0.2, 0.2, 0, 0}, 200, 400, 1, 1},
    {"PastTheTopEdgeGivesNegativeCentre", {0, 1.0, 0.1, 0.02}, 50, -5, 100, 10},
    {"PastTheRightEdgeIsNotClamped", {0.95, 0, 0.2, 0.1}, 1050, 475, 200, 50},
};

struct ConfidenceCase {
  float input;
  double expected;
  const char* written;  // as the JSON answer writes it
  friend void PrintTo(const ConfidenceCase& c, std::ostream* os) { *os << c.input; }
};

inline const std::vector<ConfidenceCase> kConfidenceCases{
    {0.935f, 0.94, "0.94"},  // 0.93500000238...
    {0.125f, 0.13, "0.13"},  // exact half
    {0.995f, 1.0, "1"},      // 0.99500000476...
    {0.015f, 0.01, "0.01"},  // 0.01499999966...
    {0.0f, 0.0, "0"},       {1.0f, 1.0, "1"}, {0.3f, 0.3, "0.3"},
};

// Hits at pixel centres, named by one letter each, in the recognizer's order.
struct PlacedHit {
  char name;
  std::int64_t x, y;
};

struct ReadingOrderCase {
  const char* name;
  std::vector<PlacedHit> hits;
  const char* sorted;  // the names in reading order
  friend void PrintTo(const ReadingOrderCase& c, std::ostream* os) { *os << c.name; }
};

inline const std::vector<ReadingOrderCase> kReadingOrderCases{
    {"WorkedExample", {{'A', 300, 10}, {'B', 5, 13}, {'C', 50, 11}}, "CAB"},
    // y 11 and 12 lie in different bands; y 0 and 11 share one.
    {"BandsAreFixedSlices", {{'A', 1, 12}, {'B', 900, 11}}, "BA"},
    {"OneBandFromZeroToEleven", {{'A', 900, 0}, {'B', 1, 11}}, "BA"},
    // Centres above the top edge, down to -11, are in the first band.
    {"AboveTheTopEdge", {{'A', 20, 5}, {'B', 10, -11}, {'C', 0, -12}}, "CBA"},
    // Equal band and x keep the recognizer's order.
    {"EqualBandAndXKeepTheirOrder",
     {{'A', 7, 30}, {'B', 1, 0}, {'C', 7, 25}, {'D', 7, 35}},
     "BACD"},
};

}  // namespace tarnwick::ocr::testing
