#include "ocr_hit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tarnwick::ocr {
namespace {

Observation line(std::string text, NormalizedRect box, float confidence) {
  return Observation{
      ObservationKind::recognizedText, box, {RecognizedText{std::move(text), confidence}}};
}

std::vector<OcrHit> hitsOf(std::optional<std::vector<Observation>> results, double width = 1000,
                           double height = 500) {
  std::vector<OcrHit> hits;
  appendHits(results, width, height, hits);
  return hits;
}

TEST(AppendHits, WorkedExampleOnA1000By500Image) {
  const auto hits = hitsOf(std::vector{line("  Total \n", {0.25, 0.5, 0.5, 0.05}, 0.935f)});
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0], (OcrHit{"Total", 500, 238, 500, 25, 0.94}));
}

TEST(AppendHits, AddsNothingWithoutResultsOrWhenAnyResultIsNotText) {
  EXPECT_TRUE(hitsOf(std::nullopt).empty());
  EXPECT_TRUE(hitsOf(std::vector<Observation>{}).empty());
  auto other = line("ignored", {0, 0, 1, 1}, 1);
  other.kind = ObservationKind::other;
  EXPECT_TRUE(hitsOf(std::vector{line("kept?", {0, 0, 1, 1}, 1), other}).empty());
}

TEST(AppendHits, SkipsObservationsWithoutCandidatesOrTextAndKeepsTheRestInOrder) {
  Observation noCandidates{ObservationKind::recognizedText, {0, 0, 1, 1}, {}};
  const auto hits = hitsOf(std::vector{line("first", {0, 0.9, 0.1, 0.1}, 0.5f), noCandidates,
                                       line(" \n\xE3\x80\x80", {0, 0, 1, 1}, 1),
                                       line("second", {0.5, 0.9, 0.1, 0.1}, 0.5f)});
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].text, "first");
  EXPECT_EQ(hits[1].text, "second");
}

TEST(AppendHits, TakesOnlyTheTopCandidate) {
  Observation twoCandidates{ObservationKind::recognizedText,
                            {0, 0, 1, 1},
                            {RecognizedText{"best", 0.9f}, RecognizedText{"worse", 0.99f}}};
  const auto hits = hitsOf(std::vector{twoCandidates});
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].text, "best");
  EXPECT_EQ(hits[0].confidence, 0.9);
}

struct BoxCase {
  const char* name;
  NormalizedRect box;
  std::int64_t x, y, w, h;
  friend void PrintTo(const BoxCase& c, std::ostream* os) { *os << c.name; }
};

class BoxTest : public ::testing::TestWithParam<BoxCase> {};

TEST_P(BoxTest, ScalesToTopDownCentreAndSize) {
  const auto hits = hitsOf(std::vector{line("t", GetParam().box, 1)}, 1000, 500);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].x, GetParam().x);
  EXPECT_EQ(hits[0].y, GetParam().y);
  EXPECT_EQ(hits[0].w, GetParam().w);
  EXPECT_EQ(hits[0].h, GetParam().h);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BoxTest,
    ::testing::Values(
        BoxCase{"WholeImage", {0, 0, 1, 1}, 500, 250, 1000, 500},
        BoxCase{"TopLeftCorner", {0, 0.9, 0.1, 0.1}, 50, 25, 100, 50},
        BoxCase{"WidthBelowHalfPixelIsOne", {0.5, 0.5, 0.0004, 0.0004}, 500, 250, 1, 1},
        BoxCase{"WidthAtHalfPixelRoundsToOne", {0.5, 0.5, 0.0005, 0.002}, 500, 250, 1, 1},
        BoxCase{"ZeroSizeIsOne", {0.2, 0.2, 0, 0}, 200, 400, 1, 1},
        BoxCase{"PastTheTopEdgeGivesNegativeCentre", {0, 1.0, 0.1, 0.02}, 50, -5, 100, 10},
        BoxCase{"PastTheRightEdgeIsNotClamped", {0.95, 0, 0.2, 0.1}, 1050, 475, 200, 50}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AppendHits, SkipsBoxesThatDoNotScaleToFinite64BitPixels) {
  const double huge = 1e300;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const auto hits =
      hitsOf(std::vector{line("nan", {nan, 0, 0.1, 0.1}, 1), line("huge", {0, 0, huge, 0.1}, 1),
                         line("ok", {0, 0, 0.1, 0.1}, 1)});
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].text, "ok");
}

