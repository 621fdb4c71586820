#pragma once

#include <cstdint>
#include <vector>

#include "platform/audio_engine.h"

typedef struct SRC_STATE_tag SRC_STATE;

namespace tarnwick::speech::platform {

// Turns captured audio of any rate and channel count into what the acoustic
// models take: mono 16-bit samples at `targetRate` (16 kHz). Channels are
// averaged, then a band-limited (windowed sinc) resampler from libsamplerate
// changes the rate, keeping state from one buffer to the next so that buffer
// boundaries leave no trace. A stream whose format changes starts afresh.
//
// Threads: one thread at a time (the decoder's).
class SampleRateConverter {
 public:
  explicit SampleRateConverter(double targetRate = 16000);
  ~SampleRateConverter();
  SampleRateConverter(const SampleRateConverter&) = delete;
  SampleRateConverter& operator=(const SampleRateConverter&) = delete;

  // Appends the converted samples of `buffer` to `out`. Buffers of an unusable
  // format are skipped.
  void convert(const AudioPCMBuffer& buffer, std::vector<int16_t>& out);

  // At the end of the audio: appends what the resampler still holds.
  void flush(std::vector<int16_t>& out);

 private:
  void resample(const float* mono, size_t frames, bool endOfInput, std::vector<int16_t>& out);
  void restartFor(double sourceRate, std::vector<int16_t>& out);

  double targetRate_;
  double sourceRate_ = 0;
  SRC_STATE* resampler_ = nullptr;  // null while the source already has the target rate
  std::vector<float> mono_;
  std::vector<float> resampled_;
};

}  // namespace tarnwick::speech::platform
