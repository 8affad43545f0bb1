#include <cpuid.h>

#include "platform/cpu.h"

namespace platform {

namespace {

uint32_t AskFeatureWord() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return 0;
  return edx;
}

// The low word of XCR0 where the processor has AVX and the operating system uses XSAVE, else 0.
unsigned AvxStateWord() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return 0;
  constexpr unsigned kOsXsave = 1u << 27, kAvx = 1u << 28;
  if ((ecx & (kOsXsave | kAvx)) != (kOsXsave | kAvx)) return 0;
  unsigned xcr0Low, xcr0High;
  asm volatile("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
  return xcr0Low;
}

bool AskAvx() {
  return (AvxStateWord() & 0x6) == 0x6;  // XMM and YMM state
}

bool AskAvx512() {
  if ((AvxStateWord() & 0xE6) != 0xE6) return false;  // XMM, YMM, opmask, ZMM 0-15 high, ZMM 16-31
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid_max(0, nullptr) < 7) return false;
  __cpuid_count(7, 0, eax, ebx, ecx, edx);
  return (ebx & (1u << 16)) != 0;  // AVX512F
}

bool AskAvxFma() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  return AskAvx() && __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx & (1u << 12));
}

uint32_t AskL1DataBytes() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid_max(0, nullptr) >= 4) {
    for (unsigned index = 0; index < 16; ++index) {
      __cpuid_count(4, index, eax, ebx, ecx, edx);
      const unsigned type = eax & 0x1F, level = (eax >> 5) & 0x7;
      if (type == 0) break;  // no more caches
      if (level == 1 && type == 1) {  // level 1, data
        const uint32_t ways = ((ebx >> 22) & 0x3FF) + 1, partitions = ((ebx >> 12) & 0x3FF) + 1;
        const uint32_t line = (ebx & 0xFFF) + 1, sets = ecx + 1;
        return ways * partitions * line * sets;
      }
    }
  }
  if (__get_cpuid_max(0x80000000, nullptr) >= 0x80000005 && __get_cpuid(0x80000005, &eax, &ebx, &ecx, &edx)) {
    return (ecx >> 24) * 1024;  // kilobytes in bits 24-31
  }
  return 0;
}

// The answers never change within a process: asked once, at the first question (each processor
// identification call costs a trap to the hypervisor on a virtual machine, most of what an open
// of a converter costs otherwise).
struct Answers {
  uint32_t featureWord = AskFeatureWord();
  bool avx = AskAvx(), avxFma = AskAvxFma(), avx512 = AskAvx512();
  uint32_t l1DataBytes = AskL1DataBytes();
};

const Answers& Asked() {
  static const Answers answers;  // initialised once, thread-safe
  return answers;
}

}  // namespace

uint32_t CpuFeatureWord() { return Asked().featureWord; }
bool CpuHasAvx() { return Asked().avx; }
bool CpuHasAvxFma() { return Asked().avxFma; }
bool CpuHasAvx512() { return Asked().avx512; }
uint32_t CpuL1DataBytes() { return Asked().l1DataBytes; }

}  // namespace platform
