#include "engine/spatial/binaural.h"

#include <cmath>
#include <initializer_list>

#include <emmintrin.h>

#include "engine/numeric/numeric.h"
#include "engine/spatial/paths.h"
#include "engine/spatial/room.h"

namespace {

constexpr long double kPi = kSpatialPi;
constexpr float kEarSpan = 0.00066f;         // seconds of delay between the two ears at most
constexpr float kShadowCorner = 4453.333f;   // head-shadow corner, in units of the rate
constexpr float kReflectionStep = 2.2675737e-5f;  // the float just below 1/44100: frames per unit
constexpr uint32_t kMeasurePoints = 128;
constexpr uint32_t kReflections = 5;
constexpr float kReflectionLevel[kReflections] = {0.2f, -0.4f, 0.2f, -0.1f, 0.1f};
constexpr float kMeasureFloor = 0.2f;

// The gain is 1 at frequency 0, where b0 + b1 equals 1 + a1, and alpha at Nyquist, where (b0 - b1)
// / (1 - a1) = 2 alpha / 2. So alpha sets the treble without touching the bass.
ConvShelfFilter Shelf(long double alpha, long double beta) {
  ConvShelfFilter f{};
  f.b0 = static_cast<float>((beta + alpha) / (beta + 1));
  f.b1 = static_cast<float>((beta - alpha) / (beta + 1));
  f.a1 = static_cast<float>((beta - 1) / (beta + 1));
  return f;
}

long double ShadowAlpha(long double x) { return 0.71f + 0.61f * ConvCos(1.2f * std::fabs(x)); }

// Magnitude of the shelf at omega, in the form the gain normalisation is tuned to.
long double ShelfMeasure(const ConvShelfFilter& f, long double cosw) {
  // x*x + y*y is at least |x*y|, so neither sum can be negative and the divisor is at least 3/4:
  // root and quotient need no guard.
  const long double b0 = f.b0, b1 = f.b1, a1 = f.a1;
  return std::sqrt((b1 * b0 * cosw + b0 * b0 + b1 * b1) / (a1 * cosw + 1 + a1 * a1));
}

long double Measure(const ConvShelfFilter& nearEar, const ConvShelfFilter& farEar, long double theta, uint32_t rate) {
  const long double a = std::fabs(theta);
  const long double e = a <= kPi / 2 ? 0.0L : kPi;
  const long double q = ConvCos(a + kPi);
  const long double r = rate * static_cast<long double>(kReflectionStep);
  // Delays in truncated frames. In front e is 0 and the angle drops out: at 48 kHz r is about
  // 1.088, giving 2, 4, 7, 11 and 14. Straight behind, q and sin(e / 2) are 1 and the last four
  // become 9, 13, 17 and 19.
  int32_t tau[kReflections];
  tau[0] = static_cast<int32_t>((2 + q * ConvSin(e)) * r);
  constexpr int32_t kBase[] = {4, 7, 11, 13};
  for (uint32_t j = 1; j < kReflections; ++j) {
    tau[j] = static_cast<int32_t>((kBase[j - 1] + 5 * q * ConvSin(e / 2)) * r);
  }
  long double peak = 0.0L;
  for (uint32_t i = 0; i < kMeasurePoints; ++i) {
    const long double w = 2 * kPi * i / kMeasurePoints;
    long double P = 0.0L;
    for (uint32_t j = 0; j < kReflections; ++j) P += kReflectionLevel[j] * static_cast<long double>(kReflectionLevel[j]);
    for (uint32_t j = 0; j < kReflections; ++j) {
      for (uint32_t k = j + 1; k < kReflections; ++k) {
        P += 2 * static_cast<long double>(kReflectionLevel[j]) * kReflectionLevel[k] * ConvCos(w * (tau[j] - tau[k]));
      }
    }
    // The levels sum to 0, so at w = 0 rounding alone decides the sign of P, and sqrt of a
    // negative value would be NaN.
    if (P < 0) P = 0;
    const long double cosw = ConvCos(w);
    for (const ConvShelfFilter* f : {&nearEar, &farEar}) {
      const long double m = (std::sqrt(P) + kMeasureFloor) * ShelfMeasure(*f, cosw);
      if (m > peak) peak = m;
    }
  }
  return peak;
}

}  // namespace

