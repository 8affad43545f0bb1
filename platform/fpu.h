// The arithmetic units' controls that change results. long double arithmetic runs on the x87 unit
// on both targets; a host may have narrowed its significand (32-bit Windows programs often run at
// 53 bits), which would change the results of extended-precision code. Float and double
// arithmetic runs on the SSE unit, whose modes a host may have changed too.
#pragma once

#include <xmmintrin.h>

#include <cstdint>

namespace platform {

// Significand width of x87 arithmetic, in bits.
enum class X87Precision : uint8_t { k24 = 24, k53 = 53, k64 = 64 };

X87Precision GetX87Precision();
// Sets the precision control as a host may; tests use it to act as such a host.
void SetX87Precision(X87Precision precision);

// The SSE unit's modes that change results: flush-to-zero, denormals-are-zero and the rounding
// field of its control register. Audio hosts often switch the first two on to spare themselves
// slow subnormal arithmetic; the engine's results are defined with all three at their defaults.
constexpr uint32_t kSseResultModes = 0x8000 | 0x0040 | 0x6000;

// For its lifetime the arithmetic runs as the engine's results are defined: x87 arithmetic with
// the full 64-bit significand, SSE arithmetic with subnormals kept and rounding to nearest. The
// caller's precision control and SSE modes come back when it ends. Cheap when nothing needs
// changing. The arithmetic must sit in functions called within the scope: compilers assume fixed
// control words and may move arithmetic written next to the scope across the change.
class ArithmeticScope {
 public:
  ArithmeticScope() : saved_(GetX87Precision()), savedSse_(_mm_getcsr()) {
    if (saved_ != X87Precision::k64) SetX87Precision(X87Precision::k64);
    if (savedSse_ & kSseResultModes) _mm_setcsr(savedSse_ & ~kSseResultModes);
  }
  ~ArithmeticScope() {
    if (saved_ != X87Precision::k64) SetX87Precision(saved_);
    if (savedSse_ & kSseResultModes) _mm_setcsr(savedSse_);
  }
  ArithmeticScope(const ArithmeticScope&) = delete;
  ArithmeticScope& operator=(const ArithmeticScope&) = delete;

 private:
  X87Precision saved_;
  uint32_t savedSse_;
};

}  // namespace platform
