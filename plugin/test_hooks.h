// Test-only controls of the plug-in's internals. Nothing in the shipped libraries calls these,
// and the libraries do not export them.
#pragma once

namespace plugin {

// Makes the nth allocation from now (1 = the next one) fail; 0 turns failures off.
void TestFailAllocation(int nth);
// Objects allocated through plugin::Allocate and not yet freed.
int TestLiveAllocations();
// Objects allocated through plugin::Allocate since the program started, freed or not.
unsigned long long TestAllocationsMade();

}  // namespace plugin
