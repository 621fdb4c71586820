#include "platform/linux/plain_noise.h"

#include <gtest/gtest.h>

namespace tarnwick::ocr {
namespace {

TEST(IsPlainNoise, DropsStrayCharactersRulesAndGarbage) {
  EXPECT_TRUE(isPlainNoise("號", {0, 0, 1032, 44}, 0.9f));   // one character, a whole row wide
  EXPECT_TRUE(isPlainNoise("一-一", {0, 0, 372, 1}, 0.9f));  // an input field's border
  EXPECT_TRUE(isPlainNoise("‘SET RL", {0, 0, 200, 20}, 0.1f));
  EXPECT_TRUE(isPlainNoise("  ", {0, 0, 20, 20}, 0.9f));
  EXPECT_TRUE(isPlainNoise("EE", {0, 0, 372, 5}, 0.4f));  // a field's edge
  EXPECT_TRUE(isPlainNoise("使用[PATCH]，即使有多个补丁", {0, 0, 1280, 800}, 0.84f));  // the page
  EXPECT_TRUE(isPlainNoise("√", {0, 0, 14, 14}, 0.9f));        // a ticked one
  EXPECT_TRUE(isPlainNoise("● ● ●", {0, 0, 57, 13}, 0.9f));    // a window's buttons
  EXPECT_FALSE(isPlainNoise("●●●●●●", {0, 0, 60, 10}, 0.9f));  // a password field
  EXPECT_FALSE(isPlainNoise("口语", {0, 0, 28, 14}, 0.9f));
  // The word 口 alone: a check box read so is told from it by its ink.
  EXPECT_FALSE(isPlainNoise("口", {0, 0, 14, 14}, 0.9f));
  EXPECT_FALSE(isPlainNoise("號", {0, 0, 20, 20}, 0.9f));
  EXPECT_FALSE(isPlainNoise("OK", {0, 0, 30, 20}, 0.8f));
  EXPECT_FALSE(isPlainNoise("Customer: Northwind Traders", {0, 0, 300, 20}, 0.6f));
}

}  // namespace
}  // namespace tarnwick::ocr
