// The steered up-mix: analysis into the direction histogram, block completion (gains, matrix,
// centre correction), emission through the surround delay lines, draining.
#include "engine/mix/upmix_steer.h"

#include <emmintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/buffers.h"
#include "engine/conv_state.h"
#include "engine/numeric/extended_sum.h"
#include "engine/numeric/numeric.h"

namespace {

constexpr uint32_t kQuad = 0x33;

// The histogram through the panning table, one term at a time: the block's energy and each
// output's share (cur). Each product of two floats is exact in long double and in double; every
// stored sum is rounded per term. The sums start at +0 and so are never -0: a finite h times a
// weight of 0 adds +-0, which leaves them as they are, and so does an empty direction.
void PanTerms(ConvUpmixState& up, uint32_t out, float* cur) {
  for (uint32_t k = 0; k < kUpmixDirections; ++k) {
    const double h = up.histogram[k];
    if (h == 0.0) continue;
    up.energy = numeric::ExtendedSumToFloat(up.energy, h * up.rowSum[k]);
    const float* row = up.panTable + k * out;
    if (h - h == 0.0) {
      const uint8_t* used = up.panUsed + k * (out + 1);
      for (uint32_t u = 1; u <= used[0]; ++u) {
        const uint32_t j = used[u];
        cur[j] = numeric::ExtendedSumToFloat(cur[j], h * row[j]);
      }
    } else {
      // Infinite or NaN: times 0 it is NaN.
      for (uint32_t j = 0; j < out; ++j) cur[j] = numeric::ExtendedSumToFloat(cur[j], h * row[j]);
    }
  }
}

// The directions of the block that hold something, into `bins`; false where the side-by-side sums
// of PanLanes might leave the normal floats (or a direction is not finite), so that PanTerms must
// sum them. The weights are not negative, so every nonzero sum lies between the smallest nonzero
// term and the largest direction times the largest lane sum.
bool LanesStayNormal(const ConvUpmixState& up, uint32_t* bins, uint32_t* count) {
  if (up.lanesSigned) return false;
  const __m128 zero = _mm_setzero_ps(), limit = _mm_set1_ps(0x1p127f);
  __m128 most = zero, least = limit, outside = zero;
  for (uint32_t k = 0; k < kUpmixDirections; k += 4) {
    const __m128 h = _mm_loadu_ps(up.histogram + k);
    // Negative, at least 2^127, infinite or NaN.
    outside = _mm_or_ps(outside, _mm_or_ps(_mm_cmpnge_ps(h, zero), _mm_cmpnlt_ps(h, limit)));
    most = _mm_max_ps(most, h);
    const __m128 empty = _mm_cmpeq_ps(h, zero);
    least = _mm_min_ps(least, _mm_or_ps(_mm_andnot_ps(empty, h), _mm_and_ps(empty, limit)));
  }
  if (_mm_movemask_ps(outside)) return false;
  alignas(16) float lanes[8];
  _mm_store_ps(lanes, most);
  _mm_store_ps(lanes + 4, least);
  uint32_t n = 0;
  for (uint32_t k = 0; k < kUpmixDirections; ++k) {
    bins[n] = k;
    n += up.histogram[k] != 0.0f ? 1 : 0;
  }
  *count = n;
  const double largest = std::fmax(std::fmax(lanes[0], lanes[1]), std::fmax(lanes[2], lanes[3]));
  const double smallest = std::fmin(std::fmin(lanes[4], lanes[5]), std::fmin(lanes[6], lanes[7]));
  return n == 0 || (largest * up.weightMost < 0x1p126 && smallest * up.weightLeast >= 0x1p-126);
}

// PanTerms for blocks that LanesStayNormal admits: every output's sum and the energy side by
// side, one direction after the other, in the lanes of kPairs pairs of doubles (the weights of 0
// add +0 to sums that are never -0). Each lane's term is numeric::ExtendedSumToFloat's double sum
// rounded to float: in range, that differs only on an inexact midpoint between floats, and where
// a lane lies on any midpoint every lane of the direction is summed by it instead.
template <uint32_t kPairs>
void PanLanes(ConvUpmixState& up, uint32_t out, const uint32_t* bins, uint32_t count, float* cur) {
  static_assert(2 * kPairs <= kUpmixWeightLanes, "lanes of the weights");
  const __m128i belowFloat = _mm_set_epi32(0, numeric::kBelowFloatBits, 0, numeric::kBelowFloatBits);
  const __m128i midpoint = _mm_set_epi32(0, numeric::kFloatMidpointBits, 0, numeric::kFloatMidpointBits);
  double start[kUpmixWeightLanes] = {};
  for (uint32_t j = 0; j < out; ++j) start[j] = cur[j];
  start[out] = up.energy;
  __m128d sums[kPairs];
#pragma GCC unroll 5
  for (uint32_t p = 0; p < kPairs; ++p) sums[p] = _mm_loadu_pd(start + 2 * p);
  for (uint32_t b = 0; b < count; ++b) {
    const uint32_t k = bins[b];
    const __m128d h = _mm_set1_pd(up.histogram[k]);
    const double* w = up.laneWeights + k * kUpmixWeightLanes;
    __m128d terms[kPairs], next[kPairs];
    // The low half of each lane's compare tells (the high half compares 0 with 0).
    __m128i onMidpoint = _mm_setzero_si128();
#pragma GCC unroll 5
    for (uint32_t p = 0; p < kPairs; ++p) {
      terms[p] = _mm_mul_pd(h, _mm_loadu_pd(w + 2 * p));
      const __m128d d = _mm_add_pd(sums[p], terms[p]);
      onMidpoint =
          _mm_or_si128(onMidpoint, _mm_cmpeq_epi32(_mm_and_si128(_mm_castpd_si128(d), belowFloat), midpoint));
      next[p] = _mm_cvtps_pd(_mm_cvtpd_ps(d));
    }
    if (_mm_movemask_ps(_mm_castsi128_ps(onMidpoint)) & 5) {
      double before[2 * kPairs], term[2 * kPairs];
      for (uint32_t p = 0; p < kPairs; ++p) {
        _mm_storeu_pd(before + 2 * p, sums[p]);
        _mm_storeu_pd(term + 2 * p, terms[p]);
      }
      for (uint32_t p = 0; p < kPairs; ++p) {
        next[p] = _mm_set_pd(numeric::ExtendedSumToFloat(before[2 * p + 1], term[2 * p + 1]),
                             numeric::ExtendedSumToFloat(before[2 * p], term[2 * p]));
      }
    }
#pragma GCC unroll 5
    for (uint32_t p = 0; p < kPairs; ++p) sums[p] = next[p];
  }
  double lanes[2 * kPairs];
  for (uint32_t p = 0; p < kPairs; ++p) _mm_storeu_pd(lanes + 2 * p, sums[p]);
  for (uint32_t j = 0; j < out; ++j) cur[j] = static_cast<float>(lanes[j]);
  up.energy = static_cast<float>(lanes[out]);
}

}  // namespace

