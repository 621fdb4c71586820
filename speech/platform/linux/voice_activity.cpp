#include "platform/linux/voice_activity.h"

#include <algorithm>
#include <cmath>

namespace tarnwick::speech::platform {

namespace {

constexpr size_t kFramesPerBlock = 5;     // 0.1 s
constexpr size_t kBlocksRemembered = 15;  // 1.5 s
// How far above the floor a frame opens speech, and keeps it going.
constexpr double kOpeningRise = 6;
constexpr double kKeepingRise = 3;
// Quieter than this is silence, however quiet the background (a muted input).
constexpr double kQuietest = -60;

double decibelsOf(double power) { return 10 * std::log10(power + 1e-12); }

}  // namespace

bool VoiceActivity::isSpeech(const float* frame, bool inSpeech) {
  double power = 0;
  for (size_t i = 0; i < kFrame; ++i) power += double(frame[i]) * frame[i];
  power /= kFrame;
  const double decibels = decibelsOf(power);
  if (!started_) {
    floor_ = decibels;
    started_ = true;
  }
  const bool speech =
      decibels > kQuietest && decibels > floor_ + (inSpeech ? kKeepingRise : kOpeningRise);
  blockPower_ += power;
  if (++blockFrames_ == kFramesPerBlock) {
    track(decibelsOf(blockPower_ / kFramesPerBlock));
    blockPower_ = 0;
    blockFrames_ = 0;
  }
  return speech;
}

void VoiceActivity::track(double decibels) {
  blocks_.push_back(decibels);
  if (blocks_.size() > kBlocksRemembered) blocks_.pop_front();
  floor_ = *std::min_element(blocks_.begin(), blocks_.end());
}

}  // namespace tarnwick::speech::platform