long double ConvBinauralDesign(ConvSpatialState* sp, uint32_t c, long double theta, uint32_t rate) {
  const uint32_t s = theta >= 0 ? 1 : 0;
  const uint32_t nearPath = 2 * c + s, farPath = 2 * c + 1 - s;

  const int32_t N = static_cast<int32_t>(rate * static_cast<long double>(kEarSpan));
  const int32_t k = static_cast<int32_t>(std::fabs(ConvSin(theta) * N) * 0.5f + 0.5f);
  const int32_t nearDelay = N / 2 - k, farDelay = N / 2 + k;
  sp->earDelay[nearPath] = nearDelay > 1 ? nearDelay : 1;
  sp->earDelay[farPath] = farDelay > 1 ? farDelay : 1;

  const long double beta = kShadowCorner / static_cast<long double>(rate);
  const long double a = std::fabs(theta);
  const long double farAngle = a < kPi / 2 ? a + kPi / 2 : a - kPi - kPi / 2;
  sp->shelf[nearPath] = Shelf(ShadowAlpha(a - kPi / 2), beta);
  sp->shelf[farPath] = Shelf(ShadowAlpha(farAngle), beta);

  return Measure(sp->shelf[nearPath], sp->shelf[farPath], theta, rate);
}

namespace {

// The shelves as written: each sum in extended precision, the output a float.
void ShelfRuns(ConvShelfFilter* filters, uint32_t count, const float* const* sources, float* const* destinations,
               uint32_t n) {
  ConvRunSideBySide(filters, count, sources, destinations, n, [](ConvShelfFilter& f, float x, uint32_t) {
    // lastIn and lastOut still hold the previous frame here, so lastIn may be replaced only after
    // this sum.
    f.lastOut = static_cast<float>(f.b0 * static_cast<long double>(x) + f.b1 * static_cast<long double>(f.lastIn) -
                                   f.a1 * static_cast<long double>(f.lastOut));
    f.lastIn = x;
    return f.lastOut;
  });
}

inline __m128d Lanes(float a, float b) { return _mm_set_pd(b, a); }

// The same shelves in double, a channel's two paths (which share their input) in the two lanes
// of a pair. Every product is of two floats, exact in double. Where b0 x + b1 x' is exact in
// double too, the extended sum is that double and the one rounding left is the difference's,
// which ConvSameFloatNudged checks. Returns false, with the filters untouched, where a frame's
// sum is not exact or its rounding is not shown alike (non-finite samples among them); the
// destinations then hold nothing of use.
template <uint32_t C>
bool ShelfPairs(ConvShelfFilter* f, const float* const* sources, float* const* destinations, uint32_t n) {
  __m128d b0[C], b1[C], a1[C], xp[C], yp[C];
  for (uint32_t c = 0; c < C; ++c) {
    const ConvShelfFilter& l = f[2 * c];
    const ConvShelfFilter& r = f[2 * c + 1];
    b0[c] = Lanes(l.b0, r.b0);
    b1[c] = Lanes(l.b1, r.b1);
    a1[c] = Lanes(l.a1, r.a1);
    xp[c] = Lanes(l.lastIn, r.lastIn);
    yp[c] = Lanes(l.lastOut, r.lastOut);
  }
  __m128d exact = _mm_cmpeq_pd(_mm_setzero_pd(), _mm_setzero_pd());
  __m128 alike = _mm_castpd_ps(exact);
  for (uint32_t i = 0; i < n; ++i) {
#pragma GCC unroll 8
    for (uint32_t c = 0; c < C; ++c) {
      const __m128d x = _mm_set1_pd(sources[2 * c][i]);
      const __m128d p = _mm_mul_pd(b0[c], x);
      const __m128d q = _mm_mul_pd(b1[c], xp[c]);
      const __m128d s = _mm_add_pd(p, q);
      // The sum is exact where taking either term back off gives the other.
      exact = _mm_and_pd(exact, _mm_and_pd(_mm_cmpeq_pd(_mm_sub_pd(s, p), q), _mm_cmpeq_pd(_mm_sub_pd(s, q), p)));
      const __m128d h = _mm_sub_pd(s, _mm_mul_pd(a1[c], yp[c]));
      const __m128 y = _mm_cvtpd_ps(h);
      alike = ConvSameFloatNudged(alike, h);
      xp[c] = x;
      yp[c] = _mm_cvtps_pd(y);
      _mm_store_ss(destinations[2 * c] + i, y);
      _mm_store_ss(destinations[2 * c + 1] + i, _mm_shuffle_ps(y, y, 1));
    }
  }
  if (_mm_movemask_pd(exact) != 3 || !ConvBothAlike(alike)) return false;
  for (uint32_t c = 0; c < C && n > 0; ++c) {
    for (uint32_t side = 0; side < 2; ++side) {
      f[2 * c + side].lastIn = sources[2 * c][n - 1];
      f[2 * c + side].lastOut = destinations[2 * c + side][n - 1];
    }
  }
  return true;
}

using ShelfPairsFn = bool (*)(ConvShelfFilter*, const float* const*, float* const*, uint32_t);
constexpr ShelfPairsFn kShelfPairs[kConvSpatialChannels] = {ShelfPairs<1>, ShelfPairs<2>, ShelfPairs<3>,
                                                            ShelfPairs<4>, ShelfPairs<5>, ShelfPairs<6>,
                                                            ShelfPairs<7>, ShelfPairs<8>};

// Every path's shelf through the block: in double where that is shown to give the same bits,
// else as written.
void Shelves(ConvSpatialState* sp, const float* const* sources, float* const* destinations, uint32_t n) {
  const uint32_t C = sp->channels;
  if (C == 0) return;
  if (!kShelfPairs[C - 1](sp->shelf, sources, destinations, n)) ShelfRuns(sp->shelf, 2 * C, sources, destinations, n);
}

// Adds the source times gain, D frames late, into one side of the interleaved stereo output; the
// line is a ring of D >= 1 samples entered at position modulo D, taken in runs without a wrap.
void EarDelay(const float* source, float gain, float* line, float* output, int32_t D, uint64_t position,
              uint32_t n, uint32_t side) {
  const uint32_t length = static_cast<uint32_t>(D);
  uint32_t k = static_cast<uint32_t>(position % length);
  for (uint32_t i = 0; i < n;) {
    const uint32_t run = length - k < n - i ? length - k : n - i;
    float* out = output + 2 * static_cast<size_t>(i) + side;
    float* ring = line + k;
    const float* in = source + i;
    for (uint32_t r = 0; r < run; ++r) {
      out[2 * static_cast<size_t>(r)] += ring[r];
      ring[r] = in[r] * gain;
    }
    i += run;
    k += run;
    if (k == length) k = 0;
  }
}

}  // namespace

void ConvBinauralRender(ConvSpatialState* sp, float* output, uint32_t n) {
  const uint32_t paths = 2 * sp->channels;
  const ConvPathBlocks blocks = ConvSpatialPathBlocks(*sp, n);
  float* const* ears = blocks.rendered;
  Shelves(sp, blocks.source, ears, n);
  for (uint32_t p = 0; p < paths; ++p) {
    const uint32_t c = p / 2, side = p % 2;
    ConvAllpassSend(sp->roomBus, sp->sendLines + static_cast<size_t>(p) * sp->sendLineLength, output, sp->sendDelay[p],
                    sp->renderPosition, n, sp->sendCoef[p], sp->roomSend[c], side);
    EarDelay(ears[p], sp->directGain[c], sp->earLines + static_cast<size_t>(p) * sp->earLineLength, output,
             sp->earDelay[p], sp->renderPosition, n, side);
  }
}
