// x87 precision control through glibc's control-word macros.
#include <fpu_control.h>

#include "platform/fpu.h"

namespace platform {
namespace {
// The extended setting has both bits set, so it also serves as the mask.
constexpr fpu_control_t kPrecisionBits = _FPU_EXTENDED;  // bits 8-9: 00 single, 10 double, 11 extended
}  // namespace

X87Precision GetX87Precision() {
  fpu_control_t cw;
  _FPU_GETCW(cw);
  switch (cw & kPrecisionBits) {
    case _FPU_SINGLE: return X87Precision::k24;
    case _FPU_DOUBLE: return X87Precision::k53;
    // Also takes the reserved pattern 01.
    default: return X87Precision::k64;
  }
}

void SetX87Precision(X87Precision precision) {
  fpu_control_t cw;
  // Starts from the current word, so that rounding and exception masks survive; only the two
  // precision bits are cleared and set anew.
  _FPU_GETCW(cw);
  cw &= ~kPrecisionBits;
  cw |= precision == X87Precision::k24 ? _FPU_SINGLE
        : precision == X87Precision::k53 ? _FPU_DOUBLE
                                         : _FPU_EXTENDED;
  _FPU_SETCW(cw);
}

}  // namespace platform
