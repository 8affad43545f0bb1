/*
 * Measures the x87 unit's working precision with one addition made at run time.
 */
#include "tests/support/precision.h"

#include "platform/fpu.h"

[[gnu::noinline]] bool X87KeepsSixtyFourBits() {
  // Volatile keeps the compiler from folding the sum at compile time, where the control word has
  // no effect.
  volatile long double one = 1.0L, tiny = 0x1p-60L;
  return one + tiny != one;
}

bool X87PrecisionControlWorks() {
  using platform::X87Precision;
  const X87Precision caller = platform::GetX87Precision();
  platform::SetX87Precision(X87Precision::k64);
  const bool full = X87KeepsSixtyFourBits();
  platform::SetX87Precision(X87Precision::k53);
  const bool narrowed = platform::GetX87Precision() == X87Precision::k53 && !X87KeepsSixtyFourBits();
  platform::SetX87Precision(caller);
  return full && narrowed;
}
