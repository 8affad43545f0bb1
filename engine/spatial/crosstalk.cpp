#include "engine/spatial/crosstalk.h"

#include <cmath>
#include <cstring>

#include <emmintrin.h>

#include "engine/mix/pair_pan.h"
#include "engine/numeric/numeric.h"
#include "engine/spatial/paths.h"
#include "engine/spatial/room.h"

namespace {

constexpr float kUnitSpan = 0.00033f;        // seconds: one delay unit N is rate x this, truncated
constexpr float kShadowCorner = 4453.333f;   // head-shadow corner, in units of the rate
constexpr uint32_t kMeasurePoints = 32;

// A first-order head shadow b0 + b1 z^-1 for a source x radians away from the ear's axis.
struct Shadow {
  long double b0, b1;
};

Shadow HeadShadow(long double x, long double beta) {
  const long double alpha = 0.9f + 0.85f * ConvCos(1.2f * x);
  return {static_cast<float>((beta + alpha) / (beta + 1)), static_cast<float>((beta - alpha) / (beta + 1))};
}

void SetDelays(int32_t* d, int32_t first, int32_t second) {
  for (int32_t j = 0; j < 3; ++j) {
    d[j] = first + j;
    d[3 + j] = second + j;
  }
}

void SetTaps(float* out, long double D, const long double (&in)[kConvSparseTaps]) {
  for (uint32_t j = 0; j < kConvSparseTaps; ++j) out[j] = static_cast<float>(D * in[j]);
}

// |X(w)|^2 of six taps at integer delays, in the cosine form of the measure.
long double PowerAt(const float* x, const int32_t* d, long double w) {
  long double sum = 0.0L;
  for (uint32_t j = 0; j < kConvSparseTaps; ++j) sum += x[j] * static_cast<long double>(x[j]);
  for (uint32_t j = 0; j < kConvSparseTaps; ++j) {
    for (uint32_t l = j + 1; l < kConvSparseTaps; ++l) {
      sum += 2 * static_cast<long double>(x[j]) * x[l] * ConvCos(w * (d[j] - d[l]));
    }
  }
  return sum;
}

int32_t LargestDelay(const ConvSparseTaps& t) {
  int32_t largest = 0;
  for (uint32_t j = 0; j < kConvSparseTaps; ++j) {
    if (t.dn[j] > largest) largest = t.dn[j];
    if (t.dd[j] > largest) largest = t.dd[j];
  }
  return largest;
}

}  // namespace

void ConvCrosstalkPaths(uint32_t rate, long double theta, long double pi, ConvSparseTaps paths[2]) {
  const long double beta = kShadowCorner / static_cast<long double>(rate);
  const uint32_t s = theta >= 0 ? 1 : 0;
  ConvSparseTaps& nearPath = paths[s];
  ConvSparseTaps& farPath = paths[1 - s];
  nearPath = farPath = ConvSparseTaps{};

  const int32_t N = static_cast<int32_t>(rate * static_cast<long double>(kUnitSpan));
  const float u = static_cast<float>(std::fabs(N * ConvSin(theta)));
  const float v = static_cast<float>(std::fabs(N * ConvSin(pi / 6)));
  const long double vl = v;  // the delay units' sums in extended precision, not in float
  const int32_t b2 = static_cast<int32_t>(2 * vl + 0.5f);

  const long double a = std::fabs(theta);
  if (a <= pi / 6) {
    const double azimuths[2] = {static_cast<double>(-pi / 6), static_cast<double>(pi / 6)};
    float g[2] = {0.0f, 0.0f};
    ConvPairPan(static_cast<double>(theta), g, azimuths, 2);
    for (uint32_t side = 0; side < 2; ++side) {
      paths[side].num[0] = g[side];
      paths[side].den[0] = 1.0f;
      SetDelays(paths[side].dd, 0, 0);
    }
    return;
  }

  const Shadow h = HeadShadow(std::fmin(std::fabs(a - pi / 2), std::fabs(a + 3 * pi / 2)), beta);
  const Shadow f = HeadShadow(a < pi / 2 ? std::fabs(a + pi / 2) : std::fabs(a - pi - pi / 2), beta);
  const Shadow i = HeadShadow(std::fabs(pi / 6 - pi / 2), beta);
  const Shadow kFull = HeadShadow(pi / 6 + pi / 2, beta);
  const Shadow k = {kFull.b0 * kCrosstalkShare, kFull.b1 * kCrosstalkShare};
  const long double D = 1 / (i.b0 * i.b0);

  const int32_t aNear = static_cast<int32_t>(vl + u + 0.5f);
  const int32_t aFar = static_cast<int32_t>(vl - u + 0.5f);  // toward zero: 0 or below once u > v
  SetDelays(nearPath.dn, 2 * N - aNear, 2 * N + aNear);
  SetDelays(farPath.dn, 2 * N - aFar, 2 * N + aFar);
  SetDelays(nearPath.dd, 0, 2 * b2);
  SetDelays(farPath.dd, 0, 2 * b2);
  // Each path: its own ear's shadow times the near-ear loudspeaker response, minus the other
  // ear's shadow times the far-ear loudspeaker response, over the near-ear response squared minus
  // the far-ear response squared 2 b2 frames later.
  SetTaps(nearPath.num, D, {h.b0 * i.b0, h.b0 * i.b1 + h.b1 * i.b0, h.b1 * i.b1, -k.b0 * f.b0,
                            -(k.b0 * f.b1 + k.b1 * f.b0), -k.b1 * f.b1});
  SetTaps(farPath.num, D, {f.b0 * i.b0, f.b0 * i.b1 + f.b1 * i.b0, f.b1 * i.b1, -k.b0 * h.b0,
                           -(k.b0 * h.b1 + k.b1 * h.b0), -k.b1 * h.b1});
  const long double den[kConvSparseTaps] = {i.b0 * i.b0, 2 * i.b0 * i.b1, i.b1 * i.b1, -k.b0 * k.b0,
                                            -2 * k.b0 * k.b1, -k.b1 * k.b1};
  SetTaps(nearPath.den, D, den);
  SetTaps(farPath.den, D, den);
}