void ConvSteerPan(ConvUpmixState* up, uint32_t out, float* cur) {
  uint32_t bins[kUpmixDirections], count;
  if (LanesStayNormal(*up, bins, &count)) {
    // The outputs and the energy: out + 1 lanes.
    switch ((out + 2) / 2) {
      case 1: PanLanes<1>(*up, out, bins, count, cur); break;
      case 2: PanLanes<2>(*up, out, bins, count, cur); break;
      case 3: PanLanes<3>(*up, out, bins, count, cur); break;
      case 4: PanLanes<4>(*up, out, bins, count, cur); break;
      default: PanLanes<5>(*up, out, bins, count, cur); break;
    }
  } else {
    PanTerms(*up, out, cur);
  }
}

namespace {

// Turns the block's histogram into this block's gains, smooths them against the previous block's
// and scales the passive matrix by them; then takes a derived centre's share out of the fronts.
void CompleteBlock(ConvState* state) {
  ConvUpmixState& up = state->upmix;
  const uint32_t in = state->inFormat.channels, out = state->outFormat.channels;
  float* cur = up.gains + up.ping * out;
  const float* prev = up.gains + (1 - up.ping) * out;
  std::memset(cur, 0, sizeof(float) * out);
  ConvSteerPan(&up, out, cur);
  if (0.001f > up.energy) up.energy = 0.001f;
  float* m = up.currentMatrix;
  for (uint32_t j = 0; j < out; ++j) {
    // An output whose share of the steered energy reaches 20 % gets full gain.
    long double g = cur[j] / (static_cast<long double>(up.energy) * 0.2f);
    if (g > 1.0L) g = 1.0L;
    const long double rise = g - prev[j] > 0.0L ? g - prev[j] : 0.0L;
    const long double fall = prev[j] - g > 0.0L ? prev[j] - g : 0.0L;
    const float s = static_cast<float>(rise * up.attack - fall * up.release + prev[j]);
    cur[j] = up.direct[j] > s ? up.direct[j] : s;
    for (uint32_t i = 0; i < in; ++i) m[i * out + j] = static_cast<float>(up.staticMatrix[i * out + j] * cur[j]);
  }

  // Centre correction, for a centre derived from the two fronts, only where outputs 0, 1 and 2
  // really are FL, FR and FC (inputs 0 and 1 are FL and FR in every layout that steers).
  const uint32_t inMask = state->inFormat.channelMask, outMask = state->outFormat.channelMask;
  const int32_t* op = up.outputPositions;
  if (inMask != kQuad && (outMask & kSpeakerBits[kSpeakerFC]) && !(inMask & kSpeakerBits[kSpeakerFC]) &&
      op[kSpeakerFL] == 0 && op[kSpeakerFR] == 1 && op[kSpeakerFC] == 2) {
    float& ll = m[0];
    float& lr = m[1];
    float& lc = m[2];
    float& rl = m[out];
    float& rr = m[out + 1];
    float& rc = m[out + 2];
    const double c = 0.15f * static_cast<double>(ll < rr ? ll : rr);
    lc = static_cast<float>(lc - c);
    rc = static_cast<float>(rc - c);
    rr = static_cast<float>(std::fmax(0.0, rr - 0.15f * static_cast<double>(rc)));
    lr = static_cast<float>(-0.15f * std::fmax(0.0, static_cast<double>(rr) - lc));
    ll = static_cast<float>(std::fmax(0.0, ll - 0.15f * static_cast<double>(lc)));
    rl = static_cast<float>(-0.15f * std::fmax(0.0, static_cast<double>(ll) - rc));
  }
  ConvMatrixTranspose(&up.mixer, m);
  std::memset(up.histogram, 0, sizeof(float) * kUpmixDirections);
  up.energy = 0.0f;
}

// Whether the taps' gains are 1, -1 or 0, as the delay tables make them.
bool UnitGains(const ConvSurroundTap& tap) {
  return (tap.gain0 == 1.0f || tap.gain0 == -1.0f || tap.gain0 == 0.0f) &&
         (tap.gain1 == 1.0f || tap.gain1 == -1.0f || tap.gain1 == 0.0f);
}

// Each derived (or carried) surround output of `count` frames through its two taps. Line
// positions are (writePos + t) mod N, kept as running indices that wrap, without a division per
// sample. A run of frames, within which no index wraps, first goes into the line; its taps then
// read the line where it lies, and the sums go back into the frames.
void SurroundDelay(ConvState* state, float* out, uint32_t count) {
  constexpr uint32_t kRun = 64;  // frames per run at most, a multiple of 4
  ConvUpmixState& up = state->upmix;
  const uint32_t channels = state->outFormat.channels;
  const uint32_t n = static_cast<uint32_t>(up.delayLength);
  const uint32_t start = static_cast<uint32_t>(up.writePos % n);
  for (uint32_t s = 0; s < up.surroundCount; ++s) {
    const uint32_t j = channels - up.surroundCount + s;
    float* line = up.delayLines + size_t{s} * n;
    const ConvSurroundTap& tap = up.surroundTaps[s];
    // Each read is (w - delay) mod N, that is w + (N - delay) wrapped once.
    uint32_t w = start;
    uint32_t r[2] = {(w + (n - static_cast<uint32_t>(tap.delay0))) % n, (w + (n - static_cast<uint32_t>(tap.delay1))) % n};
    for (uint32_t at = 0; at < count;) {
      uint32_t run = count - at < kRun ? count - at : kRun;
      if (n - w < run) run = n - w;
      for (const uint32_t read : r) {
        if (n - read < run) run = n - read;
        // Frame by frame, a read never sees a sample that a later frame of the run writes.
        if (read > w && read - w < run) run = read - w;
      }
      float* frames = out + size_t{at} * channels + j;
      for (uint32_t t = 0; t < run; ++t) line[w + t] = frames[size_t{t} * channels];
      // The sums take groups of four: the taps read the line in place where that stays inside
      // it (the lanes past the run add nothing), else a copy padded with zeros.
      const uint32_t whole = (run + 3) & ~3u;
      const float* taps[2];
      float copies[2][kRun];
      for (uint32_t k = 0; k < 2; ++k) {
        if (r[k] + whole <= n) {
          taps[k] = line + r[k];
        } else {
          for (uint32_t t = 0; t < whole; ++t) copies[k][t] = t < run ? line[r[k] + t] : 0.0f;
          taps[k] = copies[k];
        }
      }
      float sums[kRun];
      ConvSurroundSums(tap, taps[0], taps[1], sums, whole);
      for (uint32_t t = 0; t < run; ++t) frames[size_t{t} * channels] = sums[t];
      at += run;
      w += run;
      if (w == n) w = 0;
      for (uint32_t& read : r) {
        read += run;
        if (read == n) read = 0;
      }
    }
  }
}

// Pops `frames` queued frames, mixes them into the destination at frame `at` and delays them.
void Emit(ConvState* state, float* destination, uint32_t at, uint32_t frames) {
  ConvUpmixState& up = state->upmix;
  const uint32_t in = state->inFormat.channels, out = state->outFormat.channels;
  FifoPop(&up.queue, up.blockBuffer, frames * in);
  float* target = destination + size_t{at} * out;
  ConvMatrixApply(&up.mixer, up.blockBuffer, target, frames);
  SurroundDelay(state, target, frames);
  up.writePos += frames;
}

// One pair as defined, in the x87 unit, which no mode of the SSE unit reaches.
float DefinedTapSum(const ConvSurroundTap& tap, float x0, float x1) {
  return static_cast<float>(static_cast<long double>(tap.gain1) * x1 + static_cast<long double>(tap.gain0) * x0);
}

}  // namespace

