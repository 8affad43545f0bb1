/*
 * Renders channels over two loudspeakers while cancelling the sound that crosses to the far ear.
 * For a direction and rate, the design step turns head-shadow and delay models into two six-tap
 * recursive filters, or into plain pan gains between the loudspeakers, then measures their peak
 * response and gives the channel a zeroed window. The render step scales the input, runs the
 * channels' filters together through those windows, and adds the results and the room sends to the
 * stereo output. The windows carry input and output history from block to block, so a channel must
 * be designed before it is rendered.
 */
#include "engine/spatial/crosstalk.h"

#include <cmath>
#include <cstring>

#include <emmintrin.h>

#include "engine/mix/pair_pan.h"
#include "engine/numeric/numeric.h"
#include "engine/spatial/paths.h"
#include "engine/spatial/room.h"
#include "engine/spatial/sparse_pairs.h"
#include "engine/spatial/spatial.h"

namespace {

constexpr float kUnitSpan = 0.00033f;        // seconds: one delay unit N is rate x this, truncated
constexpr float kShadowCorner = 4453.333f;   // head-shadow corner, in units of the rate
constexpr uint32_t kMeasurePoints = 32;

// A first-order head shadow b0 + b1 z^-1 for a source x radians away from the ear's axis.
struct Shadow {
  long double b0, b1;
};

// b0 + b1 is 2 beta / (beta + 1) whatever x is, so the angle changes only the treble: the gain at
// Nyquist is 2 alpha / (beta + 1), with alpha falling from 1.75 on the axis to 0.05 at 150
// degrees. The coefficients are rounded to float here, but later products of them are taken in
// extended precision.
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
  // Only differences between delays enter, so shifting all six alike changes nothing, and taps
  // that share a delay add up correctly because cos(0) is 1.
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

  // At 48000 frames per second 15.84 truncates to N = 15, so v is 7.5 and b2 is 15.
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
      // The other taps keep zero coefficients, which leaves output = gain x input. Their delays
      // are still set, so that tap 1 reads the frame before, as the AVX-512 chain needs in order
      // not to fall back for all channels.
      paths[side].den[0] = 1.0f;
      SetDelays(paths[side].dd, 0, 0);
    }
    return;
  }

  const Shadow h = HeadShadow(std::fmin(std::fabs(a - pi / 2), std::fabs(a + 3 * pi / 2)), beta);
  // Angle from the far ear's axis, taken the shorter way round: a source at 45 degrees gives 135,
  // one at 120 gives 150 rather than 210.
  const Shadow f = HeadShadow(a < pi / 2 ? std::fabs(a + pi / 2) : std::fabs(a - pi - pi / 2), beta);
  const Shadow i = HeadShadow(std::fabs(pi / 6 - pi / 2), beta);
  const Shadow kFull = HeadShadow(pi / 6 + pi / 2, beta);
  const Shadow k = {kFull.b0 * kCrosstalkShare, kFull.b1 * kCrosstalkShare};
  // Scales both polynomials so that den[0] becomes 1, which lets the recursion give each output
  // without a division.
  const long double D = 1 / (i.b0 * i.b0);

  // At 48 kHz and 45 degrees u is about 10.6, so aNear is 18 and aFar is -2. The near path's
  // numerator groups then start at delays 12 and 48, the far path's at 32 and 28. The common 2 N
  // keeps these delays from going negative.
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
      // Rounding can push a power near zero slightly below it, and the square root would then be
      // NaN.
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
  uint32_t spans[2], history = 1;
  for (uint32_t side = 0; side < 2; ++side) {
    const uint32_t length = static_cast<uint32_t>(LargestDelay(taps[side])) + 1;
    // The span is the smallest power of two that holds the longest delay and the current frame: a
    // largest delay of 50 gives length 51 and span 64. Both paths share one window, so its history
    // is the larger span.
    spans[side] = 1;
    while (spans[side] < length) spans[side] *= 2;
    if (spans[side] > history) history = spans[side];
  }
  const size_t frames = static_cast<size_t>(history) + kConvSparseSlack;
  // Both arrays are obtained before anything in sp changes, so a failure leaves the old filters
  // and window usable together. The input has extra floats at its end because vector loads read
  // past the last frame; the output holds two floats per frame, one for each path.
  float* input = static_cast<float*>(ConvAlloc(frames + kConvSparseOverread, sizeof(float)));
  float* output = input ? static_cast<float*>(ConvAlloc(2 * frames, sizeof(float))) : nullptr;
  if (!output) {
    ConvFree(input);
    return kConvNoMemory;
  }
  for (uint32_t side = 0; side < 2; ++side) {
    ConvSparseFilter& f = sp->sparse[2 * c + side];
    f.taps = taps[side];
    f.length = static_cast<uint32_t>(LargestDelay(taps[side])) + 1;
    f.span = spans[side];
  }
  ConvSparseWindow& w = sp->windows[c];
  ConvCrosstalkRelease(&w);
  // Writing starts at frame `history`, so the first frame's delayed reads land on the zeros before
  // it.
  w = ConvSparseWindow{input, output, history, history};
  ConvCrosstalkClear(&w);
  *measure = ConvCrosstalkMeasure(taps, kSpatialPi);
  return kConvOk;
}

