#include "platform/linux/voice_activity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace tarnwick::speech::platform {
namespace {

// How many 20-ms frames of `seconds` of noise at `level` the gate calls
// speech, after `warmUp` seconds of the same noise.
int speechFrames(VoiceActivity& voice, double level, double seconds, bool modulated = false) {
  static std::mt19937 random(3);
  std::normal_distribution<float> noise(0, 1);
  std::vector<float> frame(VoiceActivity::kFrame);
  int count = 0;
  const int frames = static_cast<int>(seconds / 0.02);
  for (int f = 0; f < frames; ++f) {
    // Speech rises and falls with its syllables, four a second.
    const double gain = modulated ? 0.6 + 0.5 * std::sin(f * 0.02 * 2 * 3.14159 * 4) : 1.0;
    for (float& sample : frame) sample = static_cast<float>(level * gain * noise(random));
    if (voice.isSpeech(frame.data(), false)) ++count;
  }
  return count;
}

TEST(VoiceActivity, ASteadyBackgroundIsNeverSpeechButSpeechAboveItIs) {
  const struct {
    const char* name;
    double background;
  } backgrounds[] = {{"a still room", 0.0005}, {"a fan", 0.01}, {"a loud street", 0.05}};
  for (const auto& b : backgrounds) {
    SCOPED_TRACE(b.name);
    VoiceActivity voice;
    EXPECT_EQ(speechFrames(voice, b.background, 3.0), 0);
    // Speech 12 dB above the background, with its syllable rhythm.
    EXPECT_GT(speechFrames(voice, b.background * 4, 1.0, true), 20);
    EXPECT_EQ(speechFrames(voice, b.background, 2.0), 0) << "back to the background";
  }
}

TEST(VoiceActivity, NoiseThatStartsAfterSilenceIsItsOwnFloorWithinTwoSeconds) {
  VoiceActivity voice;
  speechFrames(voice, 0.0005, 2.0);
  speechFrames(voice, 0.05, 2.0);
  EXPECT_EQ(speechFrames(voice, 0.05, 2.0), 0);
}

TEST(VoiceActivity, AMutedInputIsNeverSpeech) {
  VoiceActivity voice;
  EXPECT_EQ(speechFrames(voice, 0.0, 2.0), 0);
  EXPECT_EQ(speechFrames(voice, 0.0004, 1.0, true), 0) << "below -60 dBFS";
}

}  // namespace
}  // namespace tarnwick::speech::platform
