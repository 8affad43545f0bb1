/*
 * Computes resampled output directly from its definition, finding each output frame's place in the
 * input afresh from its number. Window turns that number into a first input frame and a phase, the
 * phase selects a coefficient row, and Sample supplies zeros outside the stream. OracleTable
 * stands apart from this path and builds one normalised row of coefficients per phase.
 */
#include "tests/support/oracle_resample.h"

#include <cmath>

namespace {

// Input frame that tap 0 of output frame i reads, and the output's phase.
void Window(const ConvResampleShape& shape, int64_t i, int64_t* first, uint32_t* phase) {
  // The quotient is the input frame at or before the point, the remainder its phase. With L = 3, M
  // = 2, K = 4 and i = 4, at is 8, so the point follows frame 2 at phase 2 and the window starts
  // at frame -1.
  const uint64_t at = static_cast<uint64_t>(i) * shape.M;
  *first = static_cast<int64_t>(at / shape.L) - (shape.K - 1);
  *phase = static_cast<uint32_t>(at % shape.L);
}

float Sample(const std::vector<float>& in, int channels, int64_t frame, int c) {
  const int64_t frames = static_cast<int64_t>(in.size()) / channels;
  return frame < 0 || frame >= frames ? 0.0f : in[frame * channels + c];
}

}  // namespace

std::vector<float> OracleResample(const ConvResampleShape& shape, const float* coefs,
                                  const std::vector<float>& in, int channels, bool endOfInput) {
  const int64_t frames = static_cast<int64_t>(in.size()) / channels;
  // The last interpolation point that may be used: the window must end inside the input, or,
  // with the silence after the end, the point itself must lie inside it.
  const int64_t lastPoint = endOfInput ? frames - 1 : frames - 1 - shape.K;
  std::vector<float> out;
  for (int64_t i = 0;; ++i) {
    int64_t first;
    uint32_t phase;
    Window(shape, i, &first, &phase);
    // The left side is the frame at or before the point, and the last tap lies K frames further
    // on. With 100 frames and K = 8 the limit is 91 without end of input, whose last tap reads
    // frame 99.
    if (first + shape.K - 1 > lastPoint) break;
    const float* row = ConvCoefRow(coefs, shape, phase);
    for (int c = 0; c < channels; ++c) {
      // The point falls exactly on an input frame, which is copied without filtering;
      // down-sampling still needs the low-pass sum here.
      if (phase == 0 && shape.M <= shape.L) {
        out.push_back(Sample(in, channels, first + shape.K - 1, c));
        continue;
      }
      long double sum = 0.0L;
      for (int32_t j = 0; j < shape.taps; ++j) {
        sum += static_cast<long double>(row[j]) * Sample(in, channels, first + j, c);
      }
      out.push_back(static_cast<float>(sum));
    }
  }
  return out;
}

// Has no copy at phase 0, so it sums the taps even where OracleResample passes a sample through.
long double OracleAbsSum(const ConvResampleShape& shape, const float* coefs,
                         const std::vector<float>& in, int channels, int64_t i, int c) {
  int64_t first;
  uint32_t phase;
  Window(shape, i, &first, &phase);
  const float* row = ConvCoefRow(coefs, shape, phase);
  long double sum = 0.0L;
  for (int32_t j = 0; j < shape.taps; ++j) {
    sum += std::fabs(static_cast<long double>(row[j]) * Sample(in, channels, first + j, c));
  }
  return sum;
}

std::vector<long double> OracleTable(const ConvResampleShape& shape) {
  const long double pi = 3.141592653589793238462643383279502884L;
  // Power series of the modified Bessel function I0: for x = 2 the terms run 1, 1, 0.25 and so on.
  auto i0 = [](long double x) {  // converges to long double precision
    long double sum = 1.0L, term = 1.0L;
    for (int m = 1; term > 1e-30L * sum; ++m) {
      term *= (x / (2 * m)) * (x / (2 * m));
      sum += term;
    }
    return sum;
  };
  const long double fc = shape.fc, K = shape.K;
  std::vector<long double> table(static_cast<size_t>(shape.L) * shape.taps);
  for (uint32_t p = 0; p < shape.L; ++p) {
    long double* row = &table[static_cast<size_t>(p) * shape.taps];
    long double sum = 0.0L;
    for (int32_t k = 1 - shape.K; k <= shape.K; ++k) {
      // Distance from the point to the tap. It stays within -K to K, so the square root below
      // never gets a negative argument.
      const long double t = k - static_cast<long double>(p) / shape.L;
      const long double x = fc * t * pi;
      // At phase 0 the centre tap has x = 0, where the quotient would be 0 / 0; its limit is 1.
      const long double s = x == 0.0L ? 1.0L : std::sin(x) / x;
      const long double w = i0(12.0L * std::sqrt(1.0L - t * t / (K * K))) / i0(12.0L);
      row[shape.K - 1 + k] = w * s * fc;
      sum += w * s * fc;
    }
    // Makes each row sum to 1, so a constant input keeps its level at every phase.
    for (int32_t j = 0; j < shape.taps; ++j) row[j] /= sum;
  }
  return table;
}
