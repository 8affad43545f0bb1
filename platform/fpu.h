// The x87 unit's precision control. long double arithmetic runs on the x87 unit on both targets;
// a host may have narrowed its significand (32-bit Windows programs often run at 53 bits), which
// would change the results of extended-precision code.
#pragma once

#include <cstdint>

namespace platform {

// Significand width of x87 arithmetic, in bits.
enum class X87Precision : uint8_t { k24 = 24, k53 = 53, k64 = 64 };

X87Precision GetX87Precision();
// Sets the precision control as a host may; tests use it to act as such a host.
void SetX87Precision(X87Precision precision);

// For its lifetime, x87 arithmetic runs with the full 64-bit significand; the caller's precision
// control comes back when it ends. Cheap when nothing needs changing. The arithmetic must sit in
// functions called within the scope: compilers assume a fixed control word and may move arithmetic
// written next to the scope across the change.
class ExtendedPrecisionScope {
 public:
  ExtendedPrecisionScope() : saved_(GetX87Precision()) {
    if (saved_ != X87Precision::k64) SetX87Precision(X87Precision::k64);
  }
  ~ExtendedPrecisionScope() {
    if (saved_ != X87Precision::k64) SetX87Precision(saved_);
  }
  ExtendedPrecisionScope(const ExtendedPrecisionScope&) = delete;
  ExtendedPrecisionScope& operator=(const ExtendedPrecisionScope&) = delete;

 private:
  X87Precision saved_;
};

}  // namespace platform
