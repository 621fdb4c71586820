/*
 * Checks LogMelFeatures on a pure tone followed by silent padding, and on audio longer than the
 * frames asked for.
 */
#include "platform/linux/log_mel_features.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace tarnwick::speech::platform {
namespace {

TEST(LogMelFeatures, ATonePeaksInItsBandAndSilenceAfterItIsTheFloor) {
  constexpr size_t kFrames = 300;  // 3 s
  std::vector<float> tone(16000);  // 1 s of 1 kHz
  for (size_t i = 0; i < tone.size(); ++i)
    tone[i] = 0.5f * std::sin(2 * M_PI * 1000 * double(i) / 16000);
  const LogMelFeatures spectrogram;
  const std::vector<float> mel = spectrogram.of(tone, kFrames);
  ASSERT_EQ(mel.size(), LogMelFeatures::kBands * kFrames);
  const auto at = [&](size_t band, size_t frame) { return mel[band * kFrames + frame]; };

  // 1 kHz is mel 15 on Slaney's scale; of 80 bands up to 8 kHz (mel 45.2 or
  // so) the peak is in band 25 or 26.
  size_t peak = 0;
  // Frame 50 is centred on sample 50 * 160 = 8000, the middle of the tone, so its window sees
  // neither edge.
  for (size_t band = 0; band < LogMelFeatures::kBands; ++band) {
    if (at(band, 50) > at(peak, 50)) peak = band;
  }
  EXPECT_GE(peak, 24u);
  EXPECT_LE(peak, 27u);

  const float loudest = *std::max_element(mel.begin(), mel.end());
  const float floor = *std::min_element(mel.begin(), mel.end());
  EXPECT_NEAR(loudest - floor, 2.0f, 1e-4) << "8 decades below the loudest, scaled by a quarter";
  // Frame 200 is centred on sample 32000, far beyond the tone's end at 16000. Exact equality holds
  // because silent values are all raised to the same floor.
  for (size_t band = 0; band < LogMelFeatures::kBands; ++band) {
    EXPECT_EQ(at(band, 200), floor) << "silence after the tone";
  }
}

TEST(LogMelFeatures, AudioLongerThanTheWindowIsCut) {
  const LogMelFeatures spectrogram;
  // Five seconds would fill 500 frames; the result keeps the 100 asked for.
  const std::vector<float> mel = spectrogram.of(std::vector<float>(16000 * 5, 0.1f), 100);
  EXPECT_EQ(mel.size(), LogMelFeatures::kBands * 100);
}

}  // namespace
}  // namespace tarnwick::speech::platform
