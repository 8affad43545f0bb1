#include "engine/resample/design.h"

#include <algorithm>
#include <cmath>

#include "engine/numeric/numeric.h"

namespace {

// Constants are the floats nearest to their decimals, widened to double where they are used.
constexpr float kBeta = 12.0f;
constexpr float kDownCut = 0.94f;
constexpr float kSeriesEnd = 1e-10f;
constexpr double kPi = 3.141592653589793;  // the double nearest pi

uint32_t Gcd(uint32_t a, uint32_t b) {
  while (b != 0) {
    const uint32_t r = a % b;
    a = b;
    b = r;
  }
  return a;
}

// ConvBesselI0 of kLanes arguments at once, each lane with exactly the steps of one evaluation:
// the lanes' chains of multiplies and divides are independent, so they overlap (the series is
// most of a table's design time).
template <int kLanes>
void ConvBesselI0Lanes(const double* x, double* sum) {
  double u[kLanes];
  bool going[kLanes];
  bool any = false;
  for (int l = 0; l < kLanes; ++l) {
    u[l] = x[l] / 2;
    sum[l] = 1.0;
    going[l] = u[l] > kSeriesEnd;
    any = any || going[l];
  }
  for (int m = 1; any; ++m) {
    any = false;
    for (int l = 0; l < kLanes; ++l) {
      if (!going[l]) continue;
      sum[l] += u[l] * u[l];
      u[l] = u[l] * x[l] / (2 * (m + 1));
      going[l] = u[l] > kSeriesEnd;
      any = any || going[l];
    }
  }
}

}  // namespace

bool ConvResampleShapeFor(uint32_t inRate, uint32_t outRate, int32_t quality,
                          ConvResampleShape* shape) {
  if (inRate == 0 || outRate == 0 || inRate == outRate) return false;
  const uint32_t g = Gcd(inRate, outRate);
  shape->M = inRate / g;
  shape->L = outRate / g;
  shape->ratio = static_cast<double>(inRate) / static_cast<double>(outRate);
  const bool up = inRate < outRate;
  const int32_t n = quality == 1 ? (up ? 300 : 200) : (up ? 75 : 50);
  // Down-sampling widens the window by the ratio so that it spans the same time at the output.
  // Checked in double first: the truncation to int32 must not overflow, and K * L bounds the table.
  const double k = up ? n : std::trunc(n * shape->ratio);
  const double stride = std::ceil(2.0 * k / 8) * 8;
  const double bytes = stride * static_cast<double>(shape->L) * sizeof(float);
  if (!(bytes <= static_cast<double>(kConvResampleTableLimit))) return false;
  shape->K = static_cast<int32_t>(k);
  shape->taps = 2 * shape->K;
  shape->stride = static_cast<int32_t>(stride);
  shape->fc = up ? 1.0
                 : static_cast<double>(outRate) / static_cast<double>(inRate) *
                       static_cast<double>(kDownCut);
  return true;
}

double ConvBesselI0(double x) {
  double sum;
  ConvBesselI0Lanes<1>(&x, &sum);
  return sum;
}

void ConvDesignTable(const ConvResampleShape& shape, float* coefs) {
  const double beta = kBeta;
  const double i0Beta = ConvBesselI0(beta);
  const double fc = shape.fc;
  const double kk = static_cast<double>(shape.K) * shape.K;
  constexpr int kLanes = 8;  // taps whose window values are summed side by side
  for (uint32_t p = 0; p < shape.L; ++p) {
    float* row = coefs + uint64_t{p} * static_cast<uint32_t>(shape.stride);
    const double frac = static_cast<double>(p) / static_cast<double>(shape.L);
    double sum = 0.0;
    for (int32_t k0 = 1 - shape.K; k0 <= shape.K; k0 += kLanes) {
      const int n = static_cast<int>(std::min<int32_t>(kLanes, shape.K - k0 + 1));
      double arg[kLanes] = {}, i0[kLanes];
      for (int l = 0; l < n; ++l) {
        const double t = (k0 + l) - frac;
        arg[l] = std::fabs(t) > shape.K ? 0.0 : beta * std::sqrt(1.0 - t * t / kk);
      }
      ConvBesselI0Lanes<kLanes>(arg, i0);
      for (int l = 0; l < n; ++l) {
        const int32_t k = k0 + l;
        const double t = k - frac;
        const double x = fc * t * kPi;
        const double s = x == 0.0 ? 1.0 : ConvSin(x) / x;
        const double w = std::fabs(t) > shape.K ? 0.0 : i0[l] / i0Beta;
        const double h = w * s * fc;
        row[shape.K - 1 + k] = static_cast<float>(h);
        sum += h;
      }
    }
    // The scale is rounded to float first, so every tap is the float product of two floats.
    const float scale = static_cast<float>(1.0 / sum);
    for (int32_t j = 0; j < shape.taps; ++j) {
      row[j] = static_cast<float>(static_cast<double>(row[j]) * scale);
    }
    for (int32_t j = shape.taps; j < shape.stride; ++j) row[j] = 0.0f;
  }
}
