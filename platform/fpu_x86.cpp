// The arithmetic units' control and status words, read and written with the x86 instructions
// themselves: the same code on both targets, and nothing of either C runtime's own view of them.
#include "platform/fpu.h"

namespace platform {
namespace {

// The x87 environment as FNSTENV stores it in 32-bit form (both targets): control, status and tag
// words, each in 32 bits, then the last instruction's and operand's addresses.
struct X87Environment {
  uint16_t control, reserved0;
  uint16_t status, reserved1;
  uint32_t rest[5];
};
static_assert(sizeof(X87Environment) == 28, "FNSTENV's 32-bit layout");

// The SSE control and status register, by the instructions themselves: this file is built
// without the vector instruction sets' compiler options.
uint32_t SseWord() {
  uint32_t word;
  asm volatile("stmxcsr %0" : "=m"(word));
  return word;
}

void SetSseWord(uint32_t word) { asm volatile("ldmxcsr %0" : : "m"(word)); }

uint16_t Status() {
  uint16_t word;
  asm volatile("fnstsw %0" : "=am"(word));
  return word;
}

// Replaces the exception flags of the status word by `flags` and loads `control`. The flags are
// written through the environment, the only way to set them; the tag word and the stack stay.
void LoadFlagsAndControl(uint16_t flags, uint16_t control) {
  X87Environment env;
  asm volatile("fnstenv %0" : "=m"(env));
  env.status = static_cast<uint16_t>((env.status & ~0x00FF) | (flags & kX87FlagBits));
  env.control = control;
  asm volatile("fldenv %0" : : "m"(env));
}

}  // namespace

uint16_t GetX87ControlWord() {
  uint16_t word;
  asm volatile("fnstcw %0" : "=m"(word));
  return word;
}

void SetX87ControlWord(uint16_t word) { asm volatile("fldcw %0" : : "m"(word)); }

uint16_t GetX87Flags() { return Status() & kX87FlagBits; }

X87Precision GetX87Precision() {
  switch (GetX87ControlWord() & 0x0300) {
    case 0x0000: return X87Precision::k24;
    case 0x0200: return X87Precision::k53;
    default: return X87Precision::k64;  // 0x0300, and the reserved 0x0100
  }
}

void SetX87Precision(X87Precision precision) {
  const uint16_t bits = precision == X87Precision::k24   ? 0x0000
                        : precision == X87Precision::k53 ? 0x0200
                                                         : 0x0300;
  SetX87ControlWord(static_cast<uint16_t>((GetX87ControlWord() & ~0x0300) | bits));
}

ArithmeticScope::ArithmeticScope()
    : x87Control_(GetX87ControlWord()), x87Flags_(GetX87Flags()), sse_(SseWord()) {
  const uint16_t control = static_cast<uint16_t>((x87Control_ & ~kX87ResultModes) | kX87EngineModes);
  if (control != x87Control_) SetX87ControlWord(control);
  const uint32_t sse = (sse_ & kSseFlagBits) | kSseMasks;  // the host's flags may stay meanwhile
  if (sse != sse_) SetSseWord(sse);
}

ArithmeticScope::~ArithmeticScope() {
  // The flags go before the control word comes back: an exception the host unmasked, flagged by
  // the arithmetic in here, would otherwise be pending at the host's next x87 instruction.
  if (GetX87Flags() != x87Flags_) {
    if (x87Flags_ == 0) {
      asm volatile("fnclex");
      if (GetX87ControlWord() != x87Control_) SetX87ControlWord(x87Control_);
    } else {
      LoadFlagsAndControl(x87Flags_, x87Control_);
    }
  } else if (GetX87ControlWord() != x87Control_) {
    SetX87ControlWord(x87Control_);
  }
  // An SSE flag with its exception unmasked raises nothing until an instruction raises it anew.
  if (SseWord() != sse_) SetSseWord(sse_);
}

}  // namespace platform
