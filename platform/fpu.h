// The arithmetic units' controls that change results or raise traps. long double arithmetic runs
// on the x87 unit on both targets; a host may have narrowed its significand (32-bit Windows
// programs often run at 53 bits) or changed its rounding, which would change the results of
// extended-precision code. Float and double arithmetic runs on the SSE unit, whose modes a host
// may have changed too. A host may also have unmasked floating-point exceptions (debug builds,
// some Windows toolchains), which the engine's arithmetic on NaN, infinities and huge samples
// would raise as traps.
#pragma once

#include <xmmintrin.h>

#include <cstdint>

namespace platform {

// Significand width of x87 arithmetic, in bits.
enum class X87Precision : uint8_t { k24 = 24, k53 = 53, k64 = 64 };

X87Precision GetX87Precision();
// Sets the precision control as a host may; tests use it to act as such a host.
void SetX87Precision(X87Precision precision);

// The x87 control word (exception masks in bits 0-5, precision in 8-9, rounding in 10-11), and
// the exception flags of its status word (bits 0-5, and the stack fault, bit 6). Tests use them
// to act as a host and to see what the host gets back.
uint16_t GetX87ControlWord();
void SetX87ControlWord(uint16_t word);
uint16_t GetX87Flags();

// The x87 control bits that the engine's results are defined with: every exception masked,
// 64-bit precision, rounding to nearest.
constexpr uint16_t kX87ResultModes = 0x0F3F;
constexpr uint16_t kX87EngineModes = 0x033F;
constexpr uint16_t kX87FlagBits = 0x007F;
constexpr uint16_t kX87RoundingBits = 0x0C00;  // 00 nearest, 01 down, 10 up, 11 toward zero

// The SSE unit's modes that change results: flush-to-zero, denormals-are-zero and the rounding
// field of its control register. Audio hosts often switch the first two on to spare themselves
// slow subnormal arithmetic; the engine's results are defined with all three at their defaults.
constexpr uint32_t kSseResultModes = 0x8000 | 0x0040 | 0x6000;
constexpr uint32_t kSseMasks = 0x1F80;    // every exception masked
constexpr uint32_t kSseFlagBits = 0x003F;

// For its lifetime the arithmetic runs as the engine's results are defined: x87 arithmetic with
// the full 64-bit significand and rounding to nearest, SSE arithmetic with subnormals kept and
// rounding to nearest, and every floating-point exception masked in both units. When it ends,
// the exception flags that the arithmetic inside raised are cleared (an unmasked x87 exception
// would otherwise fire at the host's next x87 instruction) and the host gets its own control
// words and its own flags back, exactly. The arithmetic must sit in functions called within the
// scope: compilers assume fixed control words and may move arithmetic written next to the scope
// across the change.
class ArithmeticScope {
 public:
  ArithmeticScope();
  ~ArithmeticScope();
  ArithmeticScope(const ArithmeticScope&) = delete;
  ArithmeticScope& operator=(const ArithmeticScope&) = delete;

 private:
  uint16_t x87Control_;
  uint16_t x87Flags_;
  uint32_t sse_;
};

}  // namespace platform
