#pragma once

#include <cstddef>
#include <vector>

namespace tarnwick::speech::platform {

// The log-mel spectrogram that Whisper's encoder reads: 16 kHz audio in
// frames of 400 samples (a periodic Hann window) every 160 samples, centred
// with reflected edges, 80 mel bands of Slaney's scale with area-normalized
// triangles, log10 of the power, floored 8 below the loudest value and
// scaled as (x + 4) / 4. The audio is padded with silence to `frames` frames
// (3000: the encoder's 30 seconds); frames of silence past the audio cost nothing.
//
// Threads: immutable once made; any thread.
class LogMelFeatures {
 public:
  static constexpr size_t kBands = 80;
  static constexpr size_t kHop = 160;
  static constexpr size_t kWindow = 400;

  LogMelFeatures();

  // kBands rows of `frames` values, row by row. Audio past `frames` frames is cut.
  std::vector<float> of(const std::vector<float>& audio, size_t frames) const;

 private:
  std::vector<float> window_;
  std::vector<std::vector<float>> filters_;  // kBands × (kWindow / 2 + 1)
};

}  // namespace tarnwick::speech::platform
