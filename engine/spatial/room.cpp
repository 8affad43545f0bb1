#include "engine/spatial/room.h"

#include <cmath>
#include <cstring>

#include <emmintrin.h>

#include "engine/buffers.h"
#include "engine/numeric/numeric.h"

namespace {

// Send times of the left and right path of channel c (by channel index, not by position), seconds.
constexpr float kSendLeft[kConvSpatialChannels] = {0.01f, 0.0151f, 0.0183f, 0.0183f,
                                                   0.01f, 0.0211f, 0.016f,  0.0231f};
constexpr float kSendRight[kConvSpatialChannels] = {0.0151f, 0.01f, 0.0183f, 0.0183f,
                                                    0.0211f, 0.014f, 0.0231f, 0.016f};
// Comb loop times at room size 100, seconds.
constexpr float kCombBase[kConvRoomCombs] = {0.02531f, 0.02694f, 0.02896f, 0.03075f,
                                             0.03224f, 0.03381f, 0.03531f, 0.03667f};
constexpr float kAllpassShare = 0.43579f;  // the loop all-pass's delay d1 as a share of d2
constexpr float kCombIn = 0.505f;          // input weight; the low-pass keeps 0.495 of y[n-1]
constexpr float kCombLowpass = 0.495f;

// -60 dB after `time` seconds of a decay that takes `reverb` seconds. The base is the float
// nearest to 0.001, as every constant of the signal path is (the limiter's and the up-mix's too).
constexpr float kSixtyDecibels = 0.001f;
long double Decay(long double time, long double reverb) { return ConvPow(kSixtyDecibels, time / reverb); }

uint32_t Wrap(uint64_t position, uint32_t length) { return static_cast<uint32_t>(position % length); }

// products[r] = samples[r] * w for r < count, each the exact product of two floats, in double.
__attribute__((always_inline)) inline void ExactProducts(const float* samples, float w, double* products,
                                                         uint32_t count) {
  const __m128d weight = _mm_set1_pd(w);
  uint32_t r = 0;
  for (; r + 2 <= count; r += 2) {
    const __m128 pair = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(samples + r)));
    _mm_storeu_pd(products + r, _mm_mul_pd(_mm_cvtps_pd(pair), weight));
  }
  if (r < count) products[r] = samples[r] * static_cast<double>(w);
}

ConvResult DesignSends(ConvSpatialState& sp, long double S, long double T, uint32_t rate) {
  const uint32_t C = sp.channels;
  float maxT = 0.0f;
  for (uint32_t c = 0; c < C; ++c) {
    if (kSendLeft[c] > maxT) maxT = kSendLeft[c];
    if (kSendRight[c] > maxT) maxT = kSendRight[c];
  }
  const uint32_t length = static_cast<uint32_t>(S * maxT * rate) + 1;
  if (!ConvBlockFits(length, 2 * C)) return kConvRefused;
  const size_t floats = static_cast<size_t>(2 * C) * length;
  if (floats > sp.sendLinesAllocated) {
    float* lines = static_cast<float*>(ConvAlloc(floats, sizeof(float)));
    if (!lines) return kConvNoMemory;
    ConvFree(sp.sendLines);
    sp.sendLines = lines;
    sp.sendLinesAllocated = floats;
  }
  std::memset(sp.sendLines, 0, sp.sendLinesAllocated * sizeof(float));
  sp.sendLineLength = length;
  for (uint32_t c = 0; c < C; ++c) {
    const float times[2] = {kSendLeft[c], kSendRight[c]};
    for (uint32_t side = 0; side < 2; ++side) {
      const long double St = S * times[side];
      const int32_t delay = static_cast<int32_t>(rate * static_cast<long double>(static_cast<float>(St)));
      // A rate too low for one frame of delay still gets a ring of one sample.
      sp.sendDelay[2 * c + side] = delay > 0 ? delay : 1;
      sp.sendCoef[2 * c + side] = static_cast<float>(Decay(St, 0.25f * T));
    }
  }
  return kConvOk;
}