TEST(RoundToPixel, RoundsHalvesAwayFromZeroAndRejectsWhatDoesNotFit) {
  EXPECT_EQ(roundToPixel(237.5), 238);
  EXPECT_EQ(roundToPixel(-0.5), -1);
  EXPECT_EQ(roundToPixel(0.49999999999999994), 0);
  EXPECT_EQ(roundToPixel(-9223372036854775808.0), std::numeric_limits<std::int64_t>::min());
  EXPECT_FALSE(roundToPixel(9223372036854775808.0));
  EXPECT_FALSE(roundToPixel(std::numeric_limits<double>::infinity()));
  EXPECT_FALSE(roundToPixel(std::numeric_limits<double>::quiet_NaN()));
}

struct ConfidenceCase {
  float input;
  double expected;
  friend void PrintTo(const ConfidenceCase& c, std::ostream* os) { *os << c.input; }
};

class ConfidenceTest : public ::testing::TestWithParam<ConfidenceCase> {};

TEST_P(ConfidenceTest, RoundsTheWidenedSinglePrecisionValue) {
  EXPECT_EQ(roundConfidence(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ConfidenceTest,
                         ::testing::Values(ConfidenceCase{0.935f, 0.94},  // 0.93500000238...
                                           ConfidenceCase{0.125f, 0.13},  // exact half
                                           ConfidenceCase{0.995f, 1.0},   // 0.99500000476...
                                           ConfidenceCase{0.015f, 0.01},  // 0.01499999966...
                                           ConfidenceCase{0.0f, 0.0}, ConfidenceCase{1.0f, 1.0},
                                           ConfidenceCase{0.3f, 0.3}));

TEST(RoundConfidence, KeepsNonFiniteValuesNonFinite) {
  EXPECT_TRUE(std::isnan(roundConfidence(std::numeric_limits<float>::quiet_NaN())));
  EXPECT_TRUE(std::isinf(roundConfidence(std::numeric_limits<float>::infinity())));
}

OcrHit at(std::int64_t x, std::int64_t y, std::string text = "") {
  return OcrHit{std::move(text), x, y, 10, 10, 1};
}

std::vector<std::pair<std::int64_t, std::int64_t>> positions(std::vector<OcrHit> hits) {
  sortInReadingOrder(hits);
  std::vector<std::pair<std::int64_t, std::int64_t>> result;
  for (const auto& hit : hits) result.emplace_back(hit.x, hit.y);
  return result;
}

TEST(ReadingOrder, SortsByTwelvePixelBandThenX) {
  using P = std::vector<std::pair<std::int64_t, std::int64_t>>;
  EXPECT_EQ(positions({at(300, 10), at(5, 13), at(50, 11)}), (P{{50, 11}, {300, 10}, {5, 13}}));
  // y 11 and 12 lie in different bands; y 0 and 11 share one.
  EXPECT_EQ(positions({at(1, 12), at(900, 11)}), (P{{900, 11}, {1, 12}}));
  EXPECT_EQ(positions({at(900, 0), at(1, 11)}), (P{{1, 11}, {900, 0}}));
  // Centres above the top edge, down to -11, are in the first band.
  EXPECT_EQ(positions({at(20, 5), at(10, -11), at(0, -12)}), (P{{0, -12}, {10, -11}, {20, 5}}));
}

TEST(ReadingOrder, KeepsRecognizerOrderForEqualBandAndX) {
  std::vector<OcrHit> hits = {at(7, 30, "first"), at(1, 0, "top"), at(7, 25, "second"),
                              at(7, 35, "third")};
  sortInReadingOrder(hits);
  ASSERT_EQ(hits.size(), 4u);
  EXPECT_EQ(hits[0].text, "top");
  EXPECT_EQ(hits[1].text, "first");
  EXPECT_EQ(hits[2].text, "second");
  EXPECT_EQ(hits[3].text, "third");
}

TEST(RowBand, TruncatesTowardZero) {
  EXPECT_EQ(rowBand(at(0, -11)), 0);
  EXPECT_EQ(rowBand(at(0, 11)), 0);
  EXPECT_EQ(rowBand(at(0, 12)), 1);
  EXPECT_EQ(rowBand(at(0, 35)), 2);
  EXPECT_EQ(rowBand(at(0, -12)), -1);
}

}  // namespace
}  // namespace tarnwick::ocr