long double ConvCrosstalkMeasure(const ConvSparseTaps paths[2], long double pi) {
  long double peak = 0.0L;
  for (uint32_t k = 0; k < kMeasurePoints; ++k) {
    const long double w = k * pi / (kMeasurePoints - 1);
    for (uint32_t side = 0; side < 2; ++side) {
      const ConvSparseTaps& t = paths[side];
      long double R = PowerAt(t.num, t.dn, w) / PowerAt(t.den, t.dd, w);
      if (R < 0) R = 0;
      const long double m = std::sqrt(R);
      if (m > peak) peak = m;
    }
  }
  return peak;
}

ConvResult ConvCrosstalkDesign(ConvSpatialState* sp, uint32_t c, long double theta, uint32_t rate,
                               long double* measure) {
  ConvSparseTaps taps[2];
  ConvCrosstalkPaths(rate, theta, kSpatialPi, taps);
  for (uint32_t side = 0; side < 2; ++side) {
    ConvSparseFilter& f = sp->sparse[2 * c + side];
    const uint32_t length = static_cast<uint32_t>(LargestDelay(taps[side])) + 1;
    uint32_t span = 1;
    while (span < length) span *= 2;
    float* ring = static_cast<float*>(ConvAlloc(2 * static_cast<size_t>(span), sizeof(float)));
    if (!ring) return kConvNoMemory;
    std::memset(ring, 0, 2 * static_cast<size_t>(span) * sizeof(float));
    ConvFree(f.ring);
    f.ring = ring;
    f.length = length;
    f.span = span;
    f.position = 0;
    f.taps = taps[side];
  }
  *measure = ConvCrosstalkMeasure(taps, kSpatialPi);
  return kConvOk;
}

