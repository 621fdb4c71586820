#include "platform/linux/log_mel_features.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace tarnwick::speech::platform {

namespace {

constexpr double kSampleRate = 16000;
constexpr size_t kBins = LogMelFeatures::kWindow / 2 + 1;

// Slaney's mel scale: linear below 1 kHz, logarithmic above.
double melOf(double hertz) {
  constexpr double kLinear = 200.0 / 3;
  const double logStep = std::log(6.4) / 27;
  if (hertz < 1000) return hertz / kLinear;
  return 1000 / kLinear + std::log(hertz / 1000) / logStep;
}

double hertzOf(double mel) {
  constexpr double kLinear = 200.0 / 3;
  const double logStep = std::log(6.4) / 27;
  if (mel < 1000 / kLinear) return mel * kLinear;
  return 1000 * std::exp(logStep * (mel - 1000 / kLinear));
}

using Complex = std::complex<double>;

// The roots of unity of the window's length: turn[k] = e^(-2 pi i k / kWindow).
// Never destroyed: a pass may still run while the process exits.
const std::vector<Complex>& turns() {
  static const auto* table = [] {
    auto* roots = new std::vector<Complex>(LogMelFeatures::kWindow);
    for (size_t k = 0; k < roots->size(); ++k) {
      (*roots)[k] = std::polar(1.0, -2 * std::numbers::pi * double(k) / double(roots->size()));
    }
    return roots;
  }();
  return *table;
}

// A mixed-radix Cooley-Tukey transform of `in` (n values, `stride` apart; n
// divides kWindow): 400 = 2^4 * 5^2, so the recursion splits by the
// smallest factor.
void transform(const Complex* in, size_t n, size_t stride, Complex* out) {
  if (n == 1) {
    out[0] = in[0];
    return;
  }
  size_t radix = 2;
  while (n % radix != 0) ++radix;
  const size_t part = n / radix;
  for (size_t r = 0; r < radix; ++r)
    transform(in + r * stride, part, stride * radix, out + r * part);
  const std::vector<Complex>& turn = turns();
  const size_t step = LogMelFeatures::kWindow / n;  // turn[step * j] = e^(-2 pi i j / n)
  Complex column[5];
  for (size_t k = 0; k < part; ++k) {
    for (size_t r = 0; r < radix; ++r)
      column[r] = out[r * part + k] * turn[(step * r * k) % turn.size()];
    for (size_t q = 0; q < radix; ++q) {
      Complex sum = 0;
      for (size_t r = 0; r < radix; ++r)
        sum += column[r] * turn[(step * part * r * q) % turn.size()];
      out[q * part + k] = sum;
    }
  }
}

}  // namespace

LogMelFeatures::LogMelFeatures() : window_(kWindow), filters_(kBands, std::vector<float>(kBins)) {
  for (size_t i = 0; i < kWindow; ++i) {
    window_[i] =
        static_cast<float>(0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(i) / kWindow));
  }
  std::vector<double> edges(kBands + 2);
  const double top = melOf(kSampleRate / 2);
  for (size_t i = 0; i < edges.size(); ++i)
    edges[i] = hertzOf(top * double(i) / double(kBands + 1));
  for (size_t band = 0; band < kBands; ++band) {
    const double low = edges[band], centre = edges[band + 1], high = edges[band + 2];
    const double area = 2.0 / (high - low);
    for (size_t bin = 0; bin < kBins; ++bin) {
      const double hertz = kSampleRate / 2 * double(bin) / double(kBins - 1);
      const double rising = (hertz - low) / (centre - low);
      const double falling = (high - hertz) / (high - centre);
      filters_[band][bin] = static_cast<float>(std::max(0.0, std::min(rising, falling)) * area);
    }
  }
}

std::vector<float> LogMelFeatures::of(const std::vector<float>& audio, size_t frames) const {
  const size_t samples = std::min(audio.size(), frames * kHop);
  // The padded signal's sample at `at` (counted from the reflected start).
  const auto sampleAt = [&](long at) -> double {
    const long padded = static_cast<long>(frames * kHop);
    at -= static_cast<long>(kWindow / 2);
    if (at < 0) at = -at;
    if (at >= padded) at = 2 * (padded - 1) - at;
    return at >= 0 && static_cast<size_t>(at) < samples ? audio[at] : 0.0;
  };
  constexpr float kFloor = -10;  // log10 of the smallest power counted
  std::vector<float> logMel(kBands * frames, kFloor);
  std::vector<Complex> input(kWindow), spectrum(kWindow);
  std::vector<double> power(kBins);
  // Frames whose window reaches the audio; the rest are silence.
  const size_t audible = std::min(frames, samples / kHop + kWindow / kHop + 1);
  for (size_t frame = 0; frame < audible; ++frame) {
    for (size_t i = 0; i < kWindow; ++i) {
      input[i] = sampleAt(static_cast<long>(frame * kHop + i)) * window_[i];
    }
    transform(input.data(), kWindow, 1, spectrum.data());
    for (size_t bin = 0; bin < kBins; ++bin) power[bin] = std::norm(spectrum[bin]);
    for (size_t band = 0; band < kBands; ++band) {
      double energy = 0;
      for (size_t bin = 0; bin < kBins; ++bin) energy += filters_[band][bin] * power[bin];
      logMel[band * frames + frame] = static_cast<float>(std::log10(std::max(energy, 1e-10)));
    }
  }
  const float loudest = *std::max_element(logMel.begin(), logMel.end());
  for (float& value : logMel) value = (std::max(value, loudest - 8) + 4) / 4;
  return logMel;
}

}  // namespace tarnwick::speech::platform
