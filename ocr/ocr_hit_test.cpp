/*
 * Checks the path from observations to ordered hits, and the rounding and banding rules beneath
 * it. Small builders make observations and hits with just the values a test cares about, and the
 * parameterized suites take their tables from the shared case header. Coordinates and confidences
 * are compared exactly, without a tolerance.
 */
#include "ocr_hit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "testing/hit_cases.h"

namespace tarnwick::ocr {
namespace {

Observation line(std::string text, NormalizedRect box, float confidence) {
  return Observation{
      ObservationKind::recognizedText, box, {RecognizedText{std::move(text), confidence}}};
}

// Starts from an empty vector, so the result holds just what this one call appended. The default
// size matches the worked example below.
std::vector<OcrHit> hitsOf(std::optional<std::vector<Observation>> results, double width = 1000,
                           double height = 500) {
  std::vector<OcrHit> hits;
  appendHits(results, width, height, hits);
  return hits;
}

TEST(AppendHits, WorkedExampleOnA1000By500Image) {
  const auto hits = hitsOf(std::vector{line("  Total \n", {0.25, 0.5, 0.5, 0.05}, 0.935f)});
  ASSERT_EQ(hits.size(), 1u);
  // The centre is (0.25 + 0.25) * 1000 = 500 across and 237.5, rounded to 238, down. 0.935f widens
  // to slightly more than 0.935, so it rounds up to 0.94.
  EXPECT_EQ(hits[0], (OcrHit{"Total", 500, 238, 500, 25, 0.94}));
}

TEST(AppendHits, AddsNothingWithoutResultsOrWhenAnyResultIsNotText) {
  EXPECT_TRUE(hitsOf(std::nullopt).empty());
  EXPECT_TRUE(hitsOf(std::vector<Observation>{}).empty());
  auto other = line("ignored", {0, 0, 1, 1}, 1);
  other.kind = ObservationKind::other;
  // The text observation comes first and would be usable alone, which shows that the kinds are
  // checked before anything is appended.
  EXPECT_TRUE(hitsOf(std::vector{line("kept?", {0, 0, 1, 1}, 1), other}).empty());
}

TEST(AppendHits, SkipsObservationsWithoutCandidatesOrTextAndKeepsTheRestInOrder) {
  Observation noCandidates{ObservationKind::recognizedText, {0, 0, 1, 1}, {}};
  // The third text ends in U+3000, the ideographic space, written as UTF-8 bytes. It must count as
  // white space, or this line would survive trimming.
  const auto hits = hitsOf(std::vector{line("first", {0, 0.9, 0.1, 0.1}, 0.5f), noCandidates,
                                       line(" \n\xE3\x80\x80", {0, 0, 1, 1}, 1),
                                       line("second", {0.5, 0.9, 0.1, 0.1}, 0.5f)});
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].text, "first");
  EXPECT_EQ(hits[1].text, "second");
}

TEST(AppendHits, TakesOnlyTheTopCandidate) {
  // The second candidate has the higher confidence on purpose: position in the list decides, not
  // the score.
  Observation twoCandidates{ObservationKind::recognizedText,
                            {0, 0, 1, 1},
                            {RecognizedText{"best", 0.9f}, RecognizedText{"worse", 0.99f}}};
  const auto hits = hitsOf(std::vector{twoCandidates});
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].text, "best");
  EXPECT_EQ(hits[0].confidence, 0.9);
}

class BoxTest : public ::testing::TestWithParam<testing::BoxCase> {};

// The text and confidence are fixed and valid, so a missing hit can come only from the box
// conversion.
TEST_P(BoxTest, ScalesToTopDownCentreAndSize) {
  const testing::BoxCase& c = GetParam();
  const auto hits =
      hitsOf(std::vector{line("t", c.box, 1)}, testing::kCaseImageWidth, testing::kCaseImageHeight);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].x, c.x);
  EXPECT_EQ(hits[0].y, c.y);
  EXPECT_EQ(hits[0].w, c.w);
  EXPECT_EQ(hits[0].h, c.h);
}

