// The x87 precision control as tests see it.
#pragma once

// Whether 1 + 2^-60 differs from 1 in long double arithmetic, that is whether the x87 unit runs at
// 64 bits right now. A function of its own, so that the compiler cannot move the addition across
// a change of the control word.
bool X87KeepsSixtyFourBits();

// Whether this machine honours the x87 precision control: valgrind, for one, runs x87 arithmetic
// at 53 bits whatever the control word says. Tests of precision handling skip where it does not.
bool X87PrecisionControlWorks();
