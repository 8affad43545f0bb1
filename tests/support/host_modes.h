// Acting as a host that left the arithmetic units in modes of its own: a narrowed x87 precision,
// another rounding, unmasked exceptions. The modes hold for one call of a function and the test's
// own modes come back afterwards; what the host had after the call is recorded.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/fpu.h"

struct HostModes {
  const char* name;
  uint16_t x87Control;  // the whole x87 control word
  uint32_t sse;         // the whole SSE control and status register
};

// The test's own modes with the x87 precision replaced.
HostModes HostAtPrecision(platform::X87Precision precision);
// The modes that the tests act as: the default ones first, then exceptions unmasked in both
// units (invalid, divide by zero, overflow), rounding toward zero and toward +infinity in both.
std::vector<HostModes> EveryHostMode();

// Whether this machine keeps `modes` (valgrind, for one, keeps neither the x87 precision and
// exception masks nor every SSE mode); tests of such a host skip where it does not.
bool HostModesHold(const HostModes& modes);

// What the host's arithmetic units held after a call.
struct HostAfter {
  uint16_t x87Control = 0, x87Flags = 0;
  uint32_t sse = 0;
};

// Calls run() with the units in `modes` and their flags clear, and gives the test its own modes
// back afterwards; *after (unless null) receives what the units held when run() returned. run()
// must do no arithmetic of its own that the modes would change or trap: only the engine's calls.
template <class Run>
auto AsHost(const HostModes& modes, Run&& run, HostAfter* after = nullptr) -> decltype(run()) {
  struct Restore {
    uint16_t x87 = platform::GetX87ControlWord();
    uint32_t sse = _mm_getcsr();
    HostAfter* after;
    void Record() {
      if (!after) return;
      after->x87Control = platform::GetX87ControlWord();
      after->x87Flags = platform::GetX87Flags();
      after->sse = _mm_getcsr();
    }
    ~Restore() {
      asm volatile("fnclex");
      platform::SetX87ControlWord(x87);
      _mm_setcsr(sse);
    }
  } restore{platform::GetX87ControlWord(), _mm_getcsr(), after};
  asm volatile("fnclex");
  _mm_setcsr(modes.sse & ~platform::kSseFlagBits);
  platform::SetX87ControlWord(modes.x87Control);
  auto result = run();
  restore.Record();
  return result;
}

// Runs convert() as a host at each x87 precision (64, 53 and 24 bits) and expects the same
// result from each, and the host's precision back. Callers skip where the precision control does
// not work (X87PrecisionControlWorks).
template <class Convert>
void ExpectTheSameAtEveryX87Precision(Convert&& convert) {
  const auto want = AsHost(HostAtPrecision(platform::X87Precision::k64), convert);
  for (platform::X87Precision precision : {platform::X87Precision::k53, platform::X87Precision::k24}) {
    const HostModes host = HostAtPrecision(precision);
    HostAfter after;
    const auto got = AsHost(host, convert, &after);
    EXPECT_EQ(after.x87Control, host.x87Control) << static_cast<int>(precision) << " bits";
    EXPECT_TRUE(got == want) << static_cast<int>(precision) << " bits";
  }
}