namespace {

// Two samples, one from each lane's ring, as a pair of doubles (lane 0 low).
inline __m128d PairAt(const float* a, uint32_t i, const float* b, uint32_t j) {
  return _mm_cvtps_pd(_mm_unpacklo_ps(_mm_load_ss(a + i), _mm_load_ss(b + j)));
}

// The two paths of one channel side by side, one in each lane of a pair of doubles. Each lane
// takes the steps of the recursion as written: y stays a float after every step, and each step
// adds an exact product of two floats in double precision (48 bits of product fit its 53) before
// rounding, with the operands in the written order.
struct PathPair {
  __m128d num[kConvSparseTaps], den[kConvSparseTaps];
  const ConvSparseTaps* ta;
  const ConvSparseTaps* tb;
  float* inA;
  float* outA;
  float* inB;
  float* outB;
  uint32_t ma, mb;  // ring masks
  uint32_t pa, pb;  // ring positions of the sample in hand
};

PathPair Pair(ConvSparseFilter* f) {
  PathPair q;
  q.ta = &f[0].taps;
  q.tb = &f[1].taps;
  for (uint32_t j = 0; j < kConvSparseTaps; ++j) {
    q.num[j] = _mm_set_pd(q.tb->num[j], q.ta->num[j]);
    q.den[j] = _mm_set_pd(q.tb->den[j], q.ta->den[j]);
  }
  q.ma = f[0].span - 1;
  q.mb = f[1].span - 1;
  q.inA = f[0].ring;
  q.outA = q.inA + f[0].span;
  q.inB = f[1].ring;
  q.outB = q.inB + f[1].span;
  q.pa = static_cast<uint32_t>(f[0].position) & q.ma;
  q.pb = static_cast<uint32_t>(f[1].position) & q.mb;
  return q;
}

// One sample x of both paths; returns y (lane 0 the first path's) and advances the rings.
inline __m128 PairStep(PathPair& q, float x) {
  const ConvSparseTaps& ta = *q.ta;
  const ConvSparseTaps& tb = *q.tb;
  const uint32_t pa = q.pa, pb = q.pb, ma = q.ma, mb = q.mb;
  q.inA[pa] = x;  // a tap of delay 0 reads the sample just stored
  q.inB[pb] = x;
  __m128 y = _mm_cvtpd_ps(_mm_mul_pd(PairAt(q.inA, (pa - ta.dn[0]) & ma, q.inB, (pb - tb.dn[0]) & mb), q.num[0]));
  for (uint32_t j = 1; j < kConvSparseTaps; ++j) {
    const __m128d in = PairAt(q.inA, (pa - ta.dn[j]) & ma, q.inB, (pb - tb.dn[j]) & mb);
    y = _mm_cvtpd_ps(_mm_add_pd(_mm_cvtps_pd(y), _mm_mul_pd(in, q.num[j])));
    const __m128d out = PairAt(q.outA, (pa - ta.dd[j]) & ma, q.outB, (pb - tb.dd[j]) & mb);
    y = _mm_cvtpd_ps(_mm_sub_pd(_mm_cvtps_pd(y), _mm_mul_pd(q.den[j], out)));
  }
  _mm_store_ss(q.outA + pa, y);
  _mm_store_ss(q.outB + pb, _mm_shuffle_ps(y, y, 1));
  q.pa = (pa + 1) & ma;
  q.pb = (pb + 1) & mb;
  return y;
}

// Every channel's pair of paths, sample by sample: each pair is a recursion through a rounded
// output, and independent ones overlap where one after the other would wait.
void SparseRuns(ConvSpatialState* sp, const ConvPathBlocks& blocks, uint32_t n) {
  const uint32_t C = sp->channels;
  PathPair pairs[kConvSpatialChannels];
  for (uint32_t c = 0; c < C; ++c) pairs[c] = Pair(sp->sparse + 2 * c);
  for (uint32_t i = 0; i < n; ++i) {
    for (uint32_t c = 0; c < C; ++c) {
      const __m128 y = PairStep(pairs[c], blocks.source[2 * c][i]);
      _mm_store_ss(blocks.rendered[2 * c] + i, y);
      _mm_store_ss(blocks.rendered[2 * c + 1] + i, _mm_shuffle_ps(y, y, 1));
    }
  }
  for (uint32_t p = 0; p < 2 * C; ++p) sp->sparse[p].position += n;
}

}  // namespace

void ConvCrosstalkRender(ConvSpatialState* sp, float* output, uint32_t n) {
  for (uint32_t c = 0; c < sp->channels; ++c) {
    float* x = sp->planar + static_cast<size_t>(c) * n;
    const float gain = sp->directGain[c];
    for (uint32_t i = 0; i < n; ++i) x[i] *= gain;
  }
  const ConvPathBlocks blocks = ConvSpatialPathBlocks(*sp, n);
  SparseRuns(sp, blocks, n);
  for (uint32_t c = 0; c < sp->channels; ++c) {
    const float* left = blocks.rendered[2 * c];
    const float* right = blocks.rendered[2 * c + 1];
    for (uint32_t i = 0; i < n; ++i) {
      output[2 * static_cast<size_t>(i)] += left[i];
      output[2 * static_cast<size_t>(i) + 1] += right[i];
    }
    for (uint32_t side = 0; side < 2; ++side) {
      const uint32_t path = 2 * c + side;
      ConvAllpassSend(sp->roomBus, sp->sendLines + static_cast<size_t>(path) * sp->sendLineLength, output,
                      sp->sendDelay[path], sp->renderPosition, n, sp->sendCoef[path], sp->roomSend[c], side);
    }
  }
}
