// Probe guard for Windows. The compiler has no __try/__except, so a vectored exception handler,
// installed for the duration of a probe, plays the structured-exception guard: when the fault lies
// inside a probe instruction, it resumes the thread at the probes' failure exit.
#include <windows.h>

#include <cstdint>

#include "platform/cpu.h"

// Each probe is a function of its own: its instructions, then the label <name>_ran, then
// "return 1". rc_probe_fault is the shared failure exit, "return 0". Neither touches the stack, so
// resuming at the exit is the same as returning from the probe.
extern "C" {
int rc_probe_mmx();
int rc_probe_sse();
int rc_probe_sse2();
int rc_probe_invalid();
extern const char rc_probe_mmx_ran[], rc_probe_sse_ran[], rc_probe_sse2_ran[], rc_probe_invalid_ran[];
int rc_probe_fault();
}

#define RC_ASM_NAME(name) RC_ASM_NAME2(__USER_LABEL_PREFIX__, name)
#define RC_ASM_NAME2(prefix, name) RC_ASM_NAME3(prefix, name)
#define RC_ASM_NAME3(prefix, name) #prefix #name
#define RC_PROBE(name, body)                                       \
  RC_ASM_NAME(name) ":\n" body "\n" RC_ASM_NAME(name##_ran) ":\n" \
                    "  movl $1, %eax\n  ret\n"

asm(".text\n"
    RC_PROBE(rc_probe_mmx, "  pxor %mm0, %mm0\n  emms")
    RC_PROBE(rc_probe_sse, "  xorps %xmm0, %xmm0")
    RC_PROBE(rc_probe_sse2, "  xorpd %xmm0, %xmm0")
    RC_PROBE(rc_probe_invalid, "  ud2")
    RC_ASM_NAME(rc_probe_fault) ":\n  xorl %eax, %eax\n  ret\n");

namespace platform {
namespace {

struct Probe {
  int (*run)();
  const char* ran;  // end of the guarded instructions
};

const Probe kProbes[] = {{rc_probe_mmx, rc_probe_mmx_ran},
                         {rc_probe_sse, rc_probe_sse_ran},
                         {rc_probe_sse2, rc_probe_sse2_ran},
                         {rc_probe_invalid, rc_probe_invalid_ran}};

LONG CALLBACK OnException(EXCEPTION_POINTERS* info) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(info->ExceptionRecord->ExceptionAddress);
  for (const Probe& probe : kProbes) {
    if (at >= reinterpret_cast<uintptr_t>(probe.run) && at < reinterpret_cast<uintptr_t>(probe.ran)) {
#if defined(__x86_64__)
      info->ContextRecord->Rip = reinterpret_cast<uintptr_t>(rc_probe_fault);
#else
      info->ContextRecord->Eip = reinterpret_cast<uintptr_t>(rc_probe_fault);
#endif
      return EXCEPTION_CONTINUE_EXECUTION;
    }
  }
  return EXCEPTION_CONTINUE_SEARCH;  // not a probe: the process's own handling decides
}

}  // namespace

bool CpuProbeRuns(CpuProbe probe) {
  void* handler = AddVectoredExceptionHandler(1, OnException);
  if (!handler) return false;  // no guard, no probe: fail closed
  const int ran = kProbes[static_cast<int>(probe)].run();
  RemoveVectoredExceptionHandler(handler);
  return ran == 1;
}

}  // namespace platform
