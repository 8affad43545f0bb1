/*
 * Turns numbers into the short texts that a user reads, and measures peak levels. PeakMeter::Add
 * goes over block after block and keeps one maximum, on a scale where 1.0 is full scale for
 * integers and floats alike; Text turns it into decibels.
 */
#include "tools/rawconv/report.h"

#include <cmath>
#include <cstring>

#include "engine/conv.h"

namespace rawconv {

std::string SpeakerNames(uint32_t mask) {
  if (mask == 0) return "none";
  std::string out;
  for (uint32_t bit = 0; bit < 32; ++bit) {
    if (!(mask >> bit & 1)) continue;
    if (!out.empty()) out += ' ';
    const char* name = nullptr;
    out += ConvSpeakerName(bit, &name) == kConvOk ? std::string(name) : "bit" + std::to_string(bit);
  }
  return out;
}

std::string Describe(const wav::Format& f) {
  std::string s = std::to_string(f.sampleRate) + " Hz, ";
  if (f.isFloat) {
    s += f.wide ? "64-bit float" : "32-bit float";
  } else {
    s += std::to_string(f.EngineBits()) + "-bit PCM";
    if (f.validBits != f.containerBits) s += " in " + std::to_string(f.containerBits) + "-bit containers";
  }
  s += ", " + std::to_string(f.channels) + (f.channels == 1 ? " channel" : " channels");
  return s;
}

std::string Thousands(uint64_t n) {
  std::string digits = std::to_string(n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // For 361200 the comma falls at i = 3, where three of the six digits are left.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

namespace {

// Largest |sample| of `n` little-endian samples of `bytes` bytes each, scaled to the top of a
// 32-bit word (8-bit samples are unsigned, centred on 128).
uint64_t IntegerPeak(const uint8_t* p, uint64_t n, unsigned bytes) {
  uint64_t peak = 0;
  for (uint64_t i = 0; i < n; ++i, p += bytes) {
    int64_t v;
    if (bytes == 1) {
      v = int64_t(p[0]) - 128;
    } else {
      uint32_t u = 0;
      for (unsigned b = 0; b < bytes; ++b) u |= uint32_t(p[b]) << (8 * (4 - bytes + b));
      // With 3 bytes the sample sits in the top 24 bits; the shift brings it back down with its
      // sign.
      v = int32_t(u) >> (8 * (4 - bytes));
    }
    const uint64_t a = uint64_t(v < 0 ? -v : v);
    if (a > peak) peak = a;
  }
  // 64 bits hold the extreme: a 16-bit -32768 becomes 32768 << 16, or 2^31, which Add maps to
  // exactly 1.0.
  return peak << (8 * (4 - bytes));
}

}  // namespace

void PeakMeter::Add(const void* data, uint32_t frames, const wav::Format& f) {
  const auto* p = static_cast<const uint8_t*>(data);
  const uint64_t samples = uint64_t(frames) * f.channels;
  if (f.isFloat) {
    for (uint64_t i = 0; i < samples; ++i) {
      float x;
      std::memcpy(&x, p + 4 * i, 4);
      const double v = std::fabs(double(x));
      // A NaN compares false here and so never becomes the peak.
      if (v > peak_) peak_ = v;
    }
    return;
  }
  const double v = double(IntegerPeak(p, samples, f.containerBits / 8u)) / 2147483648.0;
  if (v > peak_) peak_ = v;
}

std::string PeakMeter::Text() const {
  // The logarithm of 0 is minus infinity, so silence is answered apart.
  if (peak_ <= 0) return "silent";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f dBFS", 20 * std::log10(peak_));
  return buf;
}

}  // namespace rawconv