// With gains of 1, -1 or 0 the products are the samples, negated or +-0, and float arithmetic
// gives the same float: a sum of two floats needs more than the 64 bits of long double only where
// the smaller lies 2^-39 or more below the larger, and then neither the long double sum nor the
// exact sum comes near a midpoint between floats, so both round to the larger, as the float sum
// does. Summed as defined are a NaN, whose payload the two units choose by rules of their own (an
// infinite sample times 0 is one), and subnormal samples and sums, which a host's flush-to-zero
// or denormals-are-zero mode would change in float arithmetic and not in the x87 unit's. The
// tests look at the bits, which those modes leave alone.
void ConvSurroundSums(const ConvSurroundTap& tap, const float* x0, const float* x1, float* sums, uint32_t count) {
  if (!UnitGains(tap)) {
    for (uint32_t t = 0; t < count; ++t) sums[t] = DefinedTapSum(tap, x0[t], x1[t]);
    return;
  }
  const __m128 gain0 = _mm_set1_ps(tap.gain0), gain1 = _mm_set1_ps(tap.gain1);
  const __m128i magnitude = _mm_set1_epi32(0x7FFFFFFF), normal = _mm_set1_epi32(0x00800000);
  const __m128i infinity = _mm_set1_epi32(0x7F800000), zero = _mm_setzero_si128();
  for (uint32_t t = 0; t < count; t += 4) {
    const __m128 a = _mm_loadu_ps(x0 + t), b = _mm_loadu_ps(x1 + t);
    const __m128 y = _mm_add_ps(_mm_mul_ps(gain1, b), _mm_mul_ps(gain0, a));
    _mm_storeu_ps(sums + t, y);
    const __m128i ma = _mm_and_si128(_mm_castps_si128(a), magnitude), mb = _mm_and_si128(_mm_castps_si128(b), magnitude);
    const __m128i my = _mm_and_si128(_mm_castps_si128(y), magnitude);
    const __m128i subnormal = _mm_or_si128(_mm_and_si128(_mm_cmpgt_epi32(normal, ma), _mm_cmpgt_epi32(ma, zero)),
                                           _mm_and_si128(_mm_cmpgt_epi32(normal, mb), _mm_cmpgt_epi32(mb, zero)));
    const __m128i tinySum = _mm_andnot_si128(_mm_cmpeq_epi32(_mm_or_si128(ma, mb), zero), _mm_cmpgt_epi32(normal, my));
    const __m128i unusual = _mm_or_si128(_mm_or_si128(subnormal, tinySum), _mm_cmpgt_epi32(my, infinity));
    if (_mm_movemask_epi8(unusual)) {
      for (uint32_t k = t; k < t + 4; ++k) sums[k] = DefinedTapSum(tap, x0[k], x1[k]);
    }
  }
}

