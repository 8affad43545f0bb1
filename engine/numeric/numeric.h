// Elementary functions of our own. The platforms' math libraries may round sin, cos, tan, atan2 and
// pow differently in the last place, and where such a value reaches a filter or a gain table it
// reaches the output bytes; these give the same bits on every target. Plain double arithmetic only
// (no fused multiply-add, no x87), so the results do not depend on the x87 precision control
// either. Each result lies within one ulp of the correctly rounded value and almost always is it.
#pragma once

// sin(x) and cos(x) for |x| <= 2^19 (arguments are reduced by pi/2 held in four parts).
double ConvSin(double x);
double ConvCos(double x);
// tan(x) for |x| <= 2^19.
double ConvTan(double x);
// The angle of (x, y) in [-pi, pi], with the usual conventions of atan2 for zeros, signed zeros
// and infinities; NaN for a NaN argument.
double ConvAtan2(double y, double x);
// atan(x) in [-pi/2, pi/2].
double ConvAtan(double x);
// x^y for x > 0 and a result in the normal range (x = 0 gives 0 for y > 0 and +inf for y < 0;
// x^0 is 1). Negative and NaN bases give NaN: the engine raises positive constants only.
double ConvPow(double x, double y);