void ConvCrosstalkClear(ConvSparseWindow* w) {
  if (!w->input) return;
  const size_t frames = static_cast<size_t>(w->history) + kConvSparseSlack;
  std::memset(w->input, 0, (frames + kConvSparseOverread) * sizeof(float));
  std::memset(w->output, 0, 2 * frames * sizeof(float));
  w->at = w->history;
}

// The window is left with null pointers, which ConvCrosstalkClear takes as nothing to do.
void ConvCrosstalkRelease(ConvSparseWindow* w) {
  ConvFree(w->input);
  ConvFree(w->output);
  *w = ConvSparseWindow{};
}

namespace {

// Every channel's pair of paths through the block. The windows of all channels fill together; a
// full window's history moves back to its start.
void SparseRuns(ConvSpatialState* sp, const ConvPathBlocks& blocks, uint32_t n) {
  const uint32_t C = sp->channels;
  if (C == 0) return;
  ConvPathPair pairs[kConvSpatialChannels];
  for (uint32_t c = 0; c < C; ++c) pairs[c] = ConvPairOfPaths(sp->sparse + 2 * c);
  for (uint32_t i = 0; i < n;) {
    uint32_t run = n - i;
    float* X[kConvSpatialChannels];
    float* Y[kConvSpatialChannels];
    const float* sources[kConvSpatialPaths];
    float* rendered[kConvSpatialPaths];
    for (uint32_t c = 0; c < C; ++c) {
      const ConvSparseWindow& w = sp->windows[c];
      // One call serves all channels, so the run is cut to the least room left in any window.
      // Positions can differ, since a channel designed midway starts with its full slack. Full
      // windows are moved back below, so there is room again at the next pass and the loop
      // advances.
      if (w.history + kConvSparseSlack - w.at < run) run = w.history + kConvSparseSlack - w.at;
      X[c] = w.input + w.at;
      Y[c] = w.output + 2 * static_cast<size_t>(w.at);
    }
    for (uint32_t p = 0; p < 2 * C; ++p) {
      sources[p] = blocks.source[p] + i;
      rendered[p] = blocks.rendered[p] + i;
    }
    sp->sparsePairs(pairs, C, X, Y, sources, rendered, run);
    for (uint32_t c = 0; c < C; ++c) {
      ConvSparseWindow& w = sp->windows[c];
      w.at += run;
      if (w.at == w.history + kConvSparseSlack) {
        // The newest `history` frames go to the front, where the next run's delayed reads expect
        // them. The two ranges may overlap, hence memmove.
        std::memmove(w.input, w.input + kConvSparseSlack, w.history * sizeof(float));
        std::memmove(w.output, w.output + 2 * kConvSparseSlack, 2 * static_cast<size_t>(w.history) * sizeof(float));
        w.at = w.history;
      }
    }
    i += run;
  }
}

// x[i] *= gain, four at a time.
void Scale(float* x, float gain, uint32_t n) {
  const __m128 g = _mm_set1_ps(gain);
  uint32_t i = 0;
  for (; i + 4 <= n; i += 4) _mm_storeu_ps(x + i, _mm_mul_ps(_mm_loadu_ps(x + i), g));
  for (; i < n; ++i) x[i] *= gain;
}

// Adds a channel's two paths into the interleaved stereo output, two frames at a time.
void AddPaths(const float* left, const float* right, float* output, uint32_t n) {
  uint32_t i = 0;
  for (; i + 2 <= n; i += 2) {
    // Loads exactly two floats, so nothing past the block is read; unpacking gives l0 r0 l1 r1,
    // the output's order.
    const __m128 l = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(left + i)));
    const __m128 r = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(right + i)));
    float* out = output + 2 * static_cast<size_t>(i);
    _mm_storeu_ps(out, _mm_add_ps(_mm_loadu_ps(out), _mm_unpacklo_ps(l, r)));
  }
  if (i < n) {
    output[2 * static_cast<size_t>(i)] += left[i];
    output[2 * static_cast<size_t>(i) + 1] += right[i];
  }
}

}  // namespace

void ConvCrosstalkRender(ConvSpatialState* sp, float* output, uint32_t n) {
  // This changes the planar samples themselves, so rendering the same block twice would apply the
  // gain twice.
  for (uint32_t c = 0; c < sp->channels; ++c) Scale(sp->planar + static_cast<size_t>(c) * n, sp->directGain[c], n);
  const ConvPathBlocks blocks = ConvSpatialPathBlocks(*sp, n);
  SparseRuns(sp, blocks, n);
  for (uint32_t c = 0; c < sp->channels; ++c) {
    AddPaths(blocks.rendered[2 * c], blocks.rendered[2 * c + 1], output, n);
    for (uint32_t side = 0; side < 2; ++side) {
      const uint32_t path = 2 * c + side;
      ConvAllpassSend(sp->roomBus, sp->sendLines + static_cast<size_t>(path) * sp->sendLineLength, output,
                      sp->sendDelay[path], sp->renderPosition, n, sp->sendCoef[path], sp->roomSend[c], side);
    }
  }
}

void ConvSparsePairs_sse(const ConvPathPair* q, uint32_t channels, float* const* X, float* const* Y,
                         const float* const* sources, float* const* rendered, uint32_t run) {
  // The table is indexed from one channel, so `channels` must be at least 1; SparseRuns returns
  // early on none.
  kConvPairRuns[channels - 1](q, X, Y, sources, rendered, run);
}
