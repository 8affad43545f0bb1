// Test-only controls of the engine's internals (tests/support/test_hooks.cpp), linked into
// the test programs alone (rawconv_test_hooks): the shipped products hold none of them.
#pragma once

#include <cstdint>

struct ConvDispatch;
struct ConvState;

// Makes the nth engine allocation from now fail (1 = the next one); 0 turns failures off.
void ConvTestFailAllocation(int nth);
// Blocks handed out by ConvAlloc or ConvResize and not yet released.
int ConvTestLiveAllocations();
// Blocks handed out by ConvAlloc or ConvResize since the program started, released or not.
uint64_t ConvTestAllocationsMade();
// Routine table that every later open chooses; null returns to the processor test.
void ConvTestForceDispatch(const ConvDispatch* table);
// Places the dither generator at draw number `draw` (the generator starts at 0), so that a test
// knows the draws that follow.
void ConvTestSeekDither(uint64_t draw);

// The loops of a handle that differ between routine tables.
enum class ConvTestLoop { kResampler, kSteering, kMixer, kCoding };
// The name of the routine table whose form of `loop` the handle holds: its own table's where the
// loop is that table's form, else the first of "x87", "sse", "avx" whose form it is; null where
// the handle runs no such loop (or one of no table).
const char* ConvTestLoopTable(const ConvState* state, ConvTestLoop loop);
