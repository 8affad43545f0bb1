// The arithmetic of one sample, in extended precision: the reference that every faster row loop
// (pcm_rows.h) reproduces bit for bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace conv_pcm {

// Decoding constants: the floats nearest to 1/127, 1/32767 and 1/8388607, and 2^-31 (exact).
constexpr float kDecode8 = 1.0f / 127.0f;
constexpr float kDecode16 = 1.0f / 32767.0f;
constexpr float kDecode24 = 1.0f / 8388607.0f;  // 20-bit samples too: same container, same scale
constexpr float kDecode32 = 1.0f / 2147483648.0f;

inline float DecodeScale(uint32_t bits) {
  return bits == 8 ? kDecode8 : bits == 16 ? kDecode16 : bits == 32 ? kDecode32 : kDecode24;
}

// Integer value of sample i of a little-endian row: 8-bit samples less 128; 20-bit samples read
// exactly as 24-bit ones (the sign sits in the third byte).
inline int32_t ReadInteger(uint32_t bits, const uint8_t* row, size_t i) {
  switch (bits) {
    case 8:
      return static_cast<int32_t>(row[i]) - 128;
    case 16: {
      int16_t v;
      std::memcpy(&v, row + 2 * i, 2);
      return v;
    }
    case 32: {
      int32_t v;
      std::memcpy(&v, row + 4 * i, 4);
      return v;
    }
    default: {
      const uint8_t* p = row + 3 * i;
      const uint32_t u = p[0] | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16;
      return static_cast<int32_t>(u ^ 0x800000u) - 0x800000;
    }
  }
}

// Sample i of a row times the gain, added to `previous`, rounded once: widths 8, 16 and 32 take
// the width's constant first and the gain second, widths 20 and 24 the other way round.
inline float DecodeSample(uint32_t bits, const uint8_t* row, size_t i, long double gain, float previous) {
  const long double s = ReadInteger(bits, row, i);
  const long double c = DecodeScale(bits);
  const long double v = (bits == 20 || bits == 24) ? s * gain * c : s * c * gain;
  return static_cast<float>(v + previous);
}

// Writes the low `bytes` bytes of `value` as sample i of a little-endian row.
inline void WriteInteger(uint32_t bytes, uint8_t* row, size_t i, int32_t value) {
  const uint32_t u = static_cast<uint32_t>(value);
  uint8_t* p = row + bytes * i;
  for (uint32_t b = 0; b < bytes; ++b) p[b] = static_cast<uint8_t>(u >> (8 * b));
}

// A NaN working sample is encoded as silence: it has no nearest output value, and converting it
// to an integer has no defined result.
inline long double Working(float x) { return x == x ? x : 0.0f; }

// The output grid of the widths that take dither and noise shaping.
struct Grid {
  long double scale;  // output steps per unit of working sample
  bool signedRound;   // signed output: 0.5 added for values >= 0, subtracted below; 8-bit: 128.5 added
  float lo, hi;       // saturation limits, in output steps
  int32_t step;       // container units per output step
};
constexpr Grid kGrid8 = {127.0L, false, 0.0f, 255.0f, 1};
constexpr Grid kGrid16 = {32767.0L, true, -32767.0f, 32767.0f, 1};
// 20-bit samples sit at the top of the 24-bit container: one step is 16 container units, and full
// scale stays at 8388607 container units, as decoding reads it.
constexpr Grid kGrid20 = {8388607.0L / 16, true, -524287.0f, 524287.0f, 16};

// v plus the grid's rounding offset.
inline long double WithOffset(const Grid& g, long double v) {
  return !g.signedRound ? v + 128.5L : v >= 0 ? v + 0.5L : v - 0.5L;
}

// The output value for t (already rounded to float); *saturated tells whether a limit was taken.
inline int32_t Saturate(const Grid& g, float t, bool* saturated) {
  *saturated = true;
  if (t >= g.hi) return static_cast<int32_t>(g.hi);
  if (t <= g.lo) return static_cast<int32_t>(g.lo);
  *saturated = false;
  return static_cast<int32_t>(t);
}

// 24-bit output (and 20-bit output without dither and shaping): x * 8388607 rounded to float,
// saturated to +-8388607, truncated.
inline int32_t Encode24(long double x) {
  const float t = static_cast<float>(x * 8388607.0L);
  return t >= 8388607.0f ? 8388607 : t <= -8388607.0f ? -8388607 : static_cast<int32_t>(t);
}

// 32-bit output: x saturated to +-1, times 2^31, truncated, saturated to the int32 range.
inline int32_t Encode32(long double x) {
  x = x > 1.0L ? 1.0L : x < -1.0L ? -1.0L : x;
  const long double v = x * 2147483648.0L;
  return v >= 2147483647.0L ? 2147483647 : static_cast<int32_t>(v);
}

// Whether saturating t (the value before the limits, rounding offset included) changed the output
// value: t lies a step or more beyond a limit, as truncation toward zero takes anything closer.
inline bool ClipsOnGrid(const Grid& g, float t) { return t >= g.hi + 1.0f || t <= g.lo - 1.0f; }

// Whether plain encoding of working value x clips it: its value before saturation lies beyond the
// width's largest or smallest output value (32 bits: x beyond +-1).
inline bool ClipsPlain(uint32_t bits, long double x) {
  switch (bits) {
    case 8: return ClipsOnGrid(kGrid8, static_cast<float>(WithOffset(kGrid8, x * kGrid8.scale)));
    case 16: return ClipsOnGrid(kGrid16, static_cast<float>(WithOffset(kGrid16, x * kGrid16.scale)));
    case 32: return x > 1.0L || x < -1.0L;
    default: {
      const float t = static_cast<float>(x * 8388607.0L);
      return t >= 8388608.0f || t <= -8388608.0f;
    }
  }
}

// Plain encoding (no dither, no shaping) of working value x at any width.
inline int32_t EncodePlain(uint32_t bits, long double x) {
  bool saturated;
  switch (bits) {
    case 8: return Saturate(kGrid8, static_cast<float>(WithOffset(kGrid8, x * kGrid8.scale)), &saturated);
    case 16: return Saturate(kGrid16, static_cast<float>(WithOffset(kGrid16, x * kGrid16.scale)), &saturated);
    case 32: return Encode32(x);
    default: return Encode24(x);
  }
}

}  // namespace conv_pcm
