// The engine as a guest in its host's process: whatever modes the host left the arithmetic units
// in (exceptions unmasked, another rounding), every kind of conversion gives the bytes of the
// default modes, traps nothing, and hands the host its modes and flags back exactly; and opens
// change no signal disposition after the first, whatever the host's threads install meanwhile.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "platform/fpu.h"
#include "tests/support/conversion.h"
#include "tests/support/forced_table.h"
#include "tests/support/host_modes.h"
#include "tests/support/signals.h"

namespace {

struct Kind {
  const char* what;
  ConvFormat in, out;
  ConvOptions options;
};

const Kind kKinds[] = {
    {"resampling", FloatFormatOf(2, 44100), FloatFormatOf(2, 48000), {}},
    {"down-mix with the limiter", FloatFormatOf(6, 48000), PcmFormatOf(2, 16, 48000), {}},
    {"up-mix", FloatFormatOf(2, 48000), FloatFormatOf(6, 48000), {}},
    {"virtual surround, headphones", FloatFormatOf(6, 48000), FloatFormatOf(2, 48000), {9, 0, 0}},
    {"virtual surround, loudspeakers", FloatFormatOf(6, 48000), FloatFormatOf(2, 48000), {11, 0, 0}},
    {"noise shaping", FloatFormatOf(2, 48000), PcmFormatOf(2, 16, 48000), {0, 0, kConvFlagShape2}},
    {"32-bit output", FloatFormatOf(2, 48000), PcmFormatOf(2, 32, 48000), {}},
};

// Quiet noise with the values that raise exceptions scattered through it: NaN (quiet and
// signalling), both infinities, ±3e38, and positive full scale, which the 32-bit encoder
// converts as 2^31.
std::vector<uint8_t> HostileInput(uint16_t channels) {
  std::vector<float> x = signals::Noise(3000u * channels, 17, 0.25f);
  uint32_t signalling = 0x7F800001;
  float snan;
  std::memcpy(&snan, &signalling, 4);
  const float hostile[] = {std::numeric_limits<float>::quiet_NaN(), snan, std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(), 3e38f, -3e38f, 1.0f};
  for (size_t i = 0; i < std::size(hostile); ++i) {
    for (size_t at = 100 * channels + i; at < x.size(); at += 911) x[at] = hostile[i];
  }
  return FloatBytes(x);
}

std::vector<uint8_t> Convert(const Kind& kind, const std::vector<uint8_t>& input) {
  Conversion c(kind.in, kind.out, kind.options);
  if (c.opened() != kConvOk) return {};
  c.Run(input, {1000, 1});
  return c.output();
}

TEST(Host, EveryModeGetsTheDefaultBytesAndItsModesBack) {
  std::vector<HostModes> hosts;
  for (const HostModes& host : EveryHostMode()) {
    if (HostModesHold(host)) {
      hosts.push_back(host);
    } else {
      std::printf("[  SKIPPED ] %s: this machine does not keep the modes\n", host.name);
    }
  }
  for (const ConvDispatch* table : TablesThatRun()) {
    const ForcedTable forced(table);
    for (const Kind& kind : kKinds) {
      SCOPED_TRACE(::testing::Message() << kind.what << ", " << ConvDispatchName(table));
      const std::vector<uint8_t> input = HostileInput(kind.in.channels);
      const std::vector<uint8_t> want = AsHost(EveryHostMode()[0], [&] { return Convert(kind, input); });
      ASSERT_FALSE(want.empty());
      for (const HostModes& host : hosts) {
        HostAfter after;
        const std::vector<uint8_t> got = AsHost(host, [&] { return Convert(kind, input); }, &after);
        EXPECT_TRUE(got == want) << host.name;
        EXPECT_EQ(after.x87Control, host.x87Control) << host.name;
        EXPECT_EQ(after.sse, host.sse) << host.name << ": its modes, and none of the engine's flags";
        EXPECT_EQ(after.x87Flags, 0) << host.name << ": none of the engine's flags";
      }
    }
  }
}

// The flags a host had raised itself before the call are still raised after it, and only they.
[[gnu::noinline]] void RaiseInvalid() {
  volatile long double zero = 0.0L;
  volatile long double nan = zero / zero;
  (void)nan;
}

TEST(Host, KeepsTheHostsOwnFlags) {
  const HostModes host = EveryHostMode()[0];
  const std::vector<uint8_t> input = HostileInput(6);
  HostAfter after;
  const bool raised = AsHost(host, [&] {
    RaiseInvalid();
    _mm_setcsr(_mm_getcsr() | 0x01);  // invalid
    const bool kept = platform::GetX87Flags() == 0x01 && (_mm_getcsr() & platform::kSseFlagBits) == 0x01;
    Convert(kKinds[3], input);
    return kept;
  }, &after);
  if (!raised) GTEST_SKIP() << "this machine keeps no exception flags";
  EXPECT_EQ(after.x87Flags, 0x01);
  EXPECT_EQ(after.sse, host.sse | 0x01);
}

void HandlerA(int) {}
void HandlerB(int) {}

// A host thread swaps its own handlers in while other threads open converters: each swap must
// find in place the handler that the thread itself installed last.
TEST(Host, OpensLeaveTheHostsSignalHandlersAlone) {
  { Conversion first(PcmFormatOf(2, 16), PcmFormatOf(2, 24)); }  // the process's first open probes
  const int kSignals[] = {SIGILL, SIGSEGV, SIGFPE};
  void (*saved[3])(int);
  for (int i = 0; i < 3; ++i) saved[i] = std::signal(kSignals[i], HandlerA);
  std::atomic<bool> done{false};
  std::atomic<int> stale{0}, swaps{0};
  std::thread host([&] {
    // At least 1,000 rounds, and on while the openers open; bounded, and yielding each round, so
    // that a scheduler which runs one thread at a time (valgrind's) lets the openers on too.
    for (uint32_t round = 0; round < 1000 || (!done.load() && round < 200000); ++round) {
      void (*const next)(int) = round % 2 ? HandlerA : HandlerB;
      void (*const last)(int) = round % 2 ? HandlerB : HandlerA;
      for (int sig : kSignals) {
        if (std::signal(sig, next) != last) ++stale;
      }
      ++swaps;
      std::this_thread::yield();
    }
  });
  std::vector<std::thread> openers;
  for (int t = 0; t < 3; ++t) {
    openers.emplace_back([] {
      for (int k = 0; k < 300; ++k) Conversion c(PcmFormatOf(2, 16), PcmFormatOf(2, 24));
    });
  }
  for (std::thread& t : openers) t.join();
  done = true;
  host.join();
  for (int i = 0; i < 3; ++i) std::signal(kSignals[i], saved[i]);
  EXPECT_GT(swaps.load(), 0);
  EXPECT_EQ(stale.load(), 0);
}

}  // namespace
