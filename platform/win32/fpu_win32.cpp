// x87 precision control through the C runtime's control-word function. Only the precision field
// (_MCW_PC) is read or written; rounding, exception masks and the SSE state stay as they are.
#include <float.h>

#include "platform/fpu.h"

namespace platform {

X87Precision GetX87Precision() {
  switch (_control87(0, 0) & _MCW_PC) {
    case _PC_24: return X87Precision::k24;
    case _PC_53: return X87Precision::k53;
    default: return X87Precision::k64;
  }
}

void SetX87Precision(X87Precision precision) {
  const unsigned pc = precision == X87Precision::k24 ? _PC_24
                      : precision == X87Precision::k53 ? _PC_53
                                                       : _PC_64;
  _control87(pc, _MCW_PC);
}

}  // namespace platform
