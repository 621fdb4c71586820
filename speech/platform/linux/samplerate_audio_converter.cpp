#include "platform/linux/samplerate_audio_converter.h"

#include <samplerate.h>

#include <algorithm>
#include <cmath>

namespace tarnwick::speech::platform {

namespace {

// Medium quality keeps 90 % of the band (up to 7.2 kHz at 16 kHz), above the
// 6.8 kHz the models' filter bank reaches, at a few per cent of one core.
constexpr int kConverterType = SRC_SINC_MEDIUM_QUALITY;

int16_t toSample(float value) {
  const float scaled = std::clamp(value, -1.0f, 1.0f) * 32767.0f;
  return static_cast<int16_t>(std::lrintf(scaled));
}

}  // namespace

SampleRateConverter::SampleRateConverter(double targetRate) : targetRate_(targetRate) {}

SampleRateConverter::~SampleRateConverter() {
  if (resampler_) src_delete(resampler_);
}

void SampleRateConverter::convert(const AudioPCMBuffer& buffer, std::vector<int16_t>& out) {
  const uint32_t channels = buffer.format.channelCount;
  if (buffer.format.sampleRate <= 0 || channels == 0) return;
  const size_t frames = std::min<size_t>(buffer.frameLength, buffer.samples.size() / channels);
  if (buffer.format.sampleRate != sourceRate_) restartFor(buffer.format.sampleRate, out);

  mono_.resize(frames);
  for (size_t frame = 0; frame < frames; ++frame) {
    const float* first = &buffer.samples[frame * channels];
    float sum = 0;
    for (uint32_t channel = 0; channel < channels; ++channel) sum += first[channel];
    mono_[frame] = sum / static_cast<float>(channels);
  }
  resample(mono_.data(), frames, false, out);
}

void SampleRateConverter::flush(std::vector<int16_t>& out) {
  if (resampler_) resample(nullptr, 0, true, out);
  restartFor(0, out);
}

void SampleRateConverter::restartFor(double sourceRate, std::vector<int16_t>& out) {
  if (resampler_) {
    resample(nullptr, 0, true, out);
    src_delete(resampler_);
    resampler_ = nullptr;
  }
  sourceRate_ = sourceRate;
  if (sourceRate > 0 && sourceRate != targetRate_) {
    int error = 0;
    resampler_ = src_new(kConverterType, 1, &error);
  }
}

void SampleRateConverter::resample(const float* mono, size_t frames, bool endOfInput,
                                   std::vector<int16_t>& out) {
  if (!resampler_) {
    for (size_t i = 0; i < frames; ++i) out.push_back(toSample(mono[i]));
    return;
  }
  const double ratio = targetRate_ / sourceRate_;
  SRC_DATA data{};
  // libsamplerate wants an input pointer even when there is no input.
  static const float kNoInput = 0;
  data.data_in = mono ? mono : &kNoInput;
  data.input_frames = static_cast<long>(frames);
  data.src_ratio = ratio;
  data.end_of_input = endOfInput ? 1 : 0;
  // Ask for a little more room than the ratio gives, so one call takes all input.
  resampled_.resize(static_cast<size_t>(std::ceil(frames * ratio)) + 256);
  do {
    data.data_out = resampled_.data();
    data.output_frames = static_cast<long>(resampled_.size());
    if (src_process(resampler_, &data) != 0) return;
    for (long i = 0; i < data.output_frames_gen; ++i) out.push_back(toSample(resampled_[i]));
    data.data_in += data.input_frames_used;
    data.input_frames -= data.input_frames_used;
  } while (data.input_frames > 0 || (endOfInput && data.output_frames_gen > 0));
}

}  // namespace tarnwick::speech::platform
