#include <cpuid.h>

#include "platform/cpu.h"

namespace platform {

uint32_t CpuFeatureWord() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return 0;
  return edx;
}

bool CpuHasAvx() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  constexpr unsigned kOsXsave = 1u << 27, kAvx = 1u << 28;
  if ((ecx & (kOsXsave | kAvx)) != (kOsXsave | kAvx)) return false;
  unsigned xcr0Low, xcr0High;
  asm volatile("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
  return (xcr0Low & 0x6) == 0x6;  // XMM and YMM state
}

bool CpuHasAvxFma() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  return CpuHasAvx() && __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx & (1u << 12));
}

}  // namespace platform
