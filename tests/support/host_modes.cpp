/*
 * Builds the control values that AsHost loads, and finds by a trial call whether the machine keeps
 * them.
 */
#include "tests/support/host_modes.h"

HostModes HostAtPrecision(platform::X87Precision precision) {
  const uint16_t bits = precision == platform::X87Precision::k24   ? 0x0000
                        : precision == platform::X87Precision::k53 ? 0x0200
                                                                   : 0x0300;
  // Both precision bits are cleared first, so 0x037F with k53 becomes 0x027F, its rounding and
  // masks kept.
  return HostModes{"precision", static_cast<uint16_t>((platform::GetX87ControlWord() & ~0x0300) | bits),
                   _mm_getcsr() & ~platform::kSseFlagBits};
}

std::vector<HostModes> EveryHostMode() {
  constexpr uint16_t kX87Default = 0x037F;
  constexpr uint32_t kSseDefault = 0x1F80;
  constexpr uint16_t kX87Traps = 0x01 | 0x04 | 0x08;  // invalid, divide by zero, overflow
  constexpr uint32_t kSseTraps = 0x0080 | 0x0200 | 0x0400;
  // A set mask bit suppresses its trap, so unmasking clears bits: 0x037F becomes 0x0372, 0x1F80
  // becomes 0x1900.
  return {{"default modes", kX87Default, kSseDefault},
          {"exceptions unmasked", kX87Default & ~kX87Traps, kSseDefault & ~kSseTraps},
          {"rounding toward zero", kX87Default | 0x0C00, kSseDefault | 0x6000},
          {"rounding toward +infinity", kX87Default | 0x0800, kSseDefault | 0x4000}};
}

bool HostModesHold(const HostModes& modes) {
  HostAfter after;
  // The empty call raises no flags, so sse can match exactly, provided modes.sse holds none.
  AsHost(modes, [] { return 0; }, &after);
  return after.x87Control == modes.x87Control && after.sse == modes.sse;
}