ConvResult DesignCombs(ConvSpatialState& sp, long double S, long double T, uint32_t rate) {
  uint32_t length = 1;
  float times[kConvRoomCombs];
  for (uint32_t k = 0; k < kConvRoomCombs; ++k) {
    times[k] = static_cast<float>(S * kCombBase[k]);
    const int32_t d2 = static_cast<int32_t>(rate * static_cast<long double>(times[k]));
    const int32_t d1 = static_cast<int32_t>(d2 * static_cast<long double>(kAllpassShare));
    sp.combs[k] = ConvRoomComb{{1, d1, d1 + 1, d2, d1 + d2}};
    if (static_cast<uint32_t>(d1 + d2) > length) length = static_cast<uint32_t>(d1 + d2);
  }
  if (!ConvBlockFits(length, kConvRoomCombs)) return kConvRefused;
  const size_t floats = static_cast<size_t>(kConvRoomCombs) * length;
  float* in = static_cast<float*>(ConvAlloc(floats, sizeof(float)));
  float* out = in ? static_cast<float*>(ConvAlloc(floats, sizeof(float))) : nullptr;
  if (!out) {
    ConvFree(in);
    return kConvNoMemory;
  }
  ConvFree(sp.combIn);
  ConvFree(sp.combOut);
  std::memset(in, 0, floats * sizeof(float));
  std::memset(out, 0, floats * sizeof(float));
  sp.combIn = in;
  sp.combOut = out;
  sp.combLength = length;

  for (uint32_t k = 0; k < kConvRoomCombs; ++k) {
    const long double t = times[k];
    const long double g1 = Decay(t, T);
    const long double g2 = Decay(kAllpassShare * t, 2.5f * t);
    const float lowpassed = static_cast<float>(kCombIn * g1);  // 0.505 g1
    sp.combInput[k][0] = kCombIn;
    sp.combInput[k][1] = static_cast<float>(-kCombIn * g2);
    // Against the delays 1, d1, d1 + 1, d2, d1 + d2 of the comb's record.
    sp.combFeedback[k][0] = -kCombLowpass;
    sp.combFeedback[k][1] = static_cast<float>(-g2);
    sp.combFeedback[k][2] = static_cast<float>(kCombLowpass * g2);
    sp.combFeedback[k][3] = static_cast<float>(-lowpassed * g2);
    sp.combFeedback[k][4] = lowpassed;
  }
  return kConvOk;
}

}  // namespace

ConvResult ConvRoomDesign(ConvSpatialState* sp, uint32_t rate) {
  const long double S = std::sqrt(static_cast<long double>(sp->preset->roomSize) * 0.01f);
  const long double T = sp->preset->reverbTime;
  const ConvResult sends = DesignSends(*sp, S, T, rate);
  return sends == kConvOk ? DesignCombs(*sp, S, T, rate) : sends;
}

constexpr uint32_t kRoomSpan = 64;  // frames whose products are taken at a time, at most

