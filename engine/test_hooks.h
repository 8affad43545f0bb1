// Test-only controls of the engine's internals (tests/support/test_hooks.cpp), linked into
// the test programs alone (rawconv_test_hooks): the shipped products hold none of them.
#pragma once

#include <cstdint>

struct ConvDispatch;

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
