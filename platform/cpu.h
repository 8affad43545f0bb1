// Processor features: what the x86 processor identification reports, and whether the operating
// system lets an instruction set run. The identification is asked once per process, at the
// first question; the answers are kept.
#pragma once

#include <cstdint>

namespace platform {

// Instruction sets that can be probed. kInvalid executes an undefined opcode and so always faults;
// tests use it to prove that the guard catches a fault.
enum class CpuProbe { kMmx, kSse, kSse2, kInvalid };

// Feature word of the processor identification, leaf 1, register EDX (bit 23 MMX, bit 25 SSE,
// bit 26 SSE2); 0 when the processor cannot identify itself.
uint32_t CpuFeatureWord();

// Whether the processor has AVX and the operating system saves the 256-bit registers on a thread
// switch (processor identification leaf 1: ECX bits 27 and 28; XGETBV: XCR0 bits 1 and 2). No
// guard is needed: both instructions exist wherever the OSXSAVE bit is set.
bool CpuHasAvx();
// The same, and the processor also has the three-operand fused multiply-add (FMA3, ECX bit 12).
bool CpuHasAvxFma();
// Whether the processor has AVX and AVX-512 Foundation (leaf 7: EBX bit 16) and the operating
// system saves the whole 512-bit state on a thread switch (XCR0 bits 1-2 and 5-7: XMM, YMM, the
// mask registers and both halves of the 32 ZMM registers).
bool CpuHasAvx512();

// Size of the first-level data cache of one core in bytes, from the processor identification
// (leaf 4, the deterministic cache parameters; else the extended leaf 0x80000005); 0 when the
// processor does not say.
uint32_t CpuL1DataBytes();

// Executes one harmless instruction of `probe` (MMX: clear an MMX register and leave the MMX state;
// SSE and SSE2: clear an XMM register with a single or a double precision operation) under a
// fault guard. False when the instruction raised any fault, true when it ran. Safe to call from
// several threads at once; faults of other code are passed on untouched.
bool CpuProbeRuns(CpuProbe probe);

}  // namespace platform