void ConvFilterFronts(ConvFrontFilter* filter, uint32_t to) {
  ConvHighPassPair fronts(filter->filters);
  const uint32_t from = filter->next;
  for (uint32_t f = from; f < to; ++f) {
    fronts.Step(filter->samples + size_t{f} * filter->channels, filter->left + f, filter->right + f);
  }
  fronts.Store(filter->filters, to - from);
  if (to > from) filter->next = to;
}

ConvResult ConvSteer(ConvState* state, ConvBuffer* source, ConvBuffer* destination, ConvSteerAnalysis analyse) {
  ConvUpmixState& up = state->upmix;
  // The count reserved for mixPending frames; a source never holds more.
  const uint32_t n = source->frames < state->mixPending ? source->frames : state->mixPending;
  const uint32_t in = state->inFormat.channels;
  const float* samples = ConvSamples(source);
  float* out = ConvSamples(destination);
  FifoPush(&up.queue, samples, n * in);  // cannot fail: the count has grown the queue

  float* left = up.analysisBuffer;
  float* right = up.analysisBuffer + up.analysisCapacity;
  for (uint32_t f = n; f < up.analysisCapacity; ++f) left[f] = right[f] = 0.0f;

  const uint64_t length = static_cast<uint64_t>(up.blockLength);
  // The front pair of each segment (a block's part in this call) is high-passed while the
  // segment before it is analysed; the first segment's before any.
  ConvFrontFilter filter = {up.highPass, samples, in, 0, 0, left, right};
  const auto segmentEnd = [&](uint32_t f, uint64_t analysed) {
    const uint64_t rest = length - analysed % length;
    return n - f < rest ? n : f + static_cast<uint32_t>(rest);
  };
  filter.end = n > 0 ? segmentEnd(0, up.analysed) : 0;
  ConvFilterFronts(&filter, filter.end);
  uint32_t produced = 0;
  for (uint32_t f = 0; f < n;) {
    const uint32_t end = segmentEnd(f, up.analysed);
    filter.end = end < n ? segmentEnd(end, up.analysed + (end - f)) : n;
    analyse(&up, left, right, f, end, &filter);
    ConvFilterFronts(&filter, filter.end);
    up.analysed += end - f;
    f = end;
    if (up.analysed % length != 0) continue;
    CompleteBlock(state);
    if (up.analysed > static_cast<uint64_t>(up.preroll)) {
      Emit(state, out, produced, static_cast<uint32_t>(length));
      produced += static_cast<uint32_t>(length);
    }
    up.ping = 1 - up.ping;
  }
  if (up.draining) {
    // Everything queued, with the last block's matrix. A feed after this starts a stream of its
    // own: the queue is empty, so the analysis starts over (warm-up, whole blocks from its first
    // frame), while the gains, the filters and the delay lines go on.
    const uint32_t count = FifoCount(&up.queue) / in;
    Emit(state, out, produced, count);
    produced += count;
    up.analysed = 0;
    up.energy = 0.0f;
    std::memset(up.histogram, 0, sizeof(float) * kUpmixDirections);
  }
  destination->frames = produced;
  state->mixPending = state->mixPending > n ? state->mixPending - n : 0;
  return kConvOk;
}

