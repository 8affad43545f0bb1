// Test-only controls of the plug-in's internals (tests/support/test_hooks.cpp), linked into
// the test programs alone (rawconv_test_hooks): the shipped libraries hold none of them.
#pragma once

namespace plugin {

// Makes the nth allocation from now (1 = the next one) fail; 0 turns failures off.
void TestFailAllocation(int nth);
// Objects allocated through plugin::Allocate and not yet freed.
int TestLiveAllocations();
// Objects allocated through plugin::Allocate since the program started, freed or not.
unsigned long long TestAllocationsMade();

}  // namespace plugin
