#include "platform/linux/ctc_reading.h"

#include <gtest/gtest.h>

namespace tarnwick::ocr {
namespace {

TEST(AlternativesOf, GivesWhatElseTheRecognizerSawOverTheCharactersSteps) {
  // Two steps over four classes (blank, a, b, c); the character is a.
  const std::vector<float> p = {0.0f, 0.7f, 0.2f, 0.1f, 0.1f, 0.6f, 0.0f, 0.3f};
  const CtcCharacter a{1, 0, 1, 0.7f};
  EXPECT_EQ(alternativesOf(p, 4, a, 2), (std::vector<std::pair<int, float>>{{3, 0.3f}, {2, 0.2f}}));
  EXPECT_EQ(alternativesOf(p, 4, a, 1), (std::vector<std::pair<int, float>>{{3, 0.3f}}));
}

TEST(GreedyCtc, MergesRepeatsAndDropsBlanks) {
  // Five steps over three classes: blank, a, b. a a blank a b reads "aab".
  const std::vector<float> p = {0.1f,  0.8f, 0.1f, 0.2f, 0.7f, 0.1f, 0.9f, 0.05f,
                                0.05f, 0.1f, 0.6f, 0.3f, 0.0f, 0.1f, 0.9f};
  const auto characters = greedyCtc(p, 5, 3);
  ASSERT_EQ(characters.size(), 3u);
  EXPECT_EQ(characters[0].classIndex, 1);
  EXPECT_EQ(characters[0].firstStep, 0);
  EXPECT_EQ(characters[0].lastStep, 1);
  EXPECT_FLOAT_EQ(characters[0].probability, 0.8f);
  EXPECT_EQ(characters[1].firstStep, 3);
  EXPECT_EQ(characters[2].classIndex, 2);
}

}  // namespace
}  // namespace tarnwick::ocr
