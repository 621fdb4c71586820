#pragma once

#include <cstddef>
#include <deque>

namespace tarnwick::speech::platform {

// Tells speech from the background in 16 kHz audio, one 20-ms frame at a
// time, by loudness against the background's own level: the quietest tenth
// of a second in the last second and a half. A steady noise (a fan, traffic,
// hiss) is soon its own floor and never speech; speech rises well above it
// and falls back between words, so the floor stays the background's.
//
// Threads: one at a time.
class VoiceActivity {
 public:
  static constexpr size_t kFrame = 320;  // 20 ms at 16 kHz

  // Whether the frame of kFrame samples is speech. `inSpeech` asks for the
  // lower bar of a frame inside an utterance, so that quiet word endings do
  // not cut it.
  bool isSpeech(const float* frame, bool inSpeech);

 private:
  void track(double decibels);

  std::deque<double> blocks_;  // the last blocks' mean power, oldest first
  double blockPower_ = 0;
  size_t blockFrames_ = 0;
  double floor_ = 0;
  bool started_ = false;
};

}  // namespace tarnwick::speech::platform
