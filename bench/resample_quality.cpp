/*
 * Measures a resampler by feeding it pure sine tones and fitting a sine of known frequency to what
 * comes out. MeasureQuality runs three tones, each through a newly made resampler: Tone builds the
 * signal, Convert pushes it through in blocks, and FitTone splits channel 0 of the result into
 * fitted tone and remainder. Db turns the chosen ratio into decibels.
 */
#include "bench/resample_quality.h"

#include <cmath>

namespace {

constexpr double kPi = 3.141592653589793;
constexpr int kChannels = 2;
constexpr size_t kBlock = 4096;

std::vector<float> Tone(double freq, uint32_t rate, double seconds, double amplitude) {
  const size_t frames = static_cast<size_t>(seconds * rate);
  std::vector<float> v(frames * kChannels);
  for (size_t f = 0; f < frames; ++f) {
    const float x = static_cast<float>(amplitude * std::sin(2 * kPi * freq * f / rate));
    for (int c = 0; c < kChannels; ++c) v[f * kChannels + c] = x;
  }
  return v;
}

std::vector<float> Convert(const BenchCandidate& cand, uint32_t in, uint32_t out,
                           const std::vector<float>& signal) {
  auto r = cand.make(in, out, kChannels);
  std::vector<float> result;
  const size_t frames = signal.size() / kChannels;
  for (size_t at = 0; at < frames; at += kBlock) {
    const size_t n = std::min(kBlock, frames - at);
    // The end-of-input flag is true only for the last block: 88200 frames give 21 full blocks,
    // then 2184 frames with the flag set.
    r->Process(signal.data() + at * kChannels, n, at + n == frames, &result);
  }
  return result;
}

// Channel 0 of the steady part of `out` (a quarter second cut at each end, which covers every
// resampler's delay), fitted to a sin + b cos + c at `freq`.
struct Fit {
  double amplitude;  // of the fitted sine
  double residual;   // rms of what the fit leaves
  double rms;        // of the whole segment
};

Fit FitTone(const std::vector<float>& out, uint32_t rate, double freq) {
  const size_t frames = out.size() / kChannels, skip = rate / 4;
  double m[3][4] = {};
  std::vector<double> x;
  // Adding skip to f, rather than subtracting it from frames, keeps the unsigned comparison from
  // wrapping when the output is short.
  for (size_t f = skip; f + skip < frames; ++f) x.push_back(out[f * kChannels]);
  auto basis = [&](size_t i, double b[3]) {
    const double w = 2 * kPi * freq * static_cast<double>(i + skip) / rate;
    b[0] = std::sin(w), b[1] = std::cos(w), b[2] = 1.0;
  };
  for (size_t i = 0; i < x.size(); ++i) {
    double b[3];
    basis(i, b);
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) m[r][c] += b[r] * b[c];
      m[r][3] += b[r] * x[i];
    }
  }
  for (int p = 0; p < 3; ++p) {  // Gauss-Jordan on the 3x3 normal equations
    for (int r = 0; r < 3; ++r) {
      if (r == p) continue;
      const double k = m[r][p] / m[p][p];
      for (int c = 0; c < 4; ++c) m[r][c] -= k * m[p][c];
    }
  }
  // The matrix is now diagonal, so each unknown is one division. Sine and cosine together absorb
  // any phase, so the resampler's delay does not alter the amplitude.
  const double a = m[0][3] / m[0][0], b = m[1][3] / m[1][1], dc = m[2][3] / m[2][2];
  double res = 0, all = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    double bs[3];
    basis(i, bs);
    const double e = x[i] - (a * bs[0] + b * bs[1] + dc);
    res += e * e;
    all += x[i] * x[i];
  }
  return {std::hypot(a, b), std::sqrt(res / x.size()), std::sqrt(all / x.size())};
}

// The floor keeps a zero ratio from reaching the logarithm; the lowest result is -300 dB.
double Db(double ratio) { return 20 * std::log10(std::max(ratio, 1e-15)); }

}  // namespace

QualityFigures MeasureQuality(const BenchCandidate& cand) {
  const double a1 = std::pow(10.0, -1.0 / 20);  // -1 dBFS
  const double a2 = 0.5;
  QualityFigures q;
  const Fit sine = FitTone(Convert(cand, 44100, 48000, Tone(1000, 44100, 2.0, a1)), 48000, 1000);
  // The fitted constant is already out of the residual, so a DC offset does not count as
  // distortion.
  q.thdn1k = Db(sine.residual / (sine.amplitude / std::sqrt(2.0)));
  const Fit alias = FitTone(Convert(cand, 48000, 44100, Tone(23000, 48000, 2.0, a2)), 44100, 23000);
  // 23 kHz lies above the output's 22.05 kHz limit and folds to 21.1 kHz. The whole rms is used,
  // so every leftover counts.
  q.level23k = Db(alias.rms / (a2 / std::sqrt(2.0)));
  const Fit pass = FitTone(Convert(cand, 48000, 44100, Tone(20000, 48000, 2.0, a2)), 44100, 20000);
  q.level20k = Db(pass.amplitude / a2);
  return q;
}
