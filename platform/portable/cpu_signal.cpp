// Probe guard for POSIX systems: while a probe runs, the fault signals lead to a handler that
// jumps back into the probe with siglongjmp, and the probe reports the fault.
#include <csetjmp>
#include <csignal>
#include <mutex>

#include "platform/cpu.h"

namespace platform {
namespace {

constexpr int kFaultSignals[] = {SIGILL, SIGSEGV, SIGBUS, SIGFPE};
constexpr int kSignalCount = sizeof(kFaultSignals) / sizeof(kFaultSignals[0]);

std::mutex g_probeLock;                       // signal actions are process-wide: one probe at a time
struct sigaction g_previous[kSignalCount];    // the actions that the running probe replaced
thread_local sigjmp_buf* t_resume = nullptr;  // set while this thread runs a probe instruction

void OnFault(int signal, siginfo_t*, void*) {
  if (t_resume) siglongjmp(*t_resume, 1);
  // Another thread's fault during the probe: give the signal its own action back and return, so
  // that the faulting instruction runs again and meets that action.
  for (int i = 0; i < kSignalCount; ++i) {
    if (kFaultSignals[i] == signal) sigaction(signal, &g_previous[i], nullptr);
  }
}

void Execute(CpuProbe probe) {
  switch (probe) {
    case CpuProbe::kMmx: asm volatile("pxor %%mm0, %%mm0\n\temms" ::: "mm0"); break;
    case CpuProbe::kSse: asm volatile("xorps %%xmm0, %%xmm0" ::: "xmm0"); break;
    case CpuProbe::kSse2: asm volatile("xorpd %%xmm0, %%xmm0" ::: "xmm0"); break;
    case CpuProbe::kInvalid: asm volatile("ud2"); break;
  }
}

}  // namespace

bool CpuProbeRuns(CpuProbe probe) {
  std::lock_guard<std::mutex> lock(g_probeLock);
  struct sigaction action = {};
  action.sa_sigaction = OnFault;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < kSignalCount; ++i) sigaction(kFaultSignals[i], &action, &g_previous[i]);

  sigjmp_buf resume;
  volatile bool ran = false;  // volatile: must survive the jump back
  if (sigsetjmp(resume, 1) == 0) {
    t_resume = &resume;
    Execute(probe);
    ran = true;
  }
  t_resume = nullptr;
  for (int i = 0; i < kSignalCount; ++i) sigaction(kFaultSignals[i], &g_previous[i], nullptr);
  return ran;
}

}  // namespace platform
