/*
 * Codes samples between little-endian PCM and float, one at a time in long double. Encoding walks
 * the channels one after another; a sample's dither and noise-shaping term are worked out first,
 * then it is scaled, rounded, clamped and written as bytes. Only the shaper outlives a call, so
 * the blocks of one stream must be passed in order with the same shaper, and with firstDraw
 * advanced by three per sample already encoded.
 */
#include "tests/support/coding_oracle.h"

#include <cstring>

#include "engine/coding/dither.h"

namespace oracle {

float DecodePcm(uint32_t bits, const uint8_t* p, long double gain, float previous) {
  long double v;
  switch (bits) {
    case 8:
      v = (static_cast<long double>(p[0]) - 128) * static_cast<long double>(1.0f / 127) * gain;
      break;
    case 16:
      v = static_cast<int16_t>(p[0] | p[1] << 8) * static_cast<long double>(1.0f / 32767) * gain;
      break;
    case 32: {
      int32_t s;
      std::memcpy(&s, p, 4);
      v = s * 0x1p-31L * gain;
      break;
    }
    default: {  // 20 and 24: three bytes, sign in the third
      // Only the top byte is signed: FF FF FF gives 255 + 65280 - 65536 = -1.
      const int32_t s = p[0] + 256 * p[1] + 65536 * static_cast<int8_t>(p[2]);
      v = s * gain * static_cast<long double>(1.0f / 8388607);
      break;
    }
  }
  return static_cast<float>(v + previous);
}

Shaper::Shaper(int set) {
  if (set == 1) {
    c0 = 1.623f, c1 = -0.982f, c2 = 0.109f, c3 = 0.0f;
  } else if (set == 2) {
    c0 = 2.245f, c1 = -0.644f, c2 = 0.0f, c3 = 0.91f;
  }
}

namespace {

void Put(std::vector<uint8_t>& out, size_t i, int bytes, int64_t value) {
  for (int b = 0; b < bytes; ++b) out[i * bytes + b] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * b));
}

}  // namespace

std::vector<uint8_t> EncodePcm(uint32_t bits, const std::vector<float>& in, int channels, bool dither,
                               uint64_t firstDraw, Shaper* shaper) {
  const int bytes = bits == 20 ? 3 : static_cast<int>(bits / 8);
  const size_t frames = in.size() / channels;
  std::vector<uint8_t> out(in.size() * bytes);
  const bool steps = bits == 8 || bits == 16 || bits == 20;  // widths that take dither and shaping
  const bool dithered = dither && steps, shaped = shaper != nullptr && steps;
  for (int c = 0; c < channels; ++c) {
    for (size_t f = 0; f < frames; ++f) {
      const size_t i = f * channels + c;
      // NaN becomes silence, as it has no defined conversion to an integer.
      const long double x = in[i] != in[i] ? 0.0L : in[i];
      long double d = 0;
      if (dithered) {
        // The draw number follows the interleaved index, not the loop order: in stereo, frame 1 of
        // channel 0 has i = 2 and takes draws 6 to 8 after firstDraw.
        const uint64_t draw = firstDraw + 3 * i;
        const long double r = ConvDitherDraw(draw) + ConvDitherDraw(draw + 1) + ConvDitherDraw(draw + 2);
        d = r * static_cast<long double>(5.0864182e-06f) - 0.25L;
      }
      long double s = 0;
      if (shaped) {
        // The channel's last rounding error and this sample's dither enter the filter together,
        // which is why the shaped branches below leave d out.
        const long double e = shaper->error[c] + d;
        s = shaper->c0 * e + static_cast<long double>(shaper->c1) * shaper->x1[c] +
            static_cast<long double>(shaper->c2) * shaper->x2[c] - static_cast<long double>(shaper->c3) * shaper->y1[c];
        shaper->x2[c] = shaper->x1[c];
        shaper->x1[c] = static_cast<float>(e);
        shaper->y1[c] = static_cast<float>(s);
      }
      int64_t q;
      // Plain 20-bit output is coded like 24-bit, so its low four bits are not cleared.
      if (bits == 24 || bits == 32 || (bits == 20 && !dithered && !shaped)) {
        if (bits == 32) {
          const long double v = (x > 1 ? 1 : x < -1 ? -1 : x) * 2147483648.0L;
          // Full scale would be 2147483648, one above the int32 range, while -1 fits exactly.
          q = v >= 2147483647.0L ? 2147483647 : static_cast<int64_t>(v);
        } else {
          const float t = static_cast<float>(x * 8388607);
          q = t > 8388607 ? 8388607 : t < -8388607 ? -8388607 : static_cast<int64_t>(t);
        }
        Put(out, i, bytes, q);
        continue;
      }
      float t;
      float hi, lo;
      if (bits == 8) {
        // 128 is the unsigned midpoint and the extra 0.5 turns truncation into rounding: silence
        // gives 128.5, stored as 128.
        t = static_cast<float>(shaped ? x * 127 + 128.5L - s : x * 127 + d + 128.5L);
        lo = 0, hi = 255;
      } else {
        const long double scale = bits == 16 ? 32767.0L : 8388607.0L / 16;
        long double v = x * scale + (shaped ? 0 : d);
        v = v >= 0 ? v + 0.5L : v - 0.5L;
        t = static_cast<float>(v - s);
        hi = bits == 16 ? 32767 : 524287, lo = -hi;
      }
      const bool saturated = t >= hi || t <= lo;
      q = t >= hi ? static_cast<int64_t>(hi) : t <= lo ? static_cast<int64_t>(lo) : static_cast<int64_t>(t);
      // A clipped sample feeds back no error, so a long overload cannot build up in the filter.
      if (shaped) shaper->error[c] = saturated ? 0.0f : static_cast<float>(q - static_cast<long double>(t));
      // The 20 bits sit at the top of three bytes: 524287 is stored as 8388592.
      Put(out, i, bytes, bits == 20 ? q * 16 : q);
    }
  }
  return out;
}

}  // namespace oracle