void ConvRoomRun(ConvSpatialState* spatial, uint64_t position, float* bus, uint32_t n) {
  ConvSpatialState& sp = *spatial;
  const uint32_t length = sp.combLength;
  // Ring indices of the frame in hand minus each delay of each comb (1, d1, d1 + 1, d2, d1 + d2).
  uint32_t back[kConvRoomCombs][5];
  for (uint32_t k = 0; k < kConvRoomCombs; ++k) {
    for (int j = 0; j < 5; ++j) {
      back[k][j] = Wrap(position + length - Wrap(static_cast<uint32_t>(sp.combs[k].delay[j]), length), length);
    }
  }
  // Frames whose products can all be taken before the first of them: every delay but the first
  // reaches back at least that far (a delay of 0 reads the ring before the frame writes it).
  uint32_t reach = kRoomSpan;
  for (uint32_t k = 0; k < kConvRoomCombs; ++k) {
    for (int j = 1; j < 5; ++j) {
      const uint32_t d = static_cast<uint32_t>(sp.combs[k].delay[j]);
      if (d > 0 && d < reach) reach = d;
    }
  }
  uint32_t at = Wrap(position, length);
  for (uint32_t i = 0; i < n;) {
    // The longest run of frames in which no ring index wraps: within it every read of a comb
    // moves through its ring one frame at a time.
    uint32_t run = n - i;
    if (length - at < run) run = length - at;
    for (const auto& b : back) {
      for (uint32_t index : b) {
        if (length - index < run) run = length - index;
      }
    }
    struct Comb {
      float* A;        // input history at the frame in hand
      float* B;        // output history at the frame in hand
      const float* in[2];   // A at d2 and at d1 + d2 back
      const float* out[5];  // B at each delay back
    } combs[kConvRoomCombs];
    for (uint32_t k = 0; k < kConvRoomCombs; ++k) {
      float* A = sp.combIn + static_cast<size_t>(k) * length;
      float* B = sp.combOut + static_cast<size_t>(k) * length;
      combs[k].A = A + at;
      combs[k].B = B + at;
      combs[k].in[0] = A + back[k][3];
      combs[k].in[1] = A + back[k][4];
      for (int j = 0; j < 5; ++j) combs[k].out[j] = B + back[k][j];
    }
    // The eight combs run side by side, frame by frame: each is a recursion of its own, and each
    // frame's sum takes them in order, as one comb after the other would. A product of two floats
    // is exact in double and a double enters the extended sums exactly, so every product but the
    // recursion's own (the output one frame back) is taken beforehand for a span of frames that
    // no other delay reaches into, by the vector unit.
    for (uint32_t r0 = 0; r0 < run;) {
      const uint32_t span = run - r0 < reach ? run - r0 : reach;
      alignas(16) double products[kConvRoomCombs][6][kRoomSpan];
      for (uint32_t k = 0; k < kConvRoomCombs; ++k) {
        const Comb& c = combs[k];
        const float* in = sp.combInput[k];
        const float* fb = sp.combFeedback[k];
        const float* samples[6] = {c.in[1] + r0, c.in[0] + r0, c.out[1] + r0, c.out[2] + r0, c.out[3] + r0, c.out[4] + r0};
        const float weights[6] = {in[1], in[0], fb[1], fb[2], fb[3], fb[4]};
        for (uint32_t t = 0; t < 6; ++t) ExactProducts(samples[t], weights[t], products[k][t], span);
      }
      for (uint32_t r = 0; r < span; ++r) {
        const float x = bus[i + r0 + r];
        float sum = 0.0f;
        for (uint32_t k = 0; k < kConvRoomCombs; ++k) {
          const Comb& c = combs[k];
          const double(&p)[6][kRoomSpan] = products[k];
          const long double u = static_cast<long double>(p[0][r]) + p[1][r];
          c.A[r0 + r] = x;
          // In the written order: the loop all-pass first, then the low-pass and the comb.
          const long double v = static_cast<long double>(p[2][r]) +
                                sp.combFeedback[k][0] * static_cast<long double>(c.out[0][r0 + r]) + p[3][r] + p[4][r] +
                                p[5][r];
          const long double y = u - v;
          c.B[r0 + r] = static_cast<float>(y);
          sum = static_cast<float>(sum + y);
        }
        bus[i + r0 + r] = sum;
      }
      r0 += span;
    }
    i += run;
    at += run;
    if (at == length) at = 0;
    for (auto& b : back) {
      for (uint32_t& index : b) {
        index += run;
        if (index == length) index = 0;
      }
    }
  }
}

void ConvAllpassSend(const float* bus, float* line, float* output, int32_t D, uint64_t position,
                     uint32_t n, float g, float s, uint32_t side) {
  const uint32_t length = static_cast<uint32_t>(D);
  uint32_t k = Wrap(position, length);
  // g x is a product of two floats, exact in double: taken beforehand by the vector unit, a span
  // at a time, and fed into the extended difference as it stands.
  constexpr uint32_t kSpan = 256;
  alignas(16) double gx[kSpan];
  for (uint32_t i0 = 0; i0 < n; i0 += kSpan) {
    const uint32_t span = n - i0 < kSpan ? n - i0 : kSpan;
    ExactProducts(bus + i0, g, gx, span);
    for (uint32_t r = 0; r < span; ++r) {
      const float x = bus[i0 + r];
      const long double t = static_cast<long double>(gx[r]) - line[k];
      line[k] = static_cast<float>(x - g * t);
      float& out = output[2 * static_cast<size_t>(i0 + r) + side];
      out = static_cast<float>(out + t * s);
      if (++k == length) k = 0;
    }
  }
}
