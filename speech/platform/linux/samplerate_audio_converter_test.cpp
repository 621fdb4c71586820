/*
 * Feeds synthetic tones and small hand-made buffers through the converter and measures what comes
 * out. The tone tests share one path: a sine is generated, cut into capture-sized buffers,
 * converted and flushed, then judged by length, level and zero crossings instead of exact samples.
 * Exact values are compared only where no resampling takes place.
 */
#include "platform/linux/samplerate_audio_converter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace tarnwick::speech::platform {
namespace {

// `seconds` of a sine of `frequency` Hz in every channel.
std::vector<float> sine(double rate, uint32_t channels, double frequency, double seconds) {
  const size_t frames = static_cast<size_t>(rate * seconds);
  std::vector<float> samples(frames * channels);
  for (size_t frame = 0; frame < frames; ++frame) {
    const float value =
        0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * frequency * frame / rate));
    for (uint32_t channel = 0; channel < channels; ++channel) {
      samples[frame * channels + channel] = value;
    }
  }
  return samples;
}

// Converts `samples` in buffers of `bufferFrames`, as a capture would deliver them.
std::vector<int16_t> convertInBuffers(const std::vector<float>& samples, AudioFormat format,
                                      size_t bufferFrames) {
  SampleRateConverter converter;
  std::vector<int16_t> out;
  // Samples are interleaved, so a buffer's step is frames times channels. It must not be zero, or
  // the loop would never advance.
  const size_t perBuffer = bufferFrames * format.channelCount;
  for (size_t start = 0; start < samples.size(); start += perBuffer) {
    AudioPCMBuffer buffer;
    buffer.format = format;
    // The last buffer may be short: 48000 frames in buffers of 1024 make 46 full ones and one of
    // 896.
    buffer.samples.assign(samples.begin() + start,
                          samples.begin() + std::min(samples.size(), start + perBuffer));
    buffer.frameLength = static_cast<uint32_t>(buffer.samples.size() / format.channelCount);
    converter.convert(buffer, out);
  }
  // The resampler holds back some output until it is told the input has ended; without this the
  // result would come out short.
  converter.flush(out);
  return out;
}

// Level relative to full scale, leaving out `skip` samples at both ends, where the filter meets
// the abrupt start and stop of the tone. There must be more than 2 * skip samples.
double rms(const std::vector<int16_t>& samples, size_t skip) {
  double sum = 0;
  for (size_t i = skip; i + skip < samples.size(); ++i) sum += double(samples[i]) * samples[i];
  return std::sqrt(sum / double(samples.size() - 2 * skip)) / 32767.0;
}

size_t zeroCrossings(const std::vector<int16_t>& samples) {
  size_t crossings = 0;
  for (size_t i = 1; i < samples.size(); ++i) {
    if ((samples[i - 1] < 0) != (samples[i] < 0)) ++crossings;
  }
  return crossings;
}

struct RateCase {
  double rate;
  uint32_t channels;
};

class ConverterRates : public testing::TestWithParam<RateCase> {};

// One second at 16 kHz gives 16000 samples. A sine of amplitude 0.5 has an rms of about 0.354, and
// 1000 Hz crosses zero twice a cycle, so 2000 times.
TEST_P(ConverterRates, KeepsAToneInPitchLevelAndLength) {
  const auto [rate, channels] = GetParam();
  const auto out =
      convertInBuffers(sine(rate, channels, 1000, 1.0), AudioFormat{rate, channels}, 1024);
  EXPECT_NEAR(double(out.size()), 16000, 2);
  EXPECT_NEAR(rms(out, 400), 0.5 / std::sqrt(2.0), 0.01);
  EXPECT_NEAR(double(zeroCrossings(out)), 2000, 4);
}

// Covers the path without a resampler (16000), lowering the rate by whole and fractional ratios,
// raising it (8000), and averaging two and six channels.
INSTANTIATE_TEST_SUITE_P(Formats, ConverterRates,
                         testing::Values(RateCase{16000, 1}, RateCase{48000, 2}, RateCase{44100, 1},
                                         RateCase{8000, 1}, RateCase{96000, 6}));

TEST(Converter, RemovesWhatLiesAboveTheTargetBand) {
  // 12 kHz cannot be told at 16 kHz; a naive decimation would fold it to 4 kHz.
  const auto out = convertInBuffers(sine(48000, 1, 12000, 1.0), AudioFormat{48000, 1}, 1024);
  // The input's rms is about 0.354, so this asks for roughly 51 dB of attenuation.
  EXPECT_LT(rms(out, 400), 0.001);
}

TEST(Converter, BufferBoundariesLeaveNoTrace) {
  const auto samples = sine(48000, 2, 440, 0.5);
  const auto whole = convertInBuffers(samples, AudioFormat{48000, 2}, samples.size() / 2);
  // 333 frames do not divide the 24000 evenly, so the resampler is given 72 full buffers and one
  // of 24 frames.
  const auto pieces = convertInBuffers(samples, AudioFormat{48000, 2}, 333);
  ASSERT_EQ(whole.size(), pieces.size());
  for (size_t i = 0; i < whole.size(); ++i) ASSERT_NEAR(whole[i], pieces[i], 1) << i;
}

TEST(Converter, AveragesChannels) {
  SampleRateConverter converter;
  AudioPCMBuffer buffer{
      .format = {16000, 2}, .frameLength = 2, .samples = {0.5f, 0.0f, -1.0f, 0.5f}};
  std::vector<int16_t> out;
  converter.convert(buffer, out);
  // The frames average to 0.25 and -0.25; times 32767 that is 8191.75 in size, which rounds to
  // 8192. The input already has the target rate, so the values are exact and need no flush.
  EXPECT_EQ(out, (std::vector<int16_t>{8192, -8192}));
}

TEST(Converter, SkipsBuffersOfAnUnusableFormat) {
  SampleRateConverter converter;
  AudioPCMBuffer buffer{.format = {0, 1}, .frameLength = 1, .samples = {0.5f}};
  std::vector<int16_t> out;
  converter.convert(buffer, out);
  // A usable rate this time, so that the channel check is what rejects the buffer, ahead of the
  // division by the channel count.
  buffer.format = {16000, 0};
  converter.convert(buffer, out);
  EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace tarnwick::speech::platform
