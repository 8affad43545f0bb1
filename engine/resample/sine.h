// Sine of our own, so that the filter table, and through it every resampled sample, has the same
// bits on every target whatever the platform's math library rounds.
#pragma once

// sin(x) for |x| <= 2^19 (the filter design needs |x| < 1000), within one unit in the last place
// of double and almost always correctly rounded. Plain double arithmetic only: no fused
// multiply-add, no x87, so the result does not depend on the x87 precision control either.
double ConvSin(double x);