namespace {

// One frame at a time: the magnitude and the direction of the frame from its left/right balance
// and its in-phase/anti-phase balance, with the exact arctangent.
void AnalyseScalar(ConvUpmixState* up, const float* left, const float* right, uint32_t from, uint32_t to,
                   ConvFrontFilter*) {
  constexpr double kTiny = 1e-12f;
  for (uint32_t f = from; f < to; ++f) {
    const double l = left[f], r = right[f];
    const double m = std::sqrt(l * l + r * r);
    const double y = (std::fabs(r) - std::fabs(l)) / (m + kTiny);
    const double x = (std::fabs(l + r) - std::fabs(l - r) + kTiny) / (static_cast<double>(1.4142135f) * m + kTiny);
    const double a = ConvAtan2(y, x);
    // The arctangent lies within one turn; only a non-finite sample gives no direction (NaN),
    // which goes to bin 0, where the four-wide form's conversion sends it too.
    const double scaled = static_cast<double>(10.185925f) * a;
    const uint32_t bin = ConvSteerBin(32 + (scaled == scaled ? static_cast<int32_t>(scaled) : INT32_MIN));
    up->histogram[bin] = numeric::ExtendedSumToFloat(up->histogram[bin], m);
  }
}

}  // namespace

ConvResult ConvMixUp_x87(ConvState* state, ConvBuffer* source, ConvBuffer* destination) {
  return ConvSteer(state, source, destination, AnalyseScalar);
}