INSTANTIATE_TEST_SUITE_P(Cases, BoxTest, ::testing::ValuesIn(testing::kBoxCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AppendHits, SkipsBoxesThatDoNotScaleToFinite64BitPixels) {
  const double huge = 1e300;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The two bad boxes fail in different ways: NaN is not finite, while 1e300 * 1000 is finite but
  // far beyond 2^63. The good box comes last to show that a rejected one does not end the loop.
  const auto hits =
      hitsOf(std::vector{line("nan", {nan, 0, 0.1, 0.1}, 1), line("huge", {0, 0, huge, 0.1}, 1),
                         line("ok", {0, 0, 0.1, 0.1}, 1)});
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].text, "ok");
}

TEST(RoundToPixel, RoundsHalvesAwayFromZeroAndRejectsWhatDoesNotFit) {
  EXPECT_EQ(roundToPixel(237.5), 238);
  EXPECT_EQ(roundToPixel(-0.5), -1);
  // This is the largest double below one half. Adding 0.5 and taking the floor would give 1,
  // because the sum itself rounds up to 1.0.
  EXPECT_EQ(roundToPixel(0.49999999999999994), 0);
  // The lowest 64-bit integer is exactly -2^63 and fits; its positive counterpart on the next line
  // is one past the highest.
  EXPECT_EQ(roundToPixel(-9223372036854775808.0), std::numeric_limits<std::int64_t>::min());
  EXPECT_FALSE(roundToPixel(9223372036854775808.0));
  EXPECT_FALSE(roundToPixel(std::numeric_limits<double>::infinity()));
  EXPECT_FALSE(roundToPixel(std::numeric_limits<double>::quiet_NaN()));
}

class ConfidenceTest : public ::testing::TestWithParam<testing::ConfidenceCase> {};

TEST_P(ConfidenceTest, RoundsTheWidenedSinglePrecisionValue) {
  EXPECT_EQ(roundConfidence(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ConfidenceTest, ::testing::ValuesIn(testing::kConfidenceCases));

// Rounding must not hide a bad confidence, since the JSON encoder relies on seeing it to refuse
// the hits.
TEST(RoundConfidence, KeepsNonFiniteValuesNonFinite) {
  EXPECT_TRUE(std::isnan(roundConfidence(std::numeric_limits<float>::quiet_NaN())));
  EXPECT_TRUE(std::isinf(roundConfidence(std::numeric_limits<float>::infinity())));
}

// Size and confidence are constants because neither the row band nor the reading order looks at
// them.
OcrHit at(std::int64_t x, std::int64_t y, std::string text = "") {
  return OcrHit{std::move(text), x, y, 10, 10, 1};
}

class ReadingOrder : public ::testing::TestWithParam<testing::ReadingOrderCase> {};

TEST_P(ReadingOrder, SortsByTwelvePixelBandThenXAndKeepsTheOrderOfEqualOnes) {
  std::vector<OcrHit> hits;
  for (const testing::PlacedHit& placed : GetParam().hits) {
    // Each hit carries its one-character name as text, so the sorted order can be compared as a
    // single string, ties included.
    hits.push_back(at(placed.x, placed.y, std::string(1, placed.name)));
  }
  sortInReadingOrder(hits);
  std::string names;
  for (const OcrHit& hit : hits) names += hit.text;
  EXPECT_EQ(names, GetParam().sorted);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadingOrder, ::testing::ValuesIn(testing::kReadingOrderCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RowBand, TruncatesTowardZero) {
  // Integer division drops the fraction, so band 0 covers -11 to 11, nearly twice the height of
  // the others. Rounding down instead would put -11 in band -1.
  EXPECT_EQ(rowBand(at(0, -11)), 0);
  EXPECT_EQ(rowBand(at(0, 11)), 0);
  EXPECT_EQ(rowBand(at(0, 12)), 1);
  EXPECT_EQ(rowBand(at(0, 35)), 2);
  EXPECT_EQ(rowBand(at(0, -12)), -1);
}

}  // namespace
}  // namespace tarnwick::ocr
